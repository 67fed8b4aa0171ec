/* menus.cpp: the system menu, the item menu and the item commands. */
#include "gui/menus.h"

#include <stdlib.h>
#include <string.h>

#include <shlwapi.h>

#include "core/log.h"
#include "core/settings.h"
#include "core/sysutil.h"
#include "draw/canvas.h"
#include "draw/uistate.h"
#include "draw/vault.h"
#include "gui/layout.h"
#include "gui/listview.h"
#include "state/sysinfo.h"

const int menu_versions[MENU_VERSIONS] = {50, 51, 60, 61, 62, 63, 100};

const wchar_t *catalog_host = L"www.catalog.update.microsoft.com";
const wchar_t *homepage_url = L"https://tolvane.org/";

shellrun_t gui_shellrun = shell_run;

/* The state of the shown list; NULL without one. */
static state_t *shown_liststate(void)
{
    return manager_cur && manager_cur->matcher ? manager_cur->matcher->state : NULL;
}

/* Item index of the shown list, NULL outside it. */
static listitem_t *shown_item(int index)
{
    manager_t *list = manager_cur;
    if (!list || !list->items || index < 0 || index >= list->items_heap.count) return NULL;
    return &list->items[index];
}

/* Calls fn for each string of the multi-string at offset of state's text, stopping at
   the text's end whatever the strings say; returns how many fn saw. fn returns 0 to
   stop early. */
template <typename F> static int multisz_walk(const state_t *state, int offset, F fn)
{
    if (!state || !state->text || offset <= 0 || offset >= state->text_heap.used) return 0;
    const wchar_t *p = (const wchar_t *)(state->text + offset);
    const wchar_t *end = (const wchar_t *)(state->text + state->text_heap.used);
    int n = 0;
    while (p < end && *p) {
        const wchar_t *s = p;
        while (p < end && *p) p++;
        if (p >= end) break;    /* an unterminated last string is no ID */
        n++;
        if (!fn(s)) break;
        p++;
    }
    return n;
}

/* The IDs of a device in menu order: hardware IDs, then compatible IDs. */
template <typename F> static void device_ids(const state_t *state, const device_t *dev, F fn)
{
    int go = 1;
    auto each = [&](const wchar_t *id) { return go = fn(id); };
    multisz_walk(state, dev->hwids, each);
    if (go) multisz_walk(state, dev->compatids, each);
}

const wchar_t *listitem_nthid(int index, int n)
{
    listitem_t *item = shown_item(index);
    state_t *state = shown_liststate();
    if (!item || !state || !item->devresult || !item->devresult->device || n < 0) return L"";
    const wchar_t *found = L"";
    int at = 0;
    device_ids(state, item->devresult->device, [&](const wchar_t *id) {
        if (at++ == n) {
            found = id;
            return 0;
        }
        return 1;
    });
    return found;
}

