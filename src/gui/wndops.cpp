/* wndops.cpp: shared window operations and the connection of the model to the windows.

   Threads: everything here runs on the GUI thread, except the operations that
   gui_connect hands to the item list, the painters and the updater. Those may be
   called by the install thread, the indexing, the rescan worker and the download
   thread too; on any thread but gui_thread they post WM_GUI_REQUEST to hMain (a timer
   can only be started by the window's own thread, and the windows' state belongs to
   it), or use a call that the system allows from any thread (PostMessage, the taskbar
   button, flashing). A redraw request already posted and not yet handled is not
   posted again, so a burst of progress reports costs one repaint. */
#include "gui/wndops.h"

#include <dbt.h>
#include <string.h>

#include <atomic>

#include "core/log.h"
#include "core/settings.h"
#include "draw/canvas.h"
#include "draw/coords.h"
#include "draw/folderwatch.h"
#include "draw/panel.h"
#include "draw/shown.h"
#include "draw/uistate.h"
#include "draw/vault.h"
#include "gui/listview.h"
#include "install/taskbar.h"
#include "state/sysinfo.h"
#include "update/download.h"
#include "update/upddialog.h"

HWND hLangCombo, hThemeCombo;
int list_fits;
DWORD gui_thread;

/* Requests posted and not yet handled, one bit per GUIREQ_* kind. */
static std::atomic<unsigned> requests_posted;

HWND wnd_createchild_style(const wchar_t *cls, const wchar_t *title, HWND parent, int id, DWORD style)
{
    HWND child = CreateWindowExW(0, cls, title, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                                 (HMENU)(INT_PTR)id, GetModuleHandleW(NULL), NULL);
    if (!child) log_error("ERROR in wnd_createchild(): failed CreateWindow(%ws)\n", cls);
    return child;
}

HWND wnd_createchild(const wchar_t *cls, const wchar_t *title, HWND parent, int id)
{
    return wnd_createchild_style(cls, title, parent, id, 0);
}

void manager_setfont(void)
{
    if (hGuiFont && !DeleteObject(hGuiFont)) log_error("ERROR in manager_setfont(): failed DeleteObject\n");
    hGuiFont = CreateFontW(-theme_num(FONT_SIZE), 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH,
                           theme_text(FONT_NAME));
    if (!hGuiFont) log_error("ERROR in manager_setfont(): failed CreateFont\n");
}

void redrawfield(void)
{
    if (!hField) {
        log_error("ERROR in redrawfield(): hField is 0\n");
        return;
    }
    InvalidateRect(hField, NULL, TRUE);
}

void repaintmain(void)
{
    if (hMain) InvalidateRect(hMain, NULL, TRUE);
}

void cursor_nudge(void)
{
    POINT p;
    if (!GetCursorPos(&p)) return;
    SetCursorPos(p.x + 1, p.y);
    SetCursorPos(p.x, p.y);
}

void lang_refresh(void)
{
    if (!hMain || !hField) {
        log_error("ERROR in lang_refresh(): hMain is %d, hField is %d\n", (int)(INT_PTR)hMain, (int)(INT_PTR)hField);
        return;
    }
    InvalidateRect(hMain, NULL, TRUE);
    redrawfield();
    if (hPopupWnd) InvalidateRect(hPopupWnd, NULL, TRUE);
    update_dialog_settexts();
    cursor_nudge();
}

