/* dialogs.cpp: the snapshot, "Extract to" and driver-folder dialogs. */
#include "gui/dialogs.h"

#include <string.h>
#include <windows.h>

#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include "core/log.h"
#include "core/settings.h"
#include "draw/uistate.h"
#include "draw/vault.h"
#include "gui/listview.h"
#include "gui/mainwnd.h"
#include "install/install.h"
#include "install/installthread.h"

void dialog_opensnapshot(void)
{
    OPENFILENAMEW ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hMain;
    /* The language text holds its parts separated by NULs. */
    ofn.lpstrFilter = lang_text(STR_OPENSNAPSHOT);
    ofn.lpstrFile = snapshot_name;
    ofn.nMaxFile = OPT_TEXT;
    ofn.lpstrDefExt = L"snp";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (!GetOpenFileNameW(&ofn)) return;
    runmode = RUNMODE_SNAPSHOT;
    PostMessageW(hMain, WM_DEVICECHANGE, 7, RESCAN_FRESH);
}

int dialog_folder(wchar_t *path)
{
    BROWSEINFOW bi;
    memset(&bi, 0, sizeof bi);
    bi.hwndOwner = hMain;
    bi.lpszTitle = lang_text(STR_EXTRACTFOLDER);
    bi.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
    LPITEMIDLIST chosen = SHBrowseForFolderW(&bi);
    if (!chosen) return 0;
    int ok = SHGetPathFromIDListW(chosen, path) != 0;
    CoTaskMemFree(chosen);
    return ok && path[0];
}

void extractto(void)
{
    if (install_state != INSTALL_IDLE) return;
    wchar_t folder[MAX_PATH];
    if (!dialog_folder(folder)) return;
    wchar_t target[MAX_PATH + 16], drivers[MAX_PATH + 16];
    wformat(target, MAX_PATH + 16, L"%s\\drv.exe", folder);
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 1 || !CopyFileW(argv[0], target, FALSE))
        log_error("ERROR in extractto(): failed CopyFile(%ws,%ws)\n", argv && argc > 0 ? argv[0] : L"", target);
    if (argv) LocalFree(argv);
    wformat(drivers, MAX_PATH + 16, L"%s\\drivers", folder);
    install_thread_start(INSTALL_JOB_EXTRACT, drivers);
}

void dialog_selectdrpdir(void)
{
    wchar_t folder[MAX_PATH];
    if (!dialog_folder(folder)) return;
    wcsncpy(drpext_dir, folder, OPT_TEXT - 1);
    drpext_dir[OPT_TEXT - 1] = 0;
    PostMessageW(hMain, WM_DEVICECHANGE, 7, RESCAN_FRESH);
}
