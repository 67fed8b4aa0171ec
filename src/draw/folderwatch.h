/* folderwatch.h: watches of four folders ("langs" and "themes" under the data folder,
   the driver-pack folder, the current drive's root). A watch is one asynchronous
   change request whose completion routine runs on the thread that opened it, during
   its alertable waits (the GUI thread's message loop); it classifies and logs every
   change, passes those that count to its callback and issues the next request. */
#ifndef TOLVANE_FOLDERWATCH_H
#define TOLVANE_FOLDERWATCH_H

#include <windows.h>

#define WM_LANGS_CHANGED  (WM_APP + 2)  /* reload the language list and language */
#define WM_THEMES_CHANGED (WM_APP + 3)  /* reload the theme list and theme */

#define WATCH_BUFFER 32768      /* bytes of change records one completion can hold */
#define WATCH_PATH 4096         /* characters of a watched path, terminator included */
#define WATCH_FILTER (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE)
#define WATCH_SETTLE_MS 300     /* quiet time after the last change before a reload */
#define WATCH_MAX_ERRORS 16     /* failed completions in a row after which a watch stops */
#define WATCH_CLOSE_MS 2000     /* how long a close waits for its cancelled request */

/* Called with the changed name (relative to the watched folder; "" when the system
   lost the details and everything counts as changed), the system's change action
   (1 added, 2 removed, 3 modified, 4 and 5 renamed) and the watch's user value. */
typedef void (*folderwatch_callback_t)(const wchar_t *name, int action, void *user);

/* One watch, allocated zero-filled. */
typedef struct folderwatch_t {
    OVERLAPPED overlapped;      /* the pending request; its event is a manual-reset event */
    HANDLE folder;              /* opened for listing, overlapped, backup semantics */
    DWORD buffer[WATCH_BUFFER / sizeof(DWORD)]; /* change records of one completion */
    void *user;                 /* third argument of the callback (0) */
    DWORD filter;               /* FILE_NOTIFY_CHANGE_* bits of the request */
    int stop;                   /* set by the close: a completion issues no new request */
    wchar_t path[WATCH_PATH];   /* the watched folder */
    int subtree;                /* 1: the whole subtree */
    folderwatch_callback_t callback;
    int pending;                /* 1 from issuing a request until its completion routine runs */
    int stopped;                /* 1 when the watch ended by itself (folder gone, errors) */
    int errors;                 /* failed completions in a row */
} folderwatch_t;

/* Process-wide, GUI thread: the watches of the main window and of the root folder. */
extern folderwatch_t *lang_watch;
extern folderwatch_t *theme_watch;
extern folderwatch_t *rootdrive_watch;
/* Set by the updater while it moves downloaded files into place (on its own thread,
   read as a plain flag): no watch logs or calls back while it is not 0. */
extern volatile int folderwatch_muted;

/* Opens path (shorter than WATCH_PATH) and issues the first request. NULL when the
   folder cannot be opened or watched; the program goes on without that watch. */
folderwatch_t *folderwatch_open(const wchar_t *path, DWORD filter, int subtree, folderwatch_callback_t callback);
/* Issues the next request. Returns 1; 0 when the system refuses it. */
int folderwatch_rearm(folderwatch_t *watch);
/* The completion routine. */
void CALLBACK folderwatch_oncomplete(DWORD error, DWORD bytes, OVERLAPPED *overlapped);
/* Stops and frees a watch (nothing for NULL); waits alertably until its cancelled
   request has completed. */
void folderwatch_close(folderwatch_t *watch);

/* The watches and their callbacks. */

/* Opens "%s\langs" and "%s\themes" under data_dir (main window creation). */
void langthemes_watch(void);
void langthemes_unwatch(void);
/* Log "Change %ws\n" and, once the changes have settled, post WM_LANGS_CHANGED or
   WM_THEMES_CHANGED to hMain (when it exists). */
void on_langs_changed(const wchar_t *name, int action, void *user);
void on_themes_changed(const wchar_t *name, int action, void *user);
/* The driver-pack folder's callback: a change there causes nothing but its log line. */
void drpdir_onchange(const wchar_t *name, int action, void *user);
/* rootdrive_watch: the current drive's root, not its sub-folders, rootdrive_check. */
void rootdrive_watch_start(void);
void rootdrive_watch_stop(void);

#endif
