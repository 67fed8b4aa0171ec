/* screens.cpp: renders what the drawing code paints into off-screen canvases and
   writes each as a BMP file, for a person to look at (scripts/screens.sh turns them
   into PNG files): every box of the built-in theme, the image rules, the main
   window's panels over a realistic machine, the list window over a realistic desktop
   in several states, and each popup.
   Usage: screens.exe <output folder> <data folder with themes\metallic> */
#include <windows.h>

#include <stdio.h>
#include <string>

#include "core/settings.h"
#include "draw/box.h"
#include "draw/canvas.h"
#include "draw/coords.h"
#include "draw/image.h"
#include "draw/listpaint.h"
#include "draw/panel.h"
#include "draw/popup.h"
#include "draw/popupitem.h"
#include "draw/popuptext.h"
#include "draw/shown.h"
#include "draw/uistate.h"
#include "draw/vault.h"
#include "drawtest.h"
#include "install/install.h"
#include "listdrawtest.h"
#include "state/state.h"
#include "state/sysinfo.h"
#include "update/updstatus.h"

static std::wstring out_dir;
static state_t machine;
static state_t *machine_state(void) { return &machine; }
static int checked_three(void) { return 3; }

static bool save(const dib_t *dib, const wchar_t *name)
{
    std::wstring path = out_dir + L"\\" + name + L".bmp";
    bool ok = dib_savebmp(dib, path);
    wprintf(L"%ls %ls\n", ok ? L"wrote" : L"FAILED", path.c_str());
    return ok;
}

static void label(HDC dc, int x, int y, const wchar_t *text, COLORREF colour = RGB(0, 0, 0))
{
    SetTextColor(dc, colour);
    TextOutW(dc, x, y, text, (int)wcslen(text));
}

/* The name of box id, from its first theme key ("PANEL3_INSIDE_COLOR_H" -> "PANEL3 H"). */
static std::wstring box_name(int id)
{
    std::wstring key = theme_vault.keys[box_firstkey(id)].name;
    size_t at = key.find(L"_INSIDE_COLOR");
    std::wstring name = key.substr(0, at), rest = key.substr(at + 13);
    for (wchar_t &c : rest)
        if (c == L'_') c = L' ';
    return name + rest;
}

/* Every box of the built-in theme, with the icons and both kinds of check box. */
static void screen_boxes(HFONT font)
{
    const int cols = 4, cell_w = 230, cell_h = 46;
    int rows = (BOX_COUNT + cols - 1) / cols;
    dib_t dib;
    dib_create(&dib, cols * cell_w + 20, rows * cell_h + 150, 0xD0D0D0);
    SelectObject(dib.dc, font);
    for (int id = 0; id < BOX_COUNT; id++) {
        int x = 10 + (id % cols) * cell_w, y = 10 + (id / cols) * cell_h;
        box_draw(dib.dc, x, y, x + cell_w - 10, y + 32, id);
        wchar_t text[80];
        wsprintfW(text, L"%d %s", id, box_name(id).c_str());
        label(dib.dc, x + 6, y + 33, text);
    }
    int y = 10 + rows * cell_h + 10;
    label(dib.dc, 10, y, L"Expand arrows (up, up hover, down, down hover), check boxes (themed; system):");
    for (int i = 0; i < 4; i++) {
        image_t *icon = &theme_icons[i];
        image_paint(dib.dc, icon, 10 + i * 42, y + 20, 10 + i * 42 + 32, y + 52, 0, 0);
    }
    for (int i = 0; i < 4; i++) checkbox_paint(dib.dc, 200 + i * 30, y + 26, 19, 19, i >= 2, i % 2);
    for (int i = 0; i < 4; i++) checkbox_paint(dib.dc, 200 + i * 30, y + 56, 14, 14, i >= 2, i % 2);
    image_t saved[ICON_COUNT];
    memcpy(saved, theme_icons, sizeof saved);
    memset(theme_icons, 0, sizeof theme_icons);
    for (int i = 0; i < 4; i++) checkbox_paint(dib.dc, 340 + i * 30, y + 26, 16, 16, i >= 2, i % 2);
    memcpy(theme_icons, saved, sizeof saved);
    image_t emblem;
    if (image_loadRes(&emblem, 211)) {
        image_paint(dib.dc, &emblem, 480, y + 16, 528, y + 64, 0, 0);
        box_release(&emblem);
    }
    save(&dib, L"boxes");
    dib_free(&dib);
}

