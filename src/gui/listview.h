/* listview.h: the process-wide values of the item list and what the list asks of the
   windows that show it. The model (manager.h, layout.h, carryover.h) never calls a
   window itself: the window code fills list_view when its windows exist, and without
   them (a "-nogui" run, the tests) nothing is redrawn and the scroll position is 0. */
#ifndef TOLVANE_LISTVIEW_H
#define TOLVANE_LISTVIEW_H

#include <windows.h>

#include <atomic>

#include "draw/uistate.h"
#include "gui/manager.h"
#include "update/updstatus.h"

/* Kinds of the rescan that the main window is asked for (second parameter of its
   WM_DEVICECHANGE with first parameter 7). */
#define RESCAN_CARRY 1          /* keep check marks and statuses */
#define RESCAN_FRESH 2          /* a fresh list */

/* Bits of install_flags. */
#define INSTALL_JOB_INSTALL 0x1 /* the run installs */
#define INSTALL_JOB_EXTRACT 0x2 /* the run only extracts */
#define INSTALL_CARRYOVER   0x4 /* carry item states over at the next hand-over */

/* The window operations the list needs; every entry may be NULL. */
typedef struct listview_t {
    void (*redrawfield)(void);  /* invalidate the list window */
    void (*repaintmain)(void);  /* invalidate the main window */
    void (*animate)(void);      /* start the main window's 16 ms animation timer */
    int (*getscrollpos)(void);  /* the list window's vertical scroll position */
    void (*setscrollpos)(int pos); /* set it; the window keeps it inside its range */
    void (*setscrollrange)(int max); /* the scroll range 0..max, the content's height */
    void (*restorebox)(int checked); /* the restore-point check box of the options panel */
    void (*rescan)(int kind);   /* post a rescan request (RESCAN_*) to the main window */
    DWORD (*tick)(void);        /* the animation's clock in ms; NULL: GetTickCount */
} listview_t;

/* Process-wide values. The two lists and the current one are switched only by the
   hand-over, under sync_lock (or by the rescan worker when no window exists); the GUI
   thread reads them without the lock, the other threads hold it. */
extern listview_t list_view;    /* set by the window code on the GUI thread before the
                                   first hand-over; read by every thread */
extern manager_t managers[2];   /* the two item lists, created and freed by start-up */
extern manager_t *manager_cur;  /* the shown list; initially managers[0] */
extern int manager_parity;      /* index of the list switched to last; initially 0 */

/* The installer's values that the list moves and reads. install_curitem (the item
   being worked on: 11 while the restore point is made, 0 outside a run) is written by
   the install thread and by the carry-over, both under sync_lock. install_flags is
   written by the main window (the carry-over bit, on device changes), the install
   thread and the carry-over. */
extern int install_curitem;
extern std::atomic<int> install_flags;

/* The scroll position the list moves toward, 0 for none; written by the install
   thread and the list window, read by the animation on the GUI thread. */
extern std::atomic<int> scroll_target;
/* download_paused (update/updstatus.h), the updater's session-paused flag: while set,
   check marks may change during an installation. */

/* The window operations; each does nothing (or returns 0) without its entry. */
void listview_redrawfield(void);
void listview_repaintmain(void);
void listview_animate(void);
int listview_getscrollpos(void);
void listview_setscrollpos(int pos);
void listview_setscrollrange(int max);
void listview_restorebox(int checked);
void listview_rescan(int kind);
/* The clock of the animation. */
DWORD listview_tick(void);

#endif
