/* gesture.cpp: press, release and drag of the main window; lag lines. */
#include "gui/gesture.h"

#include <stdlib.h>

#include "core/log.h"
#include "core/settings.h"
#include "draw/uistate.h"
#include "gui/mainwnd.h"
#include "gui/wndops.h"

int drag_mode;
int drag_startx = -1, drag_starty = -1;
int click_pending;

void gesture_press(HWND window, int x, int y)
{
    /* The press that Space sends is at (0, 0): only a real one leaves the keyboard. */
    if (kbd_zone && x != 0 && y != 0) {
        kbd_zone = 0;
        repaintmain();
    }
    SetFocus(hMain);
    if (hMain && IsZoomed(hMain)) {
        drag_mode = DRAG_SCROLL;
        return;
    }
    drag_startx = x;
    drag_starty = y;
    drag_mode = DRAG_PRESSED;
    SetCapture(window);
}

int gesture_release(UINT msg)
{
    drag_startx = drag_starty = -1;
    SetCursor(LoadCursorW(NULL, (LPCWSTR)IDC_ARROW));
    ReleaseCapture();
    if (drag_mode == DRAG_MOVING) {
        drag_mode = DRAG_NONE;
        click_pending = 0;
        return 1;
    }
    click_pending = msg == WM_LBUTTONUP && drag_mode != DRAG_NONE;
    drag_mode = DRAG_NONE;
    return 0;
}

void gesture_move(int x, int y)
{
    if ((drag_mode != DRAG_PRESSED && drag_mode != DRAG_MOVING) || !hMain) return;
    RECT r;
    GetWindowRect(hMain, &r);
    if (drag_mode == DRAG_PRESSED && abs(x - drag_startx) <= DRAG_SLOP && abs(y - drag_starty) <= DRAG_SLOP) return;
    drag_mode = DRAG_MOVING;
    /* The point is relative to a window that moves with the mouse: the pressed point
       stays under the cursor. */
    MoveWindow(hMain, r.left + x - drag_startx, r.top + y - drag_starty, mainwnd_outer_width, mainwnd_outer_height,
               TRUE);
}

void gui_lagcheck(const wchar_t *label, DWORD start, UINT msg)
{
    long long elapsed = (long long)GetTickCount() - (long long)start;
    if (elapsed > LAG_MS && (verbose & LOG_VERBOSE_LAGCOUNTER))
        log_console("GUI lag in %ws[%X]: %ld\n", label, msg, (long)elapsed);
}