/* The anchor and fill rules with the emblem in framed areas. */
static void screen_imagerules(HFONT font)
{
    struct rule_t {
        const wchar_t *name;
        int anchor, fill;
    } rules[] = {
        {L"top_left", 0, 0}, {L"top_right", 1, 0}, {L"bottom_left", 2, 0}, {L"bottom_right", 3, 0},
        {L"center", 12, 0}, {L"center_top", 4, 0}, {L"htile", 0, 1}, {L"vtile", 0, 2},
        {L"htile_vtile", 0, 3}, {L"bottom_right htile_vtile", 3, 3}, {L"hstr_vstr", 0, 12}, {L"hstra", 0, 20},
        {L"vstra", 0, 24}, {L"htile_vstra", 0, 25}, {L"vtile_hstra", 0, 22}, {L"center hstra", 12, 20},
    };
    image_t emblem;
    if (!image_loadRes(&emblem, 211)) return;
    const int cols = 4, w = 200, h = 150;
    int n = sizeof rules / sizeof rules[0];
    dib_t dib;
    dib_create(&dib, cols * (w + 20) + 20, ((n + cols - 1) / cols) * (h + 30) + 20, 0xD0D0D0);
    SelectObject(dib.dc, font);
    for (int i = 0; i < n; i++) {
        int x = 20 + (i % cols) * (w + 20), y = 20 + (i / cols) * (h + 30);
        drawrect(dib.dc, x - 1, y - 1, x + w + 1, y + h + 1, 0xF0F0F0, 0x808080, 1, 0);
        HRGN clip = CreateRectRgn(x - 40, y - 40, x + w + 40, y + h + 2);
        SelectClipRgn(dib.dc, clip);
        image_paint(dib.dc, &emblem, x, y, x + w, y + h, rules[i].anchor, rules[i].fill);
        SelectClipRgn(dib.dc, NULL);
        DeleteObject(clip);
        label(dib.dc, x, y + h + 4, rules[i].name);
    }
    box_release(&emblem);
    save(&dib, L"imagerules");
    dib_free(&dib);
}

/* The main window's background and its 13 panels. */
static void screen_main(HFONT font, const wchar_t *name, int expert, int wide, int focus_zone)
{
    main_width = theme_num(MAINWND_WX);
    main_height = theme_num(MAINWND_WY);
    expertmode = expert;
    kbd_zone = focus_zone;
    memset(kbd_focus, 0, sizeof kbd_focus);
    if (wide) theme_set(PANEL1_WX, -170);
    dib_t dib;
    dib_create(&dib, main_width, main_height, 0);
    SelectObject(dib.dc, font);
    box_draw(dib.dc, 0, 0, main_width, main_height, BOX_MAINWND);
    /* Where the list window would be. */
    int lx = main_absx(theme_num(DRVLIST_OFSX)), ly = main_absy(theme_num(DRVLIST_OFSY));
    box_draw(dib.dc, lx, ly, lx + main_abswx(theme_num(DRVLIST_WX), lx), ly + main_abswy(theme_num(DRVLIST_WY), ly),
             BOX_DRVLIST);
    if (wide) {
        label(dib.dc, lx + 20, ly + 120, L"(list window: later)", RGB(80, 80, 80));
    } else {
        label(dib.dc, lx + 20, ly + 20, L"(list window: later)", RGB(80, 80, 80));
    }
    for (int i = 0; i < PANEL_COUNT; i++) panel_paint(dib.dc, i);
    save(&dib, name);
    dib_free(&dib);
    if (wide) theme_set(PANEL1_WX, 135);
    kbd_zone = 0;
}

/* One popup painted twice, as the window does: the first paint measures, the second
   draws at the measured size over the popup's box. */
static void screen_popup(HFONT font, const wchar_t *name, void (*paint)(HDC))
{
    dib_t probe;
    dib_create(&probe, 8, 8, 0);
    SelectObject(probe.dc, font);
    paint(probe.dc);
    dib_free(&probe);
    dib_t dib;
    dib_create(&dib, popup_width, popup_height, 0);
    SelectObject(dib.dc, font);
    box_draw(dib.dc, 0, 0, popup_width, popup_height, BOX_POPUP);
    paint(dib.dc);
    if (name) save(&dib, name);
    dib_free(&dib);
}

