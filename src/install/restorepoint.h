/* restorepoint.h: the system restore point made before an installation run, through
   SRSetRestorePointW of the system's "SrClient.dll". The install thread opens the
   library with sync_lock held, makes the call without it, and closes the library. */
#ifndef TOLVANE_RESTOREPOINT_H
#define TOLVANE_RESTOREPOINT_H

#include <windows.h>
#include <srrestoreptapi.h>

#define RESTOREPOINT_DESCRIPTION L"Installed drivers"

typedef BOOL (WINAPI *restorepoint_setfn_t)(RESTOREPOINTINFOW *info, STATEMGRSTATUS *status);

typedef struct restorepoint_t {
    HMODULE lib;                /* "SrClient.dll" of the system folder, or NULL */
    restorepoint_setfn_t set;   /* its "SRSetRestorePointW", or NULL */
} restorepoint_t;

/* The call made in place of the library's function when set: tests put their own here,
   since under Wine the real one always fails. Set before a run starts. */
extern restorepoint_setfn_t restorepoint_call;

/* Loads the library from the system folder only (a file of that name beside the
   program or in the working folder is never loaded) and looks up the function.
   Returns 1; 0 when either fails, with "ERROR in thread_install: Failed to create
   restore point %d\n" (the module handle) logged; rp->lib may then be loaded. */
int restorepoint_open(restorepoint_t *rp);
/* Makes the restore point: the beginning of a system change (100) of the type device
   driver installation (10), sequence number 0, RESTOREPOINT_DESCRIPTION. With
   OPT_DISABLEINSTALL it only waits 2000 ms and succeeds. Logs "rt rest point{ %d(%d)\n"
   with the result and the status record's error (0 without a call). Returns the call's
   result, non-zero on success; on failure also logs "ERROR in thread_install: Failed to
   create restore point\n". */
int restorepoint_set(restorepoint_t *rp);
/* Frees the library when it was loaded; rp is then as before restorepoint_open. */
void restorepoint_close(restorepoint_t *rp);

#endif