void theme_refresh(void)
{
    manager_setfont();
    if (hThemeCombo) SendMessageW(hThemeCombo, WM_SETFONT, (WPARAM)hGuiFont, FALSE);
    if (hLangCombo) SendMessageW(hLangCombo, WM_SETFONT, (WPARAM)hGuiFont, FALSE);
    if (!hMain || !hField) {
        log_error("ERROR in theme_refresh(): hMain is 0\n");
        return;
    }
    panels_chooselayout();
    /* Two sizes in a row: the second always differs from the first, so the window lays
       itself out again even when the theme keeps its size. */
    int wx = theme_num(MAINWND_WX), wy = theme_num(MAINWND_WY);
    SetWindowPos(hMain, NULL, 0, 0, wx, wy + 1, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(hMain, NULL, 0, 0, wx, wy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void setscrollrange(int max)
{
    if (!hField) {
        log_error("ERROR in setscrollrange(): hField is 0\n");
        return;
    }
    RECT client;
    GetClientRect(hField, &client);
    SCROLLINFO si;
    memset(&si, 0, sizeof si);
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMin = 0;
    si.nMax = max;
    si.nPage = (UINT)(client.bottom > 0 ? client.bottom : 0);
    SetScrollInfo(hField, SB_VERT, &si, TRUE);
    list_fits = max < client.bottom;
}

int getscrollpos(void)
{
    if (!hField) {
        log_error("ERROR in getscrollpos(): hField is 0\n");
        return 0;
    }
    SCROLLINFO si;
    memset(&si, 0, sizeof si);
    si.cbSize = sizeof si;
    si.fMask = SIF_POS;
    if (!GetScrollInfo(hField, SB_VERT, &si)) return 0;
    return si.nPos;
}

void setscrollpos(int pos)
{
    if (!hField) {
        log_error("ERROR in setscrollpos(): hField is 0\n");
        return;
    }
    SCROLLINFO si;
    memset(&si, 0, sizeof si);
    si.cbSize = sizeof si;
    si.fMask = SIF_POS;
    si.nPos = pos;
    SetScrollInfo(hField, SB_VERT, &si, TRUE);
}

const wchar_t *winver_text(const manager_t *list)
{
    if (!list || !list->matcher || !list->matcher->state) return L"Unknown OS";
    return state_winvertext(list->matcher->state);
}

void gui_animate(void)
{
    if (hMain) SetTimer(hMain, TIMER_ANIMATE, TIMER_ANIMATE_MS, NULL);
}

/* Posts a request once until it is handled; 0 when it is handled here and now. */
static int request_post(WPARAM kind, LPARAM value)
{
    if (GetCurrentThreadId() == gui_thread) return 0;
    HWND main = hMain;
    if (!main) return 1;
    unsigned bit = 1u << kind;
    /* The restore box carries a value: every change is posted. */
    if (kind != GUIREQ_RESTOREBOX && (requests_posted.fetch_or(bit) & bit)) return 1;
    if (!PostMessageW(main, WM_GUI_REQUEST, kind, value)) requests_posted &= ~bit;
    return 1;
}

static void restorebox_set(int checked)
{
    panels[11].items[2].checked = checked;
    repaintmain();
}

void gui_request(WPARAM kind, LPARAM value)
{
    if (kind < 32) requests_posted &= ~(1u << kind);
    switch (kind) {
    case GUIREQ_REDRAWFIELD: redrawfield(); break;
    case GUIREQ_REPAINTMAIN: repaintmain(); break;
    case GUIREQ_ANIMATE: gui_animate(); break;
    case GUIREQ_RESTOREBOX: restorebox_set((int)value); break;
    case GUIREQ_POPUP:
        if (hPopupWnd) InvalidateRect(hPopupWnd, NULL, FALSE);
        break;
    }
}

/* What the item list asks of the windows. */
static void view_redrawfield(void)
{
    if (!request_post(GUIREQ_REDRAWFIELD, 0) && hField) redrawfield();
}

static void view_repaintmain(void)
{
    if (!request_post(GUIREQ_REPAINTMAIN, 0)) repaintmain();
}

static void view_animate(void)
{
    if (!request_post(GUIREQ_ANIMATE, 0)) gui_animate();
}

static int view_getscrollpos(void)
{
    return hField ? getscrollpos() : 0;
}

static void view_setscrollpos(int pos)
{
    if (hField) setscrollpos(pos);
}

static void view_setscrollrange(int max)
{
    if (hField) setscrollrange(max);
}

static void view_restorebox(int checked)
{
    if (!request_post(GUIREQ_RESTOREBOX, checked)) restorebox_set(checked);
}

static void view_rescan(int kind)
{
    if (hMain) PostMessageW(hMain, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, kind);
}

/* What the painters read of the shown list. */
static state_t *shown_liststate(void)
{
    return manager_cur && manager_cur->matcher ? manager_cur->matcher->state : NULL;
}

static int shown_listchecked(void)
{
    const manager_t *list = manager_cur;
    if (!list || !list->items) return 0;
    int n = 0;
    for (int i = SLOT_COUNT; i < list->items_heap.count; i++)
        if (list->items[i].checked) n++;
    return n;
}

/* What the updater asks of the windows, from the download thread. */
static void update_taskbar(int state, int value, int total)
{
    if (hMain) taskbar_setprogress(hMain, state, value, total);
}

static void update_popup(void)
{
    if (!request_post(GUIREQ_POPUP, 0) && hPopupWnd) InvalidateRect(hPopupWnd, NULL, FALSE);
}

static void update_flash(void)
{
    HWND main = hMain;
    if (!main) return;
    FLASHWINFO info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.hwnd = main;
    info.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    info.uCount = 1;
    FlashWindowEx(&info);
}

static void update_close(void)
{
    if (hMain) PostMessageW(hMain, WM_CLOSE, 0, 0);
}

static void update_mute(int muted)
{
    folderwatch_muted = muted;
}

void gui_connect(void)
{
    gui_thread = GetCurrentThreadId();
    requests_posted = 0;
    list_view.redrawfield = view_redrawfield;
    list_view.repaintmain = view_repaintmain;
    list_view.animate = view_animate;
    list_view.getscrollpos = view_getscrollpos;
    list_view.setscrollpos = view_setscrollpos;
    list_view.setscrollrange = view_setscrollrange;
    list_view.restorebox = view_restorebox;
    list_view.rescan = view_rescan;
    list_view.tick = NULL;
    shown_source.state = shown_liststate;
    shown_source.checked = shown_listchecked;
    update_view.taskbar = update_taskbar;
    update_view.popup_invalidate = update_popup;
    update_view.flash = update_flash;
    update_view.close_main = update_close;
    update_view.mute_watches = update_mute;
    upddialog_viewfill();
}

void gui_disconnect(void)
{
    memset(&list_view, 0, sizeof list_view);
    memset(&shown_source, 0, sizeof shown_source);
    update_view.taskbar = NULL;
    update_view.popup_invalidate = NULL;
    update_view.flash = NULL;
    update_view.close_main = NULL;
    update_view.mute_watches = NULL;
    update_view.autoupdate_dialog = NULL;
    update_view.dialog_refill = NULL;
    gui_thread = 0;
}
