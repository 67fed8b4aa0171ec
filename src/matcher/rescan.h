/* rescan.h: the rescan worker and the two scan sets it alternates. One set is shown
   while the worker rebuilds the other, the spare, on every wake-up; a complete pass
   is handed to the main window (or, without one, to the current item list), then the
   sets swap roles and the set shown until then is re-created as the next spare. */
#ifndef TOLVANE_RESCAN_H
#define TOLVANE_RESCAN_H

#include <windows.h>

#include <atomic>

#include "draw/uistate.h"  /* hMain */
#include "update/updstatus.h"  /* downloadmangar_event */
#include "matcher/bundle.h"

/* Sent to the main window when a pass is complete: wParam the set just built, lParam
   the set shown until now. The worker waits until the window has handled it; a set
   the window did not take is freed as a dropped pass's, the shown one kept. */
#define WM_BUNDLE_READY (WM_APP + 1)
/* What the window returns for WM_BUNDLE_READY when its current list now shows the set
   (anything else, 0 from a window that is gone included, means it did not). */
#define BUNDLE_TAKEN 1
/* Posted to the main window when the worker filled the list itself because no window
   existed at the pass's end, and a window exists now: the window finishes what a
   hand-over does (layout, the "-autoinstall" step, the repaint). Posted once per such
   pass, by the worker or by the window's creation, whichever comes later. */
#define WM_BUNDLE_FILLED (WM_APP + 6)

#define SNPLIST_LINE 4096       /* characters of a "-snplist:" line, terminator included */

/* Process-wide values of the scan cycle.
   - bundle_shown, bundle_built: the indexes of the shown and of the spare set (1 and
     0 at first); swapped by the worker under sync_lock, read by any thread.
   - sync_lock: guards the two item lists and the roles of the sets. Re-entrant (a
     critical section). Created by start-up before the worker starts and deleted at
     shut-down after every thread that enters it (the worker, the window, the install
     thread and its progress hook) has ended; the worker may end long before (at the
     end of a "-snplist:" list). sync_lock_ready is 1 while it exists.
   - rescan_event: auto-reset, wakes the worker; created by start-up, set by the main
     window on device changes, by start-up at shut-down and by the worker after a
     dropped pass.
   - rescan_quit: set by start-up at shut-down to end the worker.
   - downloadmangar_event: manual-reset, starts the first update check; created by
     start-up with update checking, NULL until then; the worker sets it once.
   - hMain: the main window, set by the window code on the GUI thread; NULL while no
     main window exists, and then the worker fills the item list itself. */
extern std::atomic<int> bundle_shown;
extern std::atomic<int> bundle_built;
extern CRITICAL_SECTION sync_lock;
extern int sync_lock_ready;
extern HANDLE rescan_event;
extern std::atomic<int> rescan_quit;
extern int rescan_latefill;     /* 1 while a list the worker filled without a window
                                   waits for a window to finish its hand-over; under
                                   sync_lock */

/* Creates sync_lock (start-up, before any thread that enters it). */
void rescan_createlock(void);
/* Deletes it (shut-down, after every thread that enters it has ended); nothing when
   it does not exist. */
void rescan_deletelock(void);

/* The worker; its parameter is the array of the two scan sets. Runs passes until
   rescan_quit is set or a "-snplist:" list ends. Returns 0. */
unsigned __stdcall thread_rescan(void *param);

#endif