int url_escape(wchar_t *dst, int cap, const wchar_t *src)
{
    static const wchar_t hex[] = L"0123456789ABCDEF";
    if (cap < 1) return 0;
    int n = 0;
    for (const wchar_t *p = src; *p; p++) {
        wchar_t c = *p;
        if ((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-' ||
            c == L'.' || c == L'_' || c == L'~') {
            if (n + 1 >= cap) break;
            dst[n++] = c;
            continue;
        }
        /* A surrogate pair is one character of four UTF-8 bytes. */
        int len = p[1] && c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000 ? 2 : 1;
        char bytes[8];
        int nb = WideCharToMultiByte(CP_UTF8, 0, p, len, bytes, sizeof bytes, NULL, NULL);
        if (nb <= 0 || n + 3 * nb >= cap) break;
        for (int i = 0; i < nb; i++) {
            unsigned char b = (unsigned char)bytes[i];
            dst[n++] = L'%';
            dst[n++] = hex[b >> 4];
            dst[n++] = hex[b & 15];
        }
        p += len - 1;
    }
    dst[n] = 0;
    return n;
}

void menu_escapeamp(wchar_t *dst, const wchar_t *src)
{
    for (; *src; src++) {
        if (*src == L'&') *dst++ = L'&';
        *dst++ = *src;
    }
    *dst = 0;
}

/* A menu entry's text: the ID, cut to MENU_IDCHARS, with its ampersands doubled. */
static void menu_idtext(wchar_t *text, const wchar_t *id)
{
    wchar_t cut[MENU_IDCHARS + 1];
    wcsncpy(cut, id, MENU_IDCHARS);
    cut[MENU_IDCHARS] = 0;
    menu_escapeamp(text, cut);
}

HMENU menu_buildsysinfo(void)
{
    state_t *state = shown_liststate();
    int v = state ? (int)(state->version.dwMajorVersion * 10 + state->version.dwMinorVersion) : 0;
    int is64 = state ? state->is64 : 0;
    HMENU versions = CreatePopupMenu(), menu = CreatePopupMenu();
    if (!versions || !menu) {
        log_error("ERROR in popupmenu_sysinfo(): failed CreatePopupMenu\n");
        if (versions) DestroyMenu(versions);
        if (menu) DestroyMenu(menu);
        return NULL;
    }
    for (int i = 0; i < MENU_VERSIONS; i++) {
        const wchar_t *name = L"";
        for (int k = 0; k < WINVER_COUNT; k++)
            if (menu_versions[i] == winver_table[k].version) name = winver_table[k].name;
        AppendMenuW(versions, MF_STRING | (menu_versions[i] == v ? MF_CHECKED : 0), CMD_WINVER + i, name);
    }
    AppendMenuW(menu, MF_POPUP | MF_STRING, (UINT_PTR)versions, lang_text(STR_SYS_WINVER));
    AppendMenuW(menu, MF_STRING | (is64 ? 0 : MF_CHECKED), CMD_ARCH32, lang_text(STR_SYS_32));
    AppendMenuW(menu, MF_STRING | (is64 ? MF_CHECKED : 0), CMD_ARCH64, lang_text(STR_SYS_64));
    AppendMenuW(menu, MF_SEPARATOR, 0, NULL);
    AppendMenuW(menu, MF_STRING, CMD_DEVMGR, lang_text(STR_SYS_DEVICEMNG));
    AppendMenuW(menu, MF_SEPARATOR, 0, NULL);
    AppendMenuW(menu, MF_STRING | ((optflags & OPT_DISABLEINSTALL) ? MF_CHECKED : 0), CMD_DISINSTALL,
                lang_text(STR_SYS_DISINSTALL));
    AppendMenuW(menu, MF_STRING | ((optflags & OPT_NORESTOREPNT) ? MF_CHECKED : 0), CMD_DISRESTPNT,
                lang_text(STR_SYS_DISRESTPNT));
    return menu;
}

HMENU menu_builditem(manager_t *list, int index)
{
    if (!list || !list->items || index < SLOT_RESTORE || index >= list->items_heap.count) return NULL;
    const listitem_t *item = &list->items[index];
    UINT schedule = (item->checked ? MF_CHECKED : 0) | (item->candidate ? 0 : MF_GRAYED);
    UINT alternatives = ((item->shown & LISTITEM_EXPANDED) ? MF_CHECKED : 0) |
                        (manager_validcount(list, item->group) > 1 ? 0 : MF_GRAYED);
    HMENU menu = CreatePopupMenu();
    if (!menu) {
        log_error("ERROR in popupmenu_item(): failed CreatePopupMenu\n");
        return NULL;
    }
    if (index == SLOT_RESTORE) {
        AppendMenuW(menu, MF_STRING | schedule, CMD_SCHEDULE, lang_text(STR_REST_SCHEDULE));
        AppendMenuW(menu, MF_STRING, CMD_ALTERNATIVES, lang_text(STR_REST_ROLLBACK));
        return menu;
    }
    HMENU search = CreatePopupMenu(), copy = CreatePopupMenu();
    if (!search || !copy) {
        log_error("ERROR in popupmenu_item(): failed CreatePopupMenu\n");
        if (search) DestroyMenu(search);
        if (copy) DestroyMenu(copy);
        DestroyMenu(menu);
        return NULL;
    }
    const state_t *state = list->matcher ? list->matcher->state : NULL;
    const device_t *dev = item->devresult ? item->devresult->device : NULL;
    int ids = 0;
    if (dev)
        device_ids(state, dev, [&](const wchar_t *id) {
            /* Beyond MENU_IDS the copy ids would reach the search ids. */
            if (ids == MENU_IDS) return 0;
            wchar_t text[MENU_TEXT];
            menu_idtext(text, id);
            AppendMenuW(search, MF_STRING, CMD_SEARCHID + ids, text);
            AppendMenuW(copy, MF_STRING, CMD_COPYID + ids, text);
            ids++;
            return 1;
        });
    UINT noids = ids ? 0 : MF_GRAYED;
    UINT nodriver = dev && dev->driver_index >= 0 ? 0 : MF_GRAYED;
    AppendMenuW(menu, MF_STRING | schedule, CMD_SCHEDULE, lang_text(STR_CONT_INSTALL));
    AppendMenuW(menu, MF_STRING | alternatives, CMD_ALTERNATIVES, lang_text(STR_CONT_SHOWALT));
    AppendMenuW(menu, MF_SEPARATOR, 0, NULL);
    AppendMenuW(menu, MF_POPUP | MF_STRING | noids, (UINT_PTR)search, lang_text(STR_CONT_HWID_SEARCH));
    AppendMenuW(menu, MF_POPUP | MF_STRING | noids, (UINT_PTR)copy, lang_text(STR_CONT_HWID_CLIP));
    AppendMenuW(menu, MF_SEPARATOR, 0, NULL);
    AppendMenuW(menu, MF_STRING | nodriver, CMD_OPENINF, lang_text(STR_CONT_OPENINF));
    AppendMenuW(menu, MF_STRING | nodriver, CMD_LOCATEINF, lang_text(STR_CONT_LOCATEINF));
    return menu;
}

/* Tracks menu at the screen origin of window plus (x, y); the main window gets the
   command. */
static void menu_track(HMENU menu, HWND window, int x, int y)
{
    if (!menu) return;
    POINT p = {x, y};
    ClientToScreen(window, &p);
    /* The hint of the item would stay beside the menu. */
    popup_place(-1, HINTKIND_NONE, x, y, window);
    SetForegroundWindow(hMain);
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_LEFTBUTTON, p.x, p.y, 0, hMain, NULL);
    DestroyMenu(menu);
}

