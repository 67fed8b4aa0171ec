/* mainwnd.cpp: the main window procedure.

   The autoinstall loop turns through install_state at every hand-over: idle -> (an
   installation starts) running -> finished (the install thread asks for a rescan) ->
   the next hand-over starts the next installation while drivers are found, or ends
   the loop (idle, the finish command, a close with "-autoclose"). A stop request
   (stopping) ends in idle with autoinstall off, set by the install thread.

   Closing while the install thread may still run: the thread works on the shown item
   list under sync_lock and the shut-down after the window frees the lists and the
   lock. So the window is destroyed only once install_state is neither running nor
   stopping and sync_lock is free (the thread holds it from its start to its last use
   of the lists); until then close_pending is set and TIMER_CLOSEWAIT looks again. */
#include "gui/mainwnd.h"

#include <stdio.h>
#include <string.h>

#include <dbt.h>
#include <shellapi.h>
#include <shlwapi.h>

#include "core/log.h"
#include "core/settings.h"
#include "core/sysutil.h"
#include "draw/box.h"
#include "draw/canvas.h"
#include "draw/coords.h"
#include "draw/folderwatch.h"
#include "draw/image.h"
#include "draw/panel.h"
#include "draw/uistate.h"
#include "draw/vault.h"
#include "gui/carryover.h"
#include "gui/dialogs.h"
#include "gui/fieldwnd.h"
#include "gui/gesture.h"
#include "gui/gui.h"
#include "gui/layout.h"
#include "gui/listview.h"
#include "gui/menus.h"
#include "draw/popupitem.h"
#include "gui/popupwnd.h"
#include "gui/wndops.h"
#include "install/autoclicker.h"
#include "install/install.h"
#include "install/installthread.h"
#include "matcher/rescan.h"
#include "state/snapshot.h"
#include "update/updlist.h"

int mainwnd_outer_width, mainwnd_outer_height;
int hover_panelrow;
int close_pending;

/* Panel 11: the options panel; row 2 the restore-point box, row 3 the restart box. */
#define PANEL_OPTIONS 11
#define ROW_RESTORE 2
#define ROW_REBOOT 3

static int reboot_checked(void)
{
    return panels[PANEL_OPTIONS].items[ROW_REBOOT].checked;
}

static void post_rescan(int kind)
{
    PostMessageW(hMain, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, kind);
}

void mainwnd_listchanged(void)
{
    manager_print(manager_cur);
}

/* The checked driver items of the shown list. */
static int checked_count(void)
{
    const manager_t *list = manager_cur;
    int n = 0;
    if (list && list->items)
        for (int i = SLOT_COUNT; i < list->items_heap.count; i++)
            if (list->items[i].checked) n++;
    return n;
}

/* The extraction folder of install jobs, unless "-extractdir:" named one. */
static void extractdir_default(void)
{
    if (optflags & OPT_EXTRACTDIR) return;
    const state_t *state = manager_cur && manager_cur->matcher ? manager_cur->matcher->state : NULL;
    wformat(extractdir, OPT_TEXT, L"%s\\VNX", state ? state_wtext(state, state->temp_dir) : L"");
}

void mainwnd_install(void)
{
    if (install_state != INSTALL_IDLE) return;
    extractdir_default();
    install_thread_start(INSTALL_JOB_INSTALL, extractdir);
}

