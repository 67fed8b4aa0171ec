/* rescan.cpp: the rescan worker.

   The worker is either running a pass or waiting on rescan_event. A pass:
     START    the fast system information and bundle_load on the spare set, without
              any lock (nobody else touches the spare set);
     CANCEL   (only with a window possible: never under "-nogui") rescan_event was set
              again meanwhile: under sync_lock the tail runs on the built set, which is
              then re-created; the event is set again, so the next pass starts at once;
     hand-over to the main window by WM_BUNDLE_READY (the window takes sync_lock
              itself), or without a window the current item list is filled here;
     FINISH   under sync_lock: the tail, the swap of the roles, the re-creation of the
              set shown until now as the next spare;
     REFUSED  the window did not take the set (it was gone, or its handler said no):
              the current list still shows the set shown until now, so that set must
              live on; the pass ends as a dropped one, without asking for another.
   Then it waits. With "-snplist:" each wake-up reads the next snapshot name; the end
   of the list ends the worker. A run without a window has nobody to wake it, so it
   works through the whole list at once; otherwise rescan_quit ends the worker after
   its current pass. */
#include "matcher/rescan.h"

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "core/log.h"
#include "core/settings.h"
#include "gui/listview.h"
#include "gui/manager.h"

std::atomic<int> bundle_shown(1);
std::atomic<int> bundle_built(0);
CRITICAL_SECTION sync_lock;
int sync_lock_ready;
HANDLE rescan_event;
std::atomic<int> rescan_quit;
int rescan_latefill;

void rescan_createlock(void)
{
    if (sync_lock_ready) return;
    InitializeCriticalSection(&sync_lock);
    sync_lock_ready = 1;
}

void rescan_deletelock(void)
{
    if (!sync_lock_ready) return;
    DeleteCriticalSection(&sync_lock);
    sync_lock_ready = 0;
}

/* Reads the next line of the snapshot list into snapshot_name. Returns 1 when a pass
   is to run on it; 0 when the read reached the end of the list (a last line without
   a line end is read, but no pass runs on it). */
static int snplist_next(void)
{
    wchar_t line[SNPLIST_LINE];
    if (!fgetws(line, SNPLIST_LINE, snplist_file)) return 0;
    size_t n = wcslen(line);
    while (n > 0 && (line[n - 1] == L'\n' || line[n - 1] == L'\r')) line[--n] = 0;
    wcsncpy(snapshot_name, line, OPT_TEXT - 1);
    snapshot_name[OPT_TEXT - 1] = 0;
    log_console("SNP: '%ws'\n", snapshot_name);
    return !feof(snplist_file);
}

/* Re-creates a set as a fresh spare: the option bits of this moment. */
static void set_renew(bundle_t *set)
{
    bundle_destroy(set);
    bundle_create(set);
}

unsigned __stdcall thread_rescan(void *param)
{
    bundle_t *sets = (bundle_t *)param;
    int windowless = (optflags & OPT_NOGUI) && !(optflags & OPT_AUTOINSTALL);
    for (;;) {
        int built = bundle_built, shown = bundle_shown;
        log_console("*** START *** %d,%d\n", shown, built);
        bundle_t *spare = &sets[built];
        bundle_fastinfo(spare);
        bundle_load(spare);

        int dropped = !(optflags & OPT_NOGUI) && WaitForSingleObject(rescan_event, 0) == WAIT_OBJECT_0;
        int taken = 1;
        if (!dropped) {
            /* Read once: the window may go away meanwhile. */
            HWND window = hMain;
            if (window) taken = SendMessageW(window, WM_BUNDLE_READY, (WPARAM)spare, (LPARAM)&sets[shown]) == BUNDLE_TAKEN;
            else {
                /* The window may come up meanwhile (the licence dialog closes) and
                   fill the same list: it takes the lock for that, so this does too. */
                EnterCriticalSection(&sync_lock);
                manager_fillcurrent(&spare->matcher);
                rescan_latefill = 1;
                HWND late = hMain;
                if (late && PostMessageW(late, WM_BUNDLE_FILLED, 0, 0)) rescan_latefill = 0;
                LeaveCriticalSection(&sync_lock);
            }
        }
        log_console("{2Sync\n");
        EnterCriticalSection(&sync_lock);
        /* A handler that switched the list without saying so took the set all the same. */
        if (!taken && manager_cur && manager_cur->matcher == &spare->matcher) taken = 1;
        log_console("*");
        bundle_finish(spare);
        if (dropped || !taken) {
            if (!dropped) log_error("ERROR in thread_rescan(): the main window did not take the scan set\n");
            log_console("*** CANCEL ***\n\n");
            set_renew(spare);
            if (dropped) SetEvent(rescan_event);
        } else {
            log_console("*** FINISH ***\n\n");
            bundle_shown = built;
            bundle_built = shown;
            set_renew(&sets[shown]);
        }
        log_console("}2Sync\n");
        LeaveCriticalSection(&sync_lock);

        int listing = snplist_file != NULL;
        if (!(windowless && listing)) WaitForSingleObject(rescan_event, INFINITE);
        if (listing && !snplist_next()) break;
        if (rescan_quit && !(windowless && listing)) break;
    }
    return 0;
}
