/* restorepoint.cpp: the restore point before an installation run. */
#include "install/restorepoint.h"

#include <string.h>
#include <wchar.h>

#include "core/log.h"
#include "core/settings.h"

#define RESTOREPOINT_SIMULATE_MS 2000

restorepoint_setfn_t restorepoint_call;

int restorepoint_open(restorepoint_t *rp)
{
    rp->lib = NULL;
    rp->set = NULL;
    /* By its full path: a bare name would be looked for beside the program first,
       where a download or a stranger's stick may have put a file of that name. */
    wchar_t path[MAX_PATH + 32];
    UINT n = GetSystemDirectoryW(path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        wcscat(path, L"\\SrClient.dll");
        rp->lib = LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    if (rp->lib) rp->set = (restorepoint_setfn_t)(void *)GetProcAddress(rp->lib, "SRSetRestorePointW");
    if (!rp->set) {
        /* The line names the install thread, which reads it as its own. */
        log_error("ERROR in thread_install: Failed to create restore point %d\n", (int)(INT_PTR)rp->lib);
        return 0;
    }
    return 1;
}

int restorepoint_set(restorepoint_t *rp)
{
    RESTOREPOINTINFOW info;
    STATEMGRSTATUS status;
    memset(&info, 0, sizeof info);
    memset(&status, 0, sizeof status);
    info.dwEventType = BEGIN_SYSTEM_CHANGE;
    info.dwRestorePtType = DEVICE_DRIVER_INSTALL;
    info.llSequenceNumber = 0;
    wcscpy(info.szDescription, RESTOREPOINT_DESCRIPTION);
    int result;
    if (optflags & OPT_DISABLEINSTALL) {
        Sleep(RESTOREPOINT_SIMULATE_MS);
        result = 1;
    } else {
        restorepoint_setfn_t call = restorepoint_call ? restorepoint_call : rp->set;
        result = call ? call(&info, &status) : 0;
    }
    log_console("rt rest point{ %d(%d)\n", result, (int)status.nStatus);
    if (!result) log_error("ERROR in thread_install: Failed to create restore point\n");
    return result;
}

void restorepoint_close(restorepoint_t *rp)
{
    if (rp->lib) FreeLibrary(rp->lib);
    rp->lib = NULL;
    rp->set = NULL;
}