/* The autoinstall step of a hand-over. */
static void autoinstall_step(void)
{
    if (!(optflags & OPT_AUTOINSTALL)) {
        if (install_state == INSTALL_FINISHED) install_state = INSTALL_IDLE;
        return;
    }
    /* While an installation runs or stops, nothing here may change its state. */
    int state = install_state, found = 0;
    if (state == INSTALL_FINISHED) {
        if (!reboot_checked()) manager_checkall(manager_cur);
        found = checked_count();
        if (!manager_cur || manager_cur->items_heap.count <= SLOT_COUNT || found == 0) {
            optflags &= ~OPT_AUTOINSTALL;
            found = 0;
        }
        log_console("Autoinstall rescan: %d found\n", found);
    }
    if (state == INSTALL_IDLE || (state == INSTALL_FINISHED && found > 0)) {
        if (!reboot_checked()) manager_checkall(manager_cur);
        extractdir_default();
        install_thread_start(INSTALL_JOB_INSTALL, extractdir);
    }
    if (state == INSTALL_FINISHED && found == 0) {
        install_state = INSTALL_IDLE;
        /* System programs by their full path: the working folder may hold files of
           those names (a download puts files there). */
        wchar_t params[OPT_TEXT + MAX_PATH + 8], cmd[MAX_PATH], shutdown[MAX_PATH];
        if (reboot_checked()) {
            sysprogram_path(L"Shutdown.exe", shutdown, MAX_PATH);
            wformat(params, OPT_TEXT + MAX_PATH + 8, L" /c \"%s\" -r -t 3", shutdown);
        } else
            wformat(params, OPT_TEXT + MAX_PATH + 8, L" /c %s", install_needreboot ? finishrb_cmd : finish_cmd);
        if ((reboot_checked() || (install_needreboot ? finishrb_cmd : finish_cmd)[0]) &&
            sysprogram_path(L"cmd.exe", cmd, MAX_PATH))
            gui_shellrun(cmd, params, SW_HIDE, 0);
        if (optflags & OPT_AUTOCLOSE) PostMessageW(hMain, WM_CLOSE, 0, 0);
    }
}

void mainwnd_handover(matcher_t *matcher)
{
    log_console("{Sync");
    if (sync_lock_ready) EnterCriticalSection(&sync_lock);
    log_console("...\n");
    /* The drive warnings of the new list come from a fresh look at the root. */
    rootdrive_check(L"", 0, NULL);
    manager_handover(matcher);
    log_console("}Sync\n");
    if (sync_lock_ready) LeaveCriticalSection(&sync_lock);
    /* Outside the lock: the install thread may hold it while it waits for a download. */
    update_list_fill(NULL, 0, NULL);
    autoinstall_step();
    /* The new list at once, not at the animation timer's first tick. */
    redrawfield();
}

/* The end of a hand-over for a list the worker filled before this window existed. */
static void mainwnd_latefill(void)
{
    if (sync_lock_ready) EnterCriticalSection(&sync_lock);
    manager_layout(manager_cur);
    if (sync_lock_ready) LeaveCriticalSection(&sync_lock);
    update_list_fill(NULL, 0, NULL);
    autoinstall_step();
    redrawfield();
}

int mainwnd_drop(const wchar_t *path)
{
    DWORD attr = GetFileAttributesW(path);
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) {
        wcsncpy(drpext_dir, path, OPT_TEXT - 1);
        drpext_dir[OPT_TEXT - 1] = 0;
        post_rescan(RESCAN_FRESH);
        return DROP_FOLDER;
    }
    if (StrStrIW(path, L".snp")) {
        /* Only a file that loads replaces what the list shows. */
        state_t probe;
        state_create(&probe);
        int loads = attr != INVALID_FILE_ATTRIBUTES && state_loadsnapshot(&probe, path);
        state_destroy(&probe);
        if (loads) {
            wcsncpy(snapshot_name, path, OPT_TEXT - 1);
            snapshot_name[OPT_TEXT - 1] = 0;
            runmode = RUNMODE_SNAPSHOT;
            post_rescan(RESCAN_FRESH);
            return DROP_SNAPSHOT;
        }
        log_error("ERROR in mainwnd_drop(): not a snapshot that loads, ignored '%ws'\n", path);
        return DROP_IGNORED;
    }
    log_error("ERROR in mainwnd_drop(): neither a folder nor a snapshot, ignored '%ws'\n", path);
    return DROP_IGNORED;
}

