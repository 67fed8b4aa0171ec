/* installthread.h: the install thread, one per installation or extraction request.
   It works through the checked drivers of the shown item list: asks the updater for
   the packs known only from their index and waits for them, makes a restore point when
   slot 11 is checked, extracts each driver's INF folder from its pack with the
   built-in archiver and, in an install job, installs it for its hardware ID; then it
   copies the system's device-installation log, removes what it extracted, sets the
   exit code and asks the main window for a rescan that keeps the item states. */
#ifndef TOLVANE_INSTALLTHREAD_H
#define TOLVANE_INSTALLTHREAD_H

#include <wchar.h>
#include <windows.h>

#include "core/settings.h"

/* Archiver runs of one item that end at once the same way (any result but 0 and 2):
   after these it counts as failed. A console break makes every later run of the
   process end like that. */
#define INSTALL_ARCHIVE_TRIES 3
/* Longest command line of one archiver run, terminator included. */
#define INSTALL_CMDLINE 4096

/* One request: what to do and where. */
typedef struct install_job_t {
    int kind;                   /* INSTALL_JOB_INSTALL or INSTALL_JOB_EXTRACT */
    wchar_t folder[OPT_TEXT];   /* the job folder: extractdir, or "Extract to..."'s
                                   "drivers" folder */
} install_job_t;

/* Pauses of the thread's waits, in ms; tests shorten them. */
typedef struct install_waits_t {
    int metadata_ms;            /* one of 100 looks for the update torrent's file list (100) */
    int pack_ms;                /* one of 61 looks for a missing pack's folder (1000) */
} install_waits_t;

/* The archiver run (main7z) and the opening of a folder in the shell's "explore"
   window; tests put their own in place of either. Set before a job starts. */
typedef int (*install_archivefn_t)(const wchar_t *command_line);
typedef void (*install_openfn_t)(const wchar_t *folder);
extern install_archivefn_t install_archive_call;
extern install_openfn_t install_open_call;
extern install_waits_t install_waits;

/* Starts a job of kind (INSTALL_JOB_*) over folder on a new thread and returns at
   once; install_state is INSTALL_RUNNING from here on, so a second request cannot
   start a second run. Returns 1; 0 (logged) while a run works (running or stopping),
   for a folder that is empty or too long, or when the thread cannot start. */
int install_thread_start(int kind, const wchar_t *folder);
/* The thread body over a malloc'd install_job_t, which it frees. Returns 0. */
unsigned __stdcall thread_install(void *job);
/* Waits until the last thread started has ended. */
void install_thread_wait(void);
/* Shut-down: asks a running job to stop and waits for its thread, so that the scan
   sets, the item lists and sync_lock outlive it. */
void install_thread_stop(void);

/* Deletes the INF files in the folder of inf_path whose names do not occur in
   inf_path (any case), logging each kept and deleted file. */
void install_delete_extra_infs(const wchar_t *inf_path);

#endif