/* The list window over the desktop: the list is rebuilt, filtered, changed by setup,
   laid out and settled, then painted where the list window stands in the main window,
   over the main window's background and beside its panels. */
static manager_t desk_list;

static void list_prepare(desk_t *desk, int filter_bits, void (*setup)(manager_t *list))
{
    manager_free(&desk_list);
    manager_create(&desk_list, &desk->s.matcher);
    manager_rebuild(&desk_list);
    manager_applyfilter(&desk_list, filter_bits);
    manager_cur = &desk_list;
    if (setup) setup(&desk_list);
    manager_layout(&desk_list);
    list_settle(&desk_list);
    manager_cur = &desk_list;
}

/* The item of a device's first driver, or of its one item. */
static int device_item(const manager_t *list, const desk_t *desk, int device)
{
    for (int i = SLOT_COUNT; i < list->items_heap.count; i++)
        if (list->items[i].devresult == &desk->s.matcher.devresults[device] && list->items[i].kind == LISTITEM_FIRST)
            return i;
    return -1;
}

/* The row of item index among the hit test's rows (shown items that are not headers). */
static int item_row(const manager_t *list, int index)
{
    int row = 0;
    for (int i = 0; i < index; i++)
        if (list->items[i].shown && list->items[i].kind != LISTITEM_PACKHEADER) row++;
    return row;
}

static void screen_list(HFONT font, const wchar_t *name, int hover_item, int scroll)
{
    main_width = theme_num(MAINWND_WX);
    main_height = theme_num(MAINWND_WY);
    expertmode = 1;
    dib_t dib;
    dib_create(&dib, main_width, main_height, 0);
    SelectObject(dib.dc, font);
    box_draw(dib.dc, 0, 0, main_width, main_height, BOX_MAINWND);
    for (int i = 0; i < PANEL_COUNT; i++) panel_paint(dib.dc, i);
    int lx = main_absx(theme_num(DRVLIST_OFSX)), ly = main_absy(theme_num(DRVLIST_OFSY));
    int lw = main_abswx(theme_num(DRVLIST_WX), lx), lh = main_abswy(theme_num(DRVLIST_WY), ly);
    /* The list window's client area less its scroll bar. */
    int bar = GetSystemMetrics(SM_CXVSCROLL);
    field_width = lw - bar;
    field_height = lh;
    dib_t field;
    dib_create(&field, lw, lh, 0);
    BitBlt(field.dc, 0, 0, lw, lh, dib.dc, lx, ly, SRCCOPY);
    SelectObject(field.dc, font);
    kbd_zone = hover_item >= 0 ? 1 : 0;
    kbd_focus[1] = hover_item >= 0 ? item_row(&desk_list, hover_item) : 0;
    manager_paint(&desk_list, field.dc, scroll);
    kbd_zone = 0;
    RECT sb = {lw - bar, 0, lw, lh};
    FillRect(field.dc, &sb, GetSysColorBrush(COLOR_SCROLLBAR));
    BitBlt(dib.dc, lx, ly, lw, lh, field.dc, 0, 0, SRCCOPY);
    save(&dib, name);
    dib_free(&field);
    dib_free(&dib);
}

static desk_t *the_desk;

/* Default filter: the restore point offered, a snapshot loaded, packs being indexed,
   the graphics card's alternatives expanded, best drivers checked. */
static void setup_default(manager_t *list)
{
    listitem_t *items = list->items;
    items[SLOT_SNAPSHOT].shown = 1;
    items[SLOT_INDEXING].shown = 1;
    items[SLOT_INDEXING].value1 = 4;
    items[SLOT_INDEXING].value2 = 7;
    items[SLOT_INDEXING].permille = 571;
    wcscpy(items[SLOT_INDEXING].text, L"drivers\\DP_Sound_Realtek_15020.7z");
    manager_checkall(list);
    manager_togglealt(list, device_item(list, the_desk, DESK_GPU));
}

/* Every filter: all kinds of items, with installation statuses on some and the
   installation's own bar running. */