static void main_dropfiles(HDROP drop)
{
    UINT n = DragQueryFileW(drop, 0xFFFFFFFF, NULL, 0);
    if (n != 1) {
        log_error("ERROR in mainwnd_drop(): %u items dropped, only one is taken\n", n);
    } else if (DragQueryFileW(drop, 0, NULL, 0) >= MAX_PATH) {
        /* A cut path could name another folder. */
        log_error("ERROR in mainwnd_drop(): path longer than %d characters, ignored\n", MAX_PATH - 1);
    } else {
        wchar_t path[MAX_PATH];
        DragQueryFileW(drop, 0, path, MAX_PATH);
        mainwnd_drop(path);
    }
    DragFinish(drop);
}

int mainwnd_installgone(void)
{
    if (install_state == INSTALL_RUNNING || install_state == INSTALL_STOPPING) return 0;
    if (!sync_lock_ready) return 1;
    if (!TryEnterCriticalSection(&sync_lock)) return 0;
    LeaveCriticalSection(&sync_lock);
    return 1;
}

/* Destroys the window once nothing runs that uses the lists. */
static void close_whengone(void)
{
    if (!mainwnd_installgone()) {
        if (!close_pending) {
            close_pending = 1;
            SetTimer(hMain, TIMER_CLOSEWAIT, TIMER_CLOSEWAIT_MS, NULL);
        }
        return;
    }
    if (close_pending) KillTimer(hMain, TIMER_CLOSEWAIT);
    close_pending = 0;
    DestroyWindow(hMain);
}

void mainwnd_stopinstall(void)
{
    /* Only a run that still works is asked: one that has just ended keeps its state. */
    int running = INSTALL_RUNNING;
    install_state.compare_exchange_strong(running, INSTALL_STOPPING);
}

void mainwnd_close(void)
{
    int state = install_state;
    if (state == INSTALL_IDLE || state == INSTALL_FINISHED || close_pending) {
        close_whengone();
        return;
    }
    if (optflags & OPT_AUTOCLOSE) {
        /* The thread still works on the lists: it stops, then the window closes. */
        mainwnd_stopinstall();
        log_console("Closing once the installation has stopped\n");
        close_whengone();
        return;
    }
    if (MessageBoxW(NULL, lang_text(STR_INST_QUIT_MSG), lang_text(STR_INST_QUIT_TITLE), MB_YESNO | MB_ICONQUESTION) ==
            IDYES)
        mainwnd_stopinstall();
}

/* The filter word of the checked filter boxes (actions 1 to 12) of every panel. */
static int filters_frompanels(void)
{
    int word = 0;
    for (int p = 0; p < PANEL_COUNT; p++) {
        const panelitem_t *rows = panels[p].items;
        for (int r = 1; r <= rows[0].action; r++)
            if (rows[r].type == PANELROW_CHECK && rows[r].checked && rows[r].action >= 1 && rows[r].action <= 12)
                word |= 1 << rows[r].action;
    }
    return word;
}

static void open_restoretool(void)
{
    wchar_t cmd[MAX_PATH];
    if (!sysprogram_path(L"cmd.exe", cmd, MAX_PATH)) return;
    gui_shellrun(cmd, L"/c %windir%\\Sysnative\\rstrui.exe", 0, 0);
    gui_shellrun(cmd, L"/c %windir%\\system32\\Restore\\rstrui.exe", 0, 0);
}

