/* gesture.h: the mouse gestures that the main window and the list window share: a
   left press anywhere may drag the whole main window, a press and release that did
   not move it is a click; and the timing of the window procedures' calls. */
#ifndef TOLVANE_GESTURE_H
#define TOLVANE_GESTURE_H

#include <windows.h>

/* Gesture states (drag_mode). */
#define DRAG_NONE    0          /* no gesture */
#define DRAG_PRESSED 1          /* left button down, nothing moved yet */
#define DRAG_MOVING  2          /* the main window follows the mouse */
#define DRAG_SCROLL  3          /* the list's middle-button scroll, or a press while maximized */

#define DRAG_SLOP 2             /* pixels a press may move and still count as a click */
#define LAG_MS 20               /* a window-procedure call longer than this is logged */

/* Process-wide, GUI thread only. */
extern int drag_mode;           /* DRAG_* */
extern int drag_startx, drag_starty; /* client point of the press; -1 after a release */
extern int click_pending;       /* 1 when the last release ended a press that did not move */

/* The press step (WM_LBUTTONDOWN of either window) at client point (x, y). */
void gesture_press(HWND window, int x, int y);
/* The release step (WM_CANCELMODE and every button release). Returns 1 when the
   release ended a drag of the window: the message then gets no further handling. */
int gesture_release(UINT msg);
/* The move step (WM_MOUSEMOVE of either window) at client point (x, y). */
void gesture_move(int x, int y);

/* Logs "GUI lag in %ws[%X]: %ld\n" when the call that began at tick start took more
   than LAG_MS and LOG_VERBOSE_LAGCOUNTER is set; a wrapped tick count logs nothing. */
void gui_lagcheck(const wchar_t *label, DWORD start, UINT msg);

#endif