static void setup_everything(manager_t *list)
{
    listitem_t *items = list->items;
    items[SLOT_AUTORUN].shown = 1;
    items[SLOT_UPDATES].shown = 1;
    items[SLOT_UPDATES].value1 = 3;
    download_paused = 1;
    items[SLOT_INSTALL].shown = 1;
    items[SLOT_INSTALL].status = STR_INST_INSTALLING;
    items[SLOT_INSTALL].value1 = 1;
    items[SLOT_INSTALL].value2 = 4;
    items[SLOT_INSTALL].permille = 387;
    int audio = device_item(list, the_desk, DESK_AUDIO), usb = device_item(list, the_desk, DESK_USB3);
    int lan = device_item(list, the_desk, DESK_LAN), mei = device_item(list, the_desk, DESK_MEI);
    items[usb].status = STR_INST_OK;
    items[lan].status = STR_INST_FAILED;
    items[lan].value1 = (int)0xE0000203;
    items[audio].checked = 1;
    items[audio].status = STR_INST_EXTRACT;
    items[audio].permille = 450;
    items[mei].checked = 1;
    install_curitem = audio;
    manager_togglealt(list, device_item(list, the_desk, DESK_GPU));
}

static void setup_result(manager_t *list)
{
    listitem_t *items = list->items;
    items[SLOT_INSTALL].shown = 1;
    items[SLOT_INSTALL].status = STR_INST_COMPLITED_RB;
    items[SLOT_INSTALL].value1 = 3;
    items[SLOT_INSTALL].value2 = 3;
    items[SLOT_RESTORE].status = STR_REST_CREATED;
    items[SLOT_RESTORE].checked = 1;
    items[device_item(list, the_desk, DESK_GPU)].status = STR_INST_REBOOT;
    items[device_item(list, the_desk, DESK_AUDIO)].status = STR_INST_OK;
    items[device_item(list, the_desk, DESK_MEI)].status = STR_EXTR_FAILED;
    items[device_item(list, the_desk, DESK_MEI)].value1 = 2;
}

/* A hostile device name and an over-long path from a snapshot. */
static void setup_hostile(manager_t *list)
{
    listitem_t *items = list->items;
    items[SLOT_SNAPSHOT].shown = 1;
    items[SLOT_EMPTYDRP].shown = 1;
}

static manager_t *popup_list;
static int popup_item;
static RECT popup_client;
static void paint_compare(HDC dc) { popup_compare(popup_list, dc, &popup_client, popup_item); }
static void paint_alttable(HDC dc) { popup_alttable(popup_list, dc, &popup_client, popup_item); }

/* A popup of a list item, measured first and then drawn at its size. */
static void screen_itempopup(HFONT font, const wchar_t *name, void (*paint)(HDC), int item)
{
    popup_list = &desk_list;
    popup_item = item;
    SetRect(&popup_client, 0, 0, 8, 8);
    screen_popup(font, NULL, paint);
    SetRect(&popup_client, 0, 0, popup_width, popup_height);
    screen_popup(font, name, paint);
}