void mainwnd_command(int id)
{
    manager_t *list = manager_cur;
    if (id >= 1 && id <= 12) {
        filters = filters_frompanels();
        manager_applyfilter(list, filters);
        manager_layout(list);
        mainwnd_listchanged();
        return;
    }
    if (id >= CMD_COPYID && id < CMD_COPYID + MENU_IDS) {
        itemcmd_copyid(id - CMD_COPYID);
        return;
    }
    if (id >= CMD_SEARCHID && id < CMD_SEARCHID + MENU_IDS) {
        itemcmd_searchid(id - CMD_SEARCHID);
        return;
    }
    if (id >= CMD_WINVER && id < CMD_WINVER + MENU_VERSIONS) {
        emul_osversion = menu_versions[id - CMD_WINVER];
        post_rescan(RESCAN_FRESH);
        return;
    }
    switch (id) {
    case PANELCMD_INSTALL: mainwnd_install(); break;
    case PANELCMD_SELECTALL:
        manager_checkall(list);
        repaintmain();
        redrawfield();
        mainwnd_listchanged();
        break;
    case PANELCMD_SELECTNONE:
        manager_uncheckall(list);
        repaintmain();
        redrawfield();
        mainwnd_listchanged();
        break;
    case PANELCMD_OPENLOGS: ShellExecuteW(hMain, L"explore", log_dir_expanded, NULL, NULL, SW_SHOW); break;
    case PANELCMD_SNAPSHOT: dialog_opensnapshot(); break;
    case PANELCMD_EXTRACT: extractto(); break;
    case PANELCMD_DRVDIR: dialog_selectdrpdir(); break;
    case CMD_SCHEDULE:
        manager_togglecheck(list, popup_id);
        redrawfield();
        mainwnd_listchanged();
        break;
    case CMD_ALTERNATIVES:
        if (popup_id == SLOT_RESTORE) open_restoretool();
        else manager_togglealt(list, popup_id);
        mainwnd_listchanged();
        break;
    case CMD_OPENINF: itemcmd_openinf(); break;
    case CMD_LOCATEINF: itemcmd_locateinf(); break;
    case CMD_ARCH32:
    case CMD_ARCH64:
        emul_arch = id == CMD_ARCH32 ? 32 : 64;
        post_rescan(RESCAN_FRESH);
        break;
    case CMD_DEVMGR: gui_shellrun(L"devmgmt.msc", NULL, SW_SHOW, 0); break;
    case CMD_DISINSTALL: optflags ^= OPT_DISABLEINSTALL; break;
    case CMD_DISRESTPNT:
        optflags ^= OPT_NORESTOREPNT;
        if (list && list->items) list->items[SLOT_RESTORE].shown = (optflags & OPT_NORESTOREPNT) ? 0 : 1;
        manager_layout(list);
        break;
    case PANELCMD_RESTOREPOINT: restorepoint_setcheck(panels[PANEL_OPTIONS].items[ROW_RESTORE].checked); break;
    case PANELCMD_REBOOT:
        if (reboot_checked()) optflags |= OPT_AUTOINSTALL;
        else optflags &= ~OPT_AUTOINSTALL;
        break;
    }
}

static void post_command(int id)
{
    PostMessageW(hMain, WM_COMMAND, id, 0);
}

/* F8: neither, then names on the right, then above; both set from the options: kept. */
static void drpnames_cycle(void)
{
    unsigned f = optflags;
    int one = (f & OPT_SHOWDRPNAMES1) != 0, two = (f & OPT_SHOWDRPNAMES2) != 0;
    if (one && two) return;
    if (!one && !two) optflags |= OPT_SHOWDRPNAMES1;
    else if (one) optflags = (optflags & ~OPT_SHOWDRPNAMES1) | OPT_SHOWDRPNAMES2;
    else optflags &= ~OPT_SHOWDRPNAMES2;
    manager_applyfilter(manager_cur, filters);
    manager_layout(manager_cur);
    redrawfield();
    mainwnd_listchanged();
}

static void main_keyup(WPARAM key)
{
    panelitem_t *options = panels[PANEL_OPTIONS].items;
    if (key_ctrl) {
        switch (key) {
        case 'A': post_command(PANELCMD_SELECTALL); return;
        case 'N': post_command(PANELCMD_SELECTNONE); return;
        case 'I': post_command(PANELCMD_INSTALL); return;
        case 'P':
            options[ROW_RESTORE].checked = !options[ROW_RESTORE].checked;
            post_command(PANELCMD_RESTOREPOINT);
            repaintmain();
            return;
        case 'R':
            options[ROW_REBOOT].checked = !options[ROW_REBOOT].checked;
            post_command(PANELCMD_REBOOT);
            repaintmain();
            return;
        case VK_F6:
            manager_demostatuses(manager_cur);
            manager_layout(manager_cur);
            redrawfield();
            return;
        }
    }
    switch (key) {
    case VK_F5: post_rescan(RESCAN_FRESH); break;
    case VK_F7:
        autoclicker_logwindows(AUTOCLICKER_LOGONLY);
        MessageBoxW(hMain, L"Windows data recorded into the log.", L"Message", MB_OK);
        break;
    case VK_F8: drpnames_cycle(); break;
    }
}

