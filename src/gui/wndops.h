/* wndops.h: the window operations that every window of the program shares: child
   windows, the GUI font, invalidating the list and the main window, refreshing after
   a language or theme load, the list window's scroll range and position, the name of
   the shown Windows version; and the connection of the item list, the painters and
   the updater to the windows, through which other threads only post requests. */
#ifndef TOLVANE_WNDOPS_H
#define TOLVANE_WNDOPS_H

#include <windows.h>

#include "gui/manager.h"

/* A request of another thread to the GUI thread (posted to hMain): wParam GUIREQ_*,
   lParam its value. */
#define WM_GUI_REQUEST (WM_APP + 5)
#define GUIREQ_REDRAWFIELD 1    /* redrawfield */
#define GUIREQ_REPAINTMAIN 2    /* repaintmain */
#define GUIREQ_ANIMATE     3    /* start the animation timer */
#define GUIREQ_RESTOREBOX  4    /* the restore-point check box := lParam, repaint */
#define GUIREQ_POPUP       5    /* repaint the hint popup */

#define TIMER_ANIMATE 1         /* the main window's animation timer */
#define TIMER_ANIMATE_MS 16

/* Process-wide values of the windows, GUI thread only. */
extern HWND hLangCombo;         /* the language combo box (control 17) */
extern HWND hThemeCombo;        /* the theme combo box (control 18) */
extern int list_fits;           /* 1 while the list's content is lower than the list window */
extern DWORD gui_thread;        /* the thread that runs the windows; 0 before gui_connect */

/* Child windows: visible, no extended style, size 0, the program instance. NULL when
   the system refuses (logged). */
HWND wnd_createchild(const wchar_t *cls, const wchar_t *title, HWND parent, int id);
HWND wnd_createchild_style(const wchar_t *cls, const wchar_t *title, HWND parent, int id, DWORD style);

/* Re-creates hGuiFont from FONT_NAME and FONT_SIZE; on failure it stays NULL (logged). */
void manager_setfont(void);
/* Invalidate the list window (logged when it does not exist) or the main window. */
void redrawfield(void);
void repaintmain(void);
/* After a language load: every window shows the new texts, the hint under the cursor
   is placed again. Logged and nothing when a window is missing. */
void lang_refresh(void);
/* After a theme load: the font, the combo boxes' font, panel 2's layout, and a size
   change of the main window so that it lays itself out again. */
void theme_refresh(void);
/* Moves the cursor one pixel right and back: the window under it gets a mouse move. */
void cursor_nudge(void);

/* The list window's scroll bar: range 0..max with a page of the window's height (also
   sets list_fits), and the position. Without a list window they log and do nothing
   (the position reads 0). */
void setscrollrange(int max);
int getscrollpos(void);
void setscrollpos(int pos);

/* The display name of the Windows version of the state that list shows; "Unknown OS"
   without one. */
const wchar_t *winver_text(const manager_t *list);

/* Connects the item list, the painters and the updater to the windows (list_view,
   shown_source, update_view) for the calling thread, which becomes gui_thread; from
   other threads the connected operations post WM_GUI_REQUEST or use only calls that
   any thread may make. gui_disconnect clears them again. */
void gui_connect(void);
void gui_disconnect(void);
/* Handles a WM_GUI_REQUEST on the GUI thread. */
void gui_request(WPARAM kind, LPARAM value);
/* Starts the animation timer of hMain (GUI thread). */
void gui_animate(void);

#endif
