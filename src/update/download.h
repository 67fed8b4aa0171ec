/* download.h: the download thread and the update check. One thread, thread_download,
   owns the BitTorrent session for the program's life while update checking is on: it
   sleeps until the first signal, starts the session (the torrent fetched from the
   update server, its offer published), then runs one download pass each time it is
   woken, moves the finished files into place and asks for a fresh rescan. */
#ifndef TOLVANE_DOWNLOAD_H
#define TOLVANE_DOWNLOAD_H

#include <stdint.h>
#include <windows.h>

#include <atomic>

#include "update/updstatus.h"  /* downloadmangar_event */

/* The window operations the updater needs; every entry may be NULL (no window: a
   "-nogui" run, the tests). The window code fills update_view on the GUI thread
   before it opens the licence dialog or the main window. */
typedef struct update_view_t {
    void (*taskbar)(int state, int value, int total); /* the main window's taskbar button:
                                   state 0 no progress, 2 normal; value of total */
    void (*popup_invalidate)(void); /* let a shown download popup repaint */
    void (*flash)(void);        /* flash the main window until it comes to the front */
    void (*close_main)(void);   /* post WM_CLOSE to the main window ("-autoclose") */
    void (*mute_watches)(int muted); /* mute or unmute every folder watch */
    void (*autoupdate_dialog)(void); /* "-autoupdate": run the Update dialog on this thread,
                                   owned by the main window; it checks all rows and accepts
                                   itself. NULL: the same choice is made without a dialog */
    int (*dialog_refill)(void); /* after a pass: refill an open Update dialog on its own
                                   thread; 1 when one is open, 0 when none */
} update_view_t;

#define TASKBAR_NOPROGRESS 0
#define TASKBAR_NORMAL 2

/* Process-wide values of the updater (0 or null at program start).
   downloadmangar_event and thandle_download: created by downloadthread_start on the
   GUI thread, closed by downloadthread_stop at shut-down.
   update_quitflag: set by downloadthread_stop; every wait of the thread stops on it.
   update_roundstopped: 1 while no download pass runs; written by the download thread
   at a pass's end and by update_download_resume (any thread); polled by the installer.
   update_torrentfinished: the torrent's finished flag of the last status refresh
   (download thread); cleared and set by update_download_resume.
   update_resumetick: GetTickCount of the last resume; 0 before the first. */
extern update_view_t update_view;
extern HANDLE thandle_download;
extern std::atomic<int> update_quitflag;
extern std::atomic<int> update_roundstopped;
extern std::atomic<int> update_torrentfinished;
extern std::atomic<uint32_t> update_resumetick;

/* Start and stop. */

/* Once per run: download_paused := 1, the event (manual reset, not signalled) and
   thread_download. Nothing when the event exists already. Logs a failure to create. */
void downloadthread_start(void);
/* Shut-down: quit flag, signal, wait for the thread, close both handles ("thandle_download",
   "downloadmangar_event"). Nothing when the thread was never started. */
void downloadthread_stop(void);

/* The thread and the session. */

unsigned __stdcall thread_download(void *unused);
/* Creates the session, adds the update torrent, publishes the offer; download thread. */
void update_session_start(void);
/* Destroys the session ("Closing torrent session...", "DONE\n"); nothing without one.
   At shut-down, after the thread has ended. */
void update_session_close(void);

/* Requests. */

/* 1 when the update torrent's file list is known. */
int update_torrent_hasmetadata(void);
/* Starts or continues a download pass of every file whose priority is not 0. Without
   a session or metadata only marks the round stopped, so a waiter goes on at once. */
void update_download_resume(void);
/* The installer's wait: returns when the download round has stopped (1) or when
   keep_waiting returns 0 (0), checking every 500 ms. */
int update_download_waitidle(int (*keep_waiting)(void));

/* The status block from the session, published whole (download thread). */
void update_status_refresh(void);

#endif