/* The console is shown while expert mode is on and Ctrl is held, else as at start. */
static void expert_toggle(int on)
{
    expertmode = on;
    panels_setexpert(on);
    HWND console = GetConsoleWindow();
    if (console) ShowWindow(console, on && key_ctrl ? SW_SHOWNOACTIVATE : console_showmode);
}

static void panel_click(int x, int y)
{
    int panel;
    int row = panels_hittest(x, y, &panel);
    if (row < 0) return;
    if (panel == 0 && row <= 3) {
        gui_shellrun(L"devmgmt.msc", NULL, SW_SHOW, 0);
    } else {
        panelitem_t *item = &panels[panel].items[row];
        item->checked = !item->checked;
        if (item->action == PANELCMD_EXPERT) expert_toggle(item->checked);
        else post_command(item->action);
        InvalidateRect(hMain, NULL, TRUE);
    }
    if (panel == 7 || panel == 12) gui_shellrun(L"open", homepage_url, SW_SHOWNORMAL, 0);
}

static void main_mousemove(HWND hwnd, int x, int y)
{
    int panel;
    int row = panels_hittest(x, y, &panel);
    if (panel == 0 || panel == 7 || panel == 12) SetCursor(LoadCursorW(NULL, (LPCWSTR)IDC_HAND));
    if (row < 1) popup_place(-1, HINTKIND_NONE, x, y, hwnd);
    else if ((panel == 7 && row == 1) || panel == 12) popup_place(-1, HINTKIND_ABOUT, x, y, hwnd);
    else if (panel == 0 && row <= 3) popup_place(-1, HINTKIND_SYSINFO, x, y, hwnd);
    else popup_place(panels[panel].items[row].text + 1, HINTKIND_TEXT, x, y, hwnd);
    int now = panel >= 0 ? panel * 256 + row : 0;
    if (now != hover_panelrow) {
        if (panel >= 0) panel_invalidate(panel);
        panel_invalidate(hover_panelrow / 256);
        hover_panelrow = now;
    }
}

static void main_wheel(WPARAM wp)
{
    int d = (short)HIWORD(wp);
    if (key_space) {
        popup_scrollx -= d / 5;
        if (popup_scrollx > 0) popup_scrollx = 0;
        if (hPopupWnd) InvalidateRect(hPopupWnd, NULL, FALSE);
    } else if (hField) {
        SendMessageW(hField, WM_VSCROLL, d <= 0 ? SB_LINEDOWN : SB_LINEUP, 0);
    }
}

static void main_size(HWND hwnd, LPARAM lp)
{
    SetLayeredWindowAttributes(hwnd, 0, (BYTE)(theme_num(MAINWND_TRANSPARENCY) & 0xFF), LWA_ALPHA);
    if (hPopupWnd)
        SetLayeredWindowAttributes(hPopupWnd, 0, (BYTE)(theme_num(POPUP_TRANSPARENCY) & 0xFF), LWA_ALPHA);
    main_width = (short)LOWORD(lp);
    main_height = (short)HIWORD(lp);
    RECT r;
    GetWindowRect(hwnd, &r);
    mainwnd_outer_width = r.right - r.left;
    mainwnd_outer_height = r.bottom - r.top;
    int lx = main_absx(theme_num(DRVLIST_OFSX)), ly = main_absy(theme_num(DRVLIST_OFSY));
    if (hField) MoveWindow(hField, lx, ly, main_abswx(theme_num(DRVLIST_WX), lx), main_abswy(theme_num(DRVLIST_WY), ly), TRUE);
    int o = theme_num(PANEL_LIST_OFSX), k = theme_num(PNLITEM_OFSX), h = theme_num(PNLITEM_WY);
    int px = panel_x(2), py = panel_y(2), pw = panel_wx(2);
    int x = px + k + o, w = pw - 2 * k - o;
    if (hLangCombo) MoveWindow(hLangCombo, x, py - 2 + (o ? 4 : h), w, 380, FALSE);
    if (hThemeCombo) MoveWindow(hThemeCombo, x, py - 2 + (o ? h + 4 : 3 * h), w, 380, FALSE);
    manager_layout(manager_cur);
    repaintmain();
}

