/* install.h: the installer's current job as every thread sees it: its state, the
   identity of the item it works on, the progress of that item, of the install-progress
   slot and of the taskbar button, and the archiver's progress hooks. The windows
   belong to the GUI thread: the installer asks for every change in them (redraws,
   layout, restore-point box, taskbar, flash) with one posted message, WM_INSTALL_VIEW,
   that the main window answers with install_view_apply. The thread itself is
   installthread.h. */
#ifndef TOLVANE_INSTALL_H
#define TOLVANE_INSTALL_H

#include <windows.h>

#include <atomic>

#include "core/settings.h"

struct manager_t;
struct listitem_t;

/* Installation states. */
#define INSTALL_IDLE     0      /* no installation or extraction job */
#define INSTALL_RUNNING  1      /* a job runs ("-install" too) */
#define INSTALL_STOPPING 2      /* a stop was requested; the job ends at its next check */
#define INSTALL_FINISHED 3      /* the last job completed */

/* Posted to the main window when the installer wants window changes; no parameters.
   Its procedure calls install_view_apply. */
#define WM_INSTALL_VIEW (WM_APP + 4)

/* The window changes (bits of a request), applied on the GUI thread in this order. */
#define INSTALLVIEW_RESTOREOFF  0x01  /* restorepoint_setcheck(0) */
#define INSTALLVIEW_UNCHECKALL  0x02  /* manager_uncheckall of the shown list */
#define INSTALLVIEW_CLOSERESULT 0x04  /* manager_closeresult of the shown list */
#define INSTALLVIEW_LAYOUT      0x08  /* manager_layout of the shown list (starts the timer) */
#define INSTALLVIEW_ANIMATE     0x10  /* start the animation timer without a new layout */
#define INSTALLVIEW_TASKBAR     0x20  /* taskbar_setprogress with install_taskbar_* */
#define INSTALLVIEW_FLASH       0x40  /* flash the main window until it comes to the front */
#define INSTALLVIEW_REDRAW      0x80  /* invalidate the list window */
#define INSTALLVIEW_REPAINT     0x100 /* invalidate the main window */
#define INSTALLVIEW_RESCAN      0x200 /* post WM_DEVICECHANGE (7, RESCAN_CARRY) to the main
                                         window: a rescan that keeps the item states */

/* The driver an item shows, as the carry-over tells items apart: the same pack file,
   hardware-ID entry and device. Texts are cut to OPT_TEXT characters. */
typedef struct install_itemkey_t {
    wchar_t packdir[OPT_TEXT];  /* the candidate's pack folder */
    wchar_t packname[OPT_TEXT]; /* its pack file name */
    wchar_t instance[OPT_TEXT]; /* the device's instance ID */
    int hwid_index;             /* the hardware-ID entry in the pack */
} install_itemkey_t;

/* The state of the current job: set by install_thread_start (to running), by the
   install thread (at its end) and by "-install"; a stop is requested by the window;
   read by every thread. */
extern std::atomic<int> install_state;
/* A driver of this process asked for a restart; set by the thread that installs,
   never cleared. */
extern int install_needreboot;

/* The archiver's completed and total values of the current archiver run, in the
   archiver's own unit (bytes to unpack). Written by the archiver's hooks on the
   thread that runs the archiver, read by any thread; each is read and written whole
   (a plain 64-bit access is two on this 32-bit target). */
extern std::atomic<unsigned long long> extract_bytesdone;
extern std::atomic<unsigned long long> extract_bytestotal;

/* The taskbar button's progress last asked for (TASKBAR_* state, value of 1000),
   applied by install_view_apply. */
extern std::atomic<int> install_taskbar_state;
extern std::atomic<int> install_taskbar_value;

/* The item being worked on. install_curitem (gui/listview.h) is its index in the shown
   list; the carry-over moves it when the list is rebuilt, but an item that is gone
   from the new list leaves it pointing at another item or past the end. */

/* install_curitem := index and the key of that item (the install thread, under
   sync_lock). Nothing but the index for a fixed slot. */
void install_setcurrent(struct manager_t *list, int index);
/* The item of list at install_curitem when it is a driver item showing the driver of
   the key; NULL when the index is a fixed slot, past the end, or names another item.
   Under sync_lock. */
struct listitem_t *install_current(struct manager_t *list);

/* Progress. */

/* True for the statuses whose items show a per-mille bar: extracting, installing,
   installing (slot 10), extracting (slot 10) and creating a restore point. */
int install_status_haspercent(int status);
/* The current item's per mille from the archiver's two values: 900 for the whole
   extraction of a checked item of an install job (installing is the rest), else 1000;
   0 while the total is 0 or its status has no bar. Nothing for a fixed slot. */
void install_progress_item(void);
/* Slot 10 of list from the driver items: value1 the items finished, value2 the items
   of the run, per mille their share plus the current item's part; the taskbar button
   follows while a run works. Slot 10's per mille is 0 while idle. */
void install_progress_overall(struct manager_t *list);
/* Both of the above, for the list painter's progress hook. */
void install_progress_paint(struct manager_t *list);

/* The archiver's total hook: extract_bytesdone = 0, extract_bytestotal = total. */
void extract_progress_total(unsigned long long total);
/* The archiver's progress hook: S_OK to go on, E_ABORT to stop the archiver's run
   (it then ends with 255) when a stop was requested or the current item is no longer
   checked or no longer in the list. Without a job (the one-shot "-7z" run) it only
   returns S_OK. Takes sync_lock for the item list. */
HRESULT extract_progress_done(unsigned long long done);

/* Window changes. */

/* Asks for the changes of bits (INSTALLVIEW_*): one WM_INSTALL_VIEW is posted to the
   main window unless one is on its way already. Without a main window the bits wait
   and nothing is posted. Any thread. */
void install_view_request(unsigned bits);
/* Asks for the taskbar button's state and value (of 1000); a repeat of the last value
   asks for nothing. */
void install_view_taskbar(int state, int value);
/* The GUI thread's answer to WM_INSTALL_VIEW: makes every change asked for since the
   last call, on the shown list. */
void install_view_apply(void);
/* The changes asked for and not yet made (tests). */
unsigned install_view_pending(void);

#endif
