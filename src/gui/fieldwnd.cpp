/* fieldwnd.cpp: the list window procedure. */
#include "gui/fieldwnd.h"

#include <string.h>

#include "core/log.h"
#include "core/settings.h"
#include "draw/box.h"
#include "draw/canvas.h"
#include "draw/coords.h"
#include "draw/format.h"
#include "draw/image.h"
#include "draw/listpaint.h"
#include "draw/uistate.h"
#include "draw/vault.h"
#include "gui/gesture.h"
#include "gui/layout.h"
#include "gui/listview.h"
#include "gui/mainwnd.h"
#include "gui/menus.h"
#include "gui/carryover.h"
#include "gui/wndops.h"
#include "install/install.h"
#include "update/upddialog.h"

int field_hoveritem, field_hoverzone;

static void field_paint(HWND hwnd)
{
    int pos = getscrollpos();
    RECT client;
    GetClientRect(hwnd, &client);
    HDC dc = canvas_begin(&canvas_field, hwnd, client.right, client.bottom);
    if (dc) {
        /* The list shows the part of the main window's background that it covers. */
        if (canvas_main.memdc)
            BitBlt(dc, 0, 0, client.right, client.bottom, canvas_main.memdc, main_absx(theme_num(DRVLIST_OFSX)),
                   main_absy(theme_num(DRVLIST_OFSY)), SRCCOPY);
        manager_paint(manager_cur, dc, pos);
    }
    canvas_end(&canvas_field);
}

static void field_scroll(HWND hwnd, int request)
{
    int pos = getscrollpos();
    SCROLLINFO si;
    memset(&si, 0, sizeof si);
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    GetScrollInfo(hwnd, SB_VERT, &si);
    switch (request) {
    case SB_LINEUP: pos -= FIELD_LINE; break;
    case SB_LINEDOWN: pos += FIELD_LINE; break;
    case SB_PAGEUP: pos -= (int)si.nPage; break;
    case SB_PAGEDOWN: pos += (int)si.nPage; break;
    case SB_THUMBTRACK: pos = si.nTrackPos; break;
    default: break;
    }
    scroll_target = 0;
    setscrollpos(pos);
    redrawfield();
}

/* The hint for the item under the mouse. */
static void field_hint(HWND hwnd, int x, int y)
{
    int kind = key_space ? HINTKIND_ALTERNATIVES : (key_ctrl || expertmode) ? HINTKIND_COMPARE : HINTKIND_NONE;
    int zone;
    int item = manager_hittest(manager_cur, x, y, &zone);
    int id = -1, show = HINTKIND_NONE;
    if (zone == ZONE_BODY && item >= SLOT_COUNT && (key_ctrl || key_space || expertmode)) {
        id = item;
        show = kind;
    } else if (item == SLOT_AUTORUN) {
        id = STR_VIRUS_AUTORUN_H, show = HINTKIND_TEXT;
    } else if (item == SLOT_RECYCLER) {
        id = STR_VIRUS_RECYCLER_H, show = HINTKIND_TEXT;
    } else if (item == SLOT_HIDDEN) {
        id = STR_VIRUS_HIDDEN_H, show = HINTKIND_TEXT;
    } else if (item == SLOT_INSTALL && install_state != INSTALL_IDLE) {
        id = (install_flags & INSTALL_JOB_INSTALL) ? STR_HINT_STOPINST : STR_HINT_STOPEXTR, show = HINTKIND_TEXT;
    } else if (item == SLOT_RESTORE) {
        id = STR_RESTOREPOINT_H, show = HINTKIND_TEXT;
    } else if (item == SLOT_UPDATES) {
        show = HINTKIND_DOWNLOAD;
    } else if (zone == ZONE_BODY && item >= SLOT_COUNT) {
        id = STR_HINT_DRIVER, show = HINTKIND_TEXT;
    }
    popup_place(id, show, x, y, hwnd);
    if (item != field_hoveritem || zone != field_hoverzone) redrawfield();
    field_hoveritem = item;
    field_hoverzone = zone;
}