static void main_sizing(WPARAM edge, RECT *r)
{
    int minx = theme_num(MAINWND_MINX), miny = theme_num(MAINWND_MINY);
    if (r->right - r->left < minx) {
        if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) r->left = r->right - minx;
        else r->right = r->left + minx;
    }
    if (r->bottom - r->top < miny) {
        if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) r->top = r->bottom - miny;
        else r->bottom = r->top + miny;
    }
}

static void main_poschanging(WINDOWPOS *pos)
{
    RECT work;
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return;
    if ((work.right < theme_num(MAINWND_WX) || work.bottom < theme_num(MAINWND_WY)) &&
        (pos->cx > work.right || pos->cy > work.bottom)) {
        pos->x = 10;
        pos->y = 10;
        pos->cx = work.right - 20;
        pos->cy = work.bottom - 20;
    }
}

static void main_paint(HWND hwnd)
{
    HDC dc = canvas_begin(&canvas_main, hwnd, main_width, main_height);
    if (dc) {
        box_draw(dc, 0, 0, main_width + 1, main_height + 1, BOX_MAINWND);
        HGDIOBJ old = hGuiFont ? SelectObject(dc, hGuiFont) : NULL;
        panel_paint(dc, 7);
        for (int i = 0; i < PANEL_COUNT; i++) {
            if (i == 7) continue;
            SelectClipRgn(dc, canvas_main.clip);
            panel_paint(dc, i);
        }
        if (old) SelectObject(dc, old);
    }
    canvas_end(&canvas_main);
}

static void langs_changed(void)
{
    SendMessageW(hLangCombo, CB_RESETCONTENT, 0, 0);
    const state_t *state = manager_cur && manager_cur->matcher ? manager_cur->matcher->state : NULL;
    lang_list(hLangCombo, L"langs", state ? state->locale : GetUserDefaultLCID());
    LRESULT index = SendMessageW(hLangCombo, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)lang);
    if (index == CB_ERR) index = SendMessageW(hLangCombo, CB_GETCOUNT, 0, 0) - 1;
    lang_load((int)index);
    SendMessageW(hLangCombo, CB_SETCURSEL, index, 0);
    lang_refresh();
}

static void themes_changed(void)
{
    SendMessageW(hThemeCombo, CB_RESETCONTENT, 0, 0);
    theme_list(hThemeCombo, L"themes");
    LRESULT index = SendMessageW(hThemeCombo, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)theme);
    if (index != CB_ERR) {
        theme_load((int)index);
    } else {
        theme_load(-1);
        /* The entry that stands for the built-in theme, if a file of it is there. */
        const wchar_t *name = theme_text(THEME_NAME);
        index = -1;
        for (int i = 0; i < VAULT_FILES && index < 0; i++)
            if (theme_vault.files[i][0] && name[0] && StrStrIW(theme_vault.files[i], name) &&
                !StrStrIW(theme_vault.files[i], L"big"))
                index = i;
    }
    panels_chooselayout();
    SendMessageW(hThemeCombo, CB_SETCURSEL, index, 0);
    theme_refresh();
}

/* The selected entry's text into option (OPT_TEXT characters); its index. */
static int combo_selection(HWND combo, wchar_t *option)
{
    LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) return -1;
    LRESULT n = SendMessageW(combo, CB_GETLBTEXTLEN, index, 0);
    if (n != CB_ERR && n < OPT_TEXT) SendMessageW(combo, CB_GETLBTEXT, index, (LPARAM)option);
    return (int)index;
}