static void screens_list(HFONT font)
{
    desk_t desk;
    the_desk = &desk;
    wcscpy(snapshot_name, L"logs\\2015_03_17__10_21_44__TECH-PC_state.snp");
    list_prepare(&desk, filters, setup_default);
    screen_list(font, L"list_default", device_item(&desk_list, &desk, DESK_LAN), 0);

    /* Every filter but the one that hides better drivers among the older ones. */
    int everything = 0x1FFE & ~(FILTER_ONE | FILTER_OLD);
    list_prepare(&desk, everything, setup_everything);
    install_state = INSTALL_RUNNING;
    screen_list(font, L"list_everything", -1, 0);
    screen_list(font, L"list_everything_scrolled", -1, 260);
    install_state = INSTALL_IDLE;
    download_paused = 0;

    list_prepare(&desk, filters, setup_result);
    install_state = INSTALL_FINISHED;
    screen_list(font, L"list_result", -1, 0);
    install_state = INSTALL_IDLE;

    optflags = optflags | OPT_OLDSTYLE;
    list_prepare(&desk, everything, NULL);
    screen_list(font, L"list_oldstyle", -1, 0);
    optflags = (optflags & ~OPT_OLDSTYLE) | OPT_SHOWDRPNAMES1 | OPT_SHOWDRPNAMES2;
    list_prepare(&desk, everything, NULL);
    screen_list(font, L"list_drpnames", -1, 0);
    optflags = optflags & ~(OPT_SHOWDRPNAMES1 | OPT_SHOWDRPNAMES2);

    list_prepare(&desk, everything, NULL);
    int gpu = device_item(&desk_list, &desk, DESK_GPU);
    screen_itempopup(font, L"popup_compare", paint_compare, gpu);
    screen_itempopup(font, L"popup_compare_nodriver", paint_compare, device_item(&desk_list, &desk, DESK_AUDIO));
    screen_itempopup(font, L"popup_alternatives", paint_alttable, gpu + 2);

    /* Outside input at its worst: a description and a path far longer than their room. */
    std::wstring hostile = L"&Very &long device name from a snapshot ";
    while (hostile.size() < 600) hostile += L"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW ";
    hostile += L"END";
    int cr = device_item(&desk_list, &desk, DESK_CARDREADER);
    device_t *reader = desk_list.items[cr].devresult->device;
    reader->desc = state_putwstr(&desk.s.state, hostile.c_str());
    std::wstring path = L"T:\\";
    while (path.size() < 900) path += L"very_deep_folder_name\\";
    wcscpy(snapshot_name, path.c_str());
    list_prepare(&desk, everything, setup_hostile);
    screen_list(font, L"list_hostile", -1, 0);
    optflags = optflags | OPT_OLDSTYLE;
    screen_list(font, L"list_hostile_oldstyle", -1, 0);
    optflags = optflags & ~OPT_OLDSTYLE;

    /* No scan yet: the list holds only its slots. */
    manager_free(&desk_list);
    manager_create(&desk_list, &desk.s.matcher);
    manager_applyfilter(&desk_list, filters);
    desk_list.items[SLOT_EMPTYDRP].shown = 1;
    manager_layout(&desk_list);
    list_settle(&desk_list);
    screen_list(font, L"list_initializing", -1, 0);

    manager_free(&desk_list);
    manager_cur = &managers[0];
    the_desk = NULL;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc < 3) {
        fwprintf(stderr, L"usage: screens.exe <output folder> <data folder>\n");
        return 2;
    }
    out_dir = argv[1];
    settings_reset();
    wcscpy(data_dir, argv[2]);
    vaults_create();
    theme_builtin();
    panels_chooselayout();
    panels_applyfilters(filters);
    panels_setexpert(1);
    state_sample(&machine);
    laptop_detected = 0;
    shown_source.state = machine_state;
    shown_source.checked = checked_three;
    HFONT font = gui_font();

    screen_boxes(font);
    screen_imagerules(font);
    screen_main(font, L"main", 0, 0, 0);
    screen_main(font, L"main_expert", 1, 0, 2);
    screen_main(font, L"main_wide_sysinfo", 1, 1, 7);
    screen_popup(font, L"popup_sysinfo", popup_systeminfo);
    screen_popup(font, L"popup_about", popup_abouttext);
    screen_popup(font, L"popup_download_idle", popup_downloadstatus);
    update_laststatus.bytes_done = 734003200;
    update_laststatus.bytes_wanted = 2147483648LL;
    update_laststatus.bytes_uploaded = 52428800;
    update_laststatus.elapsed_ms = 754000;
    update_laststatus.remaining_ms = 1446000;
    update_laststatus.state_text = lang_text(STR_TR_ST3);
    update_laststatus.download_rate = 1048576;
    update_laststatus.upload_rate = 65536;
    update_laststatus.seeds_known = 40;
    update_laststatus.seeds_connected = 12;
    update_laststatus.peers_known = 95;
    update_laststatus.peers_connected = 7;
    update_laststatus.bytes_redundant = 16384;
    update_laststatus.bytes_failed = 4096;
    screen_popup(font, L"popup_download_running", popup_downloadstatus);
    memset(&update_laststatus, 0, sizeof update_laststatus);
    wcscpy(update_laststatus.error_text, lang_text(STR_DWN_ERRSES));
    screen_popup(font, L"popup_download_error", popup_downloadstatus);

    screens_list(font);

    DeleteObject(font);
    state_destroy(&machine);
    vaults_destroy();
    return 0;
}