/* A click that acted on the list: the installation it may start, and the print. */
static void field_click(int x, int y, WPARAM keys)
{
    int zone;
    popup_id = manager_hittest(manager_cur, x, y, &zone);
    switch (popup_id) {
    case SLOT_SNAPSHOT:
        runmode = RUNMODE_LIVE;
        PostMessageW(hMain, WM_DEVICECHANGE, 7, RESCAN_FRESH);
        break;
    case SLOT_DRPEXT:
        drpext_dir[0] = 0;
        PostMessageW(hMain, WM_DEVICECHANGE, 7, RESCAN_FRESH);
        break;
    case SLOT_INSTALL:
        if (install_state == INSTALL_RUNNING) mainwnd_stopinstall();
        else if (install_state == INSTALL_IDLE) manager_closeresult(manager_cur);
        break;
    case SLOT_UPDATES:
        upddialog_open(hField);
        return;
    }
    if (popup_id < 0) return;
    if (zone == ZONE_BODY || zone == ZONE_CHECKBOX || zone == ZONE_MARGIN) {
        manager_togglecheck(manager_cur, popup_id);
        if ((keys & MK_SHIFT) && install_state == INSTALL_IDLE) mainwnd_install();
        redrawfield();
    } else if (zone == ZONE_EXPAND) {
        manager_togglealt(manager_cur, popup_id);
    }
    mainwnd_listchanged();
}

static LRESULT field_handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, int *handled)
{
    int x = (short)LOWORD(lp), y = (short)HIWORD(lp);
    *handled = 1;
    switch (msg) {
    case WM_CREATE: canvas_init(&canvas_field); return 0;
    case WM_DESTROY: canvas_free(&canvas_field); return 0;
    case WM_SIZE:
        field_width = (short)LOWORD(lp);
        field_height = (short)HIWORD(lp);
        if (list_fits) field_width -= GetSystemMetrics(SM_CXVSCROLL);
        return 0;
    case WM_PAINT: field_paint(hwnd); return 0;
    case WM_VSCROLL: field_scroll(hwnd, LOWORD(wp)); return 0;
    case WM_MBUTTONDOWN:
        drag_mode = DRAG_SCROLL;
        drag_startx = x;
        drag_starty = y;
        SetCursor(LoadCursorW(NULL, (LPCWSTR)IDC_SIZEALL));
        SetCapture(hwnd);
        return 0;
    case WM_LBUTTONDOWN: gesture_press(hwnd, x, y); return 0;
    case WM_CANCELMODE:
    case WM_MBUTTONUP:
        gesture_release(msg);
        break;
    case WM_LBUTTONUP:
        if (gesture_release(msg)) return 0;
        if (click_pending) field_click(x, y, wp);
        return 0;
    case WM_RBUTTONUP:
        gesture_release(msg);
        return 0;
    case WM_RBUTTONDOWN: {
        int zone;
        popup_id = manager_hittest(manager_cur, x, y, &zone);
        if (popup_id >= 0 && (zone == ZONE_BODY || zone == ZONE_MARGIN)) popupmenu_item(x, y);
        return 0;
    }
    case WM_MOUSEMOVE:
        gesture_move(x, y);
        if (drag_mode == DRAG_SCROLL) {
            SCROLLINFO si;
            memset(&si, 0, sizeof si);
            si.cbSize = sizeof si;
            si.fMask = SIF_POS;
            si.nPos = getscrollpos() + drag_starty - y;
            SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
            drag_startx = x;
            drag_starty = y;
            redrawfield();
        }
        field_hint(hwnd, x, y);
        return 0;
    case WM_MOUSEHOVER:
        if (popup_kind != HINTKIND_NONE) {
            InvalidateRect(hPopupWnd, NULL, FALSE);
            ShowWindow(hPopupWnd, SW_SHOWNOACTIVATE);
        } else {
            ShowWindow(hPopupWnd, SW_HIDE);
        }
        return 0;
    case WM_MOUSELEAVE:
        ShowWindow(hPopupWnd, SW_HIDE);
        InvalidateRect(hwnd, NULL, FALSE);
        return 0;
    case WM_ACTIVATE: InvalidateRect(hwnd, NULL, FALSE); return 0;
    }
    *handled = 0;
    return 0;
}

LRESULT CALLBACK fieldwnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_ERASEBKGND) return 1;
    DWORD start = GetTickCount();
    int handled;
    LRESULT r = field_handle(hwnd, msg, wp, lp, &handled);
    if (!handled) r = DefWindowProcW(hwnd, msg, wp, lp);
    gui_lagcheck(handled ? L"List" : L"ListD", start, msg);
    return r;
}