static void main_create(HWND hwnd)
{
    canvas_init(&canvas_main);
    hMain = hwnd;
    HINSTANCE inst = GetModuleHandleW(NULL);
    hField = CreateWindowExW(0, CLASS_FIELD, NULL, WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 0, 0, hwnd, NULL, inst,
                             NULL);
    hPopupWnd = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST, CLASS_POPUP, L"",
                                WS_POPUP, 0, 0, 0, 0, hwnd, NULL, inst, NULL);
    hLangCombo = wnd_createchild_style(L"ComboBox", L"", hwnd, CMD_LANGCOMBO,
                                       WS_VSCROLL | CBS_HASSTRINGS | CBS_DROPDOWNLIST);
    langs_changed();
    hThemeCombo = wnd_createchild_style(L"ComboBox", L"", hwnd, CMD_THEMECOMBO,
                                        WS_VSCROLL | CBS_HASSTRINGS | CBS_DROPDOWNLIST);
    themes_changed();
    langthemes_watch();
    DragAcceptFiles(hwnd, TRUE);
    panels_applyfilters(filters);
    panels_setexpert(expertmode);
    /* The worker may be filling the list itself while the window comes up. */
    if (sync_lock_ready) EnterCriticalSection(&sync_lock);
    manager_rebuild(manager_cur);
    manager_applyfilter(manager_cur, filters);
    manager_layout(manager_cur);
    /* A pass that ended before this window existed had no hand-over: finish it here. */
    if (rescan_latefill && PostMessageW(hwnd, WM_BUNDLE_FILLED, 0, 0)) rescan_latefill = 0;
    if (sync_lock_ready) LeaveCriticalSection(&sync_lock);
    RECT desk;
    GetWindowRect(GetDesktopWindow(), &desk);
    int wx = theme_num(MAINWND_WX), wy = theme_num(MAINWND_WY);
    MoveWindow(hwnd, (desk.right - wx) / 2, (desk.bottom - wy) / 2, wx, wy, TRUE);
}

static void main_destroy(void)
{
    if (hGuiFont && !DeleteObject(hGuiFont)) log_error("ERROR in manager_free(): failed DeleteObject\n");
    hGuiFont = NULL;
    langthemes_unwatch();
    canvas_free(&canvas_main);
    PostQuitMessage(0);
}

static void main_timer(HWND hwnd, WPARAM id)
{
    if (id == TIMER_CLOSEWAIT) {
        if (close_pending) close_whengone();
        return;
    }
    if (manager_animstep(manager_cur)) redrawfield();
    else KillTimer(hwnd, TIMER_ANIMATE);
}

static void main_devicechange(WPARAM wp, LPARAM lp)
{
    if (install_state == INSTALL_RUNNING) return;
    log_console("WM_DEVICECHANGE(%x,%x)\n", (unsigned)wp, (unsigned)lp);
    if ((int32_t)lp <= 1) install_flags |= INSTALL_CARRYOVER;
    else install_flags &= ~INSTALL_CARRYOVER;
    if (rescan_event) SetEvent(rescan_event);
}

static void main_hover(HWND hwnd)
{
    if (!hPopupWnd) return;
    if (popup_kind != HINTKIND_NONE) {
        InvalidateRect(hPopupWnd, NULL, FALSE);
        ShowWindow(hPopupWnd, SW_SHOWNOACTIVATE);
    } else {
        ShowWindow(hPopupWnd, SW_HIDE);
    }
    (void)hwnd;
}