void popupmenu_sysinfo(int x, int y)
{
    if (hMain) menu_track(menu_buildsysinfo(), hMain, x, y);
}

void popupmenu_item(int x, int y)
{
    if (hMain && hField) menu_track(menu_builditem(manager_cur, popup_id), hField, x, y);
}

int infname_isbare(const wchar_t *name)
{
    size_t n = wcslen(name);
    if (n <= 4 || name[0] == L'.' || wcspbrk(name, L"\\/:\"<>|*?")) return 0;
    return _wcsicmp(name + n - 4, L".inf") == 0;
}

/* The installed INF file of item popup_id's device: the state's INF folder, which
   must be a folder on a drive, and a bare INF name. 0 when there is none or either
   part is refused (logged). */
static int item_infpath(wchar_t *path, int cap)
{
    listitem_t *item = shown_item(popup_id);
    state_t *state = shown_liststate();
    if (!item || !state || !item->devresult || !item->devresult->device) return 0;
    const driver_t *drv = state_devicedriver(state, item->devresult->device);
    if (!drv) return 0;
    const wchar_t *folder = state_wtext(state, state->inf_dir), *name = state_wtext(state, drv->inf_name);
    int drive = ((folder[0] | 0x20) >= L'a' && (folder[0] | 0x20) <= L'z') && folder[1] == L':' && folder[2] == L'\\';
    if (!drive || !infname_isbare(name)) {
        log_error("ERROR in item_infpath(): not an INF file of the system, left alone '%ws%ws'\n", folder, name);
        return 0;
    }
    if ((int)(wcslen(folder) + wcslen(name)) >= cap) return 0;
    wformat(path, cap, L"%s%s%s", L"", folder, name);
    return 1;
}

int itemcmd_openinf(void)
{
    wchar_t path[MAX_PATH * 2];
    if (!item_infpath(path, MAX_PATH * 2)) return 0;
    /* As a document: whatever the name says, nothing is started as a program. */
    gui_shellrun(L"open", path, SW_SHOW, 0);
    return 1;
}

int itemcmd_locateinf(void)
{
    wchar_t path[MAX_PATH * 2], params[MAX_PATH * 2 + 16];
    if (!item_infpath(path, MAX_PATH * 2)) return 0;
    wformat(params, MAX_PATH * 2 + 16, L"/select,\"%s\"", path);
    gui_shellrun(L"explorer.exe", params, SW_SHOW, 0);
    return 1;
}

int itemcmd_copyid(int n)
{
    const wchar_t *id = listitem_nthid(popup_id, n);
    size_t bytes = (wcslen(id) + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!block) {
        log_error("ERROR in itemcmd_copyid(): failed GlobalAlloc(%d)\n", (int)bytes);
        return 0;
    }
    memcpy(GlobalLock(block), id, bytes);
    GlobalUnlock(block);
    if (!OpenClipboard(NULL)) {
        log_error("ERROR in itemcmd_copyid(): failed OpenClipboard\n");
        GlobalFree(block);
        return 0;
    }
    EmptyClipboard();
    /* The clipboard owns the block once it took it. */
    if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
    CloseClipboard();
    return 1;
}

int itemcmd_searchid(int n)
{
    const wchar_t *id = listitem_nthid(popup_id, n);
    int cap = (int)(wcslen(catalog_host) + wcslen(CATALOG_PATH) + 16 + 12 * wcslen(id));
    wchar_t *address = (wchar_t *)malloc(cap * sizeof(wchar_t));
    if (!address) {
        log_error("ERROR in itemcmd_searchid(): malloc(%d)\n", cap * (int)sizeof(wchar_t));
        return 0;
    }
    int at = wformat(address, cap, L"https://%s%s", catalog_host, CATALOG_PATH);
    url_escape(address + at, cap - at, id);
    /* The shell's handler of web addresses: no program path, no command line. */
    gui_shellrun(L"open", address, SW_SHOW, 0);
    free(address);
    return 1;
}