/* Handles msg; *handled 0 sends it to the default processing. */
static LRESULT main_handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, int *handled)
{
    int x = (short)LOWORD(lp), y = (short)HIWORD(lp);
    *handled = 1;
    switch (msg) {
    case WM_CREATE: main_create(hwnd); return 0;
    case WM_DESTROY: main_destroy(); return 0;
    case WM_NCDESTROY:
        hMain = hField = hPopupWnd = NULL;
        hLangCombo = hThemeCombo = NULL;
        *handled = 0;
        return 0;
    case WM_CLOSE: mainwnd_close(); return 0;
    case WM_BUNDLE_READY: mainwnd_handover(&((bundle_t *)wp)->matcher); return BUNDLE_TAKEN;
    case WM_BUNDLE_FILLED: mainwnd_latefill(); return 0;
    case WM_DEVICECHANGE: main_devicechange(wp, lp); return 0;
    case WM_DROPFILES: main_dropfiles((HDROP)wp); return 0;
    case WM_LANGS_CHANGED:
        langs_changed();
        mainwnd_listchanged();
        return 0;
    case WM_THEMES_CHANGED: themes_changed(); return 0;
    case WM_GUI_REQUEST: gui_request(wp, lp); return 0;
    case WM_INSTALL_VIEW: install_view_apply(); return 0;
    case WM_COMMAND:
        if (HIWORD(wp) == CBN_SELCHANGE && LOWORD(wp) == CMD_LANGCOMBO) {
            int index = combo_selection(hLangCombo, lang);
            lang_load(index);
            lang_refresh();
            mainwnd_listchanged();
        } else if (HIWORD(wp) == CBN_SELCHANGE && LOWORD(wp) == CMD_THEMECOMBO) {
            int index = combo_selection(hThemeCombo, theme);
            theme_load(index);
            theme_refresh();
        } else if (HIWORD(wp) == 0) {
            mainwnd_command(LOWORD(wp));
        }
        return 0;
    case WM_KEYUP: main_keyup(wp); return 0;
    case WM_LBUTTONDOWN: gesture_press(hwnd, x, y); return 0;
    case WM_LBUTTONUP:
        if (gesture_release(msg)) return 0;
        if (click_pending) panel_click(x, y);
        return 0;
    case WM_RBUTTONDOWN: {
        int panel, row = panels_hittest(x, y, &panel);
        if (panel == 0 && row >= 0 && row <= 3) popupmenu_sysinfo(x, y);
        return 0;
    }
    case WM_RBUTTONUP: {
        if (gesture_release(msg)) return 0;
        int panel, row = panels_hittest(x, y, &panel);
        if (panel == PANEL_OPTIONS && row == ROW_RESTORE) {
            popup_id = SLOT_RESTORE;
            popupmenu_item(x - main_absx(theme_num(DRVLIST_OFSX)), y - main_absy(theme_num(DRVLIST_OFSY)));
        }
        return 0;
    }
    case WM_CANCELMODE:
    case WM_MBUTTONUP:
        gesture_release(msg);
        *handled = 0;
        return 0;
    case WM_MOUSEMOVE:
        gesture_move(x, y);
        main_mousemove(hwnd, x, y);
        return 0;
    case WM_MOUSEWHEEL: main_wheel(wp); return 0;
    case WM_MOUSEHOVER: main_hover(hwnd); return 0;
    case WM_MOUSELEAVE:
        if (hPopupWnd) ShowWindow(hPopupWnd, SW_HIDE);
        InvalidateRect(hwnd, NULL, FALSE);
        return 0;
    case WM_ACTIVATE: InvalidateRect(hwnd, NULL, FALSE); return 0;
    case WM_SIZE: main_size(hwnd, lp); return 0;
    case WM_SIZING: main_sizing(wp, (RECT *)lp); return TRUE;
    case WM_WINDOWPOSCHANGING: main_poschanging((WINDOWPOS *)lp); return 0;
    case WM_PAINT: main_paint(hwnd); return 0;
    case WM_TIMER: main_timer(hwnd, wp); return 0;
    }
    *handled = 0;
    return 0;
}

LRESULT CALLBACK mainwnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_ERASEBKGND) return 1;
    if (msg == WM_SYSKEYDOWN) {
        if (wp == VK_MENU) return 0;
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    DWORD start = GetTickCount();
    int handled;
    LRESULT r = main_handle(hwnd, msg, wp, lp, &handled);
    if (!handled) r = DefWindowProcW(hwnd, msg, wp, lp);
    gui_lagcheck(handled ? L"Main" : L"MainD", start, msg);
    return r;
}
