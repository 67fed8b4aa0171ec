/* upddialog_screen.cpp: shows the Update dialog over a realistic offer (a new
   release, the index files and seven packs, some newer than the local ones, some
   missing, one needed by a device here), checks what this PC needs and one pack more,
   and writes the dialog as it stands on the screen into a BMP file for a person to
   look at (scripts/screens.sh runs it on a display of its own).
   Usage: upddialog_screen.exe <output folder> */
#include <windows.h>
#include <commctrl.h>
#include <process.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "core/resid.h"
#include "core/settings.h"
#include "draw/vault.h"
#include "drawtest.h"
#include "e2e.h"
#include "listtest.h"
#include "update/btsession.h"
#include "update/upddialog.h"
#include "update/updstatus.h"
#include "updtorrent.h"

static const int64_t MIB = 1024 * 1024;

static unsigned __stdcall dialog_thread(void *unused)
{
    (void)unused;
    upddialog_open(NULL);
    return 0;
}

/* Waits up to ms for the open dialog to be shown. */
static HWND dialog_wait(DWORD ms)
{
    DWORD until = GetTickCount() + ms;
    while ((int)(GetTickCount() - until) < 0) {
        HWND dlg = update_dialog_hwnd;
        if (dlg && IsWindowVisible(dlg)) return dlg;
        Sleep(20);
    }
    return NULL;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc < 2) {
        fwprintf(stderr, L"usage: upddialog_screen.exe <output folder>\n");
        return 2;
    }
    std::wstring out = argv[1];
    vaults_create();
    vault_loadfromres(&lang_vault, RES_LANG_ENGLISH);
    settings_reset();
    std::wstring work = e2e_workdir(L"upddialog_screen");
    SetCurrentDirectoryW(work.c_str());
    CreateDirectoryW(L"drivers", NULL);
    const wchar_t *locals[] = {L"drivers\\DP_Audio_Realtek_18.7z", L"drivers\\DP_LAN_Intel_14.7z",
                               L"drivers\\DP_WLAN_7.7z"};
    for (const wchar_t *l : locals) file_write(l, "an older pack");

    btsession_config_t config = {0, 1};
    if (!btsession_create(&config)) return 1;
    std::string torrent = torrent_make({
        {"VNX_Update/VNX_R171.exe", 12 * MIB + 4000},
        {"VNX_Update/tools/VNX/langs/Deutsch.txt", 60000},
        {"VNX_Update/indexes/VNX/DP_Audio_Realtek_20.bin", 9 * MIB},
        {"VNX_Update/indexes/VNX/DP_Touchpad_Synaptics_12.bin", 3 * MIB},
        {"VNX_Update/indexes/VNX/DP_Video_nVIDIA_17.bin", 22 * MIB},
        {"VNX_Update/drivers/DP_Audio_Realtek_20.7z", 421 * MIB},
        {"VNX_Update/drivers/DP_Bluetooth_5.7z", 41 * MIB},
        {"VNX_Update/drivers/DP_Chipset_Intel_11.7z", 63 * MIB},
        {"VNX_Update/drivers/DP_LAN_Intel_15.7z", 95 * MIB},
        {"VNX_Update/drivers/DP_Touchpad_Synaptics_12.7z", 57 * MIB},
        {"VNX_Update/drivers/DP_Video_nVIDIA_17.7z", 1234 * MIB},
        {"VNX_Update/drivers/DP_WLAN_8.7z", 182 * MIB},
    });
    if (torrent.empty() || !btsession_addtorrent(torrent.data(), (int)torrent.size(), 0, 0)) return 1;
    btsession_pause();
    update_status_t idle = {};
    idle.session_paused = 1;
    update_status_publish(&idle);

    /* A touchpad here whose driver is known only from an index. */
    tdev_t touchpad;
    tcand_t cand;
    cand.status = CAND_NEWER | CAND_BETTER;
    cand.pack = 1;
    touchpad.cands = {cand};
    touchpad.driver = false;
    listscene_t scene({touchpad}, {{L"drivers", L"unpacked.7z", PACK_INDEXED},
                                   {L"drivers", L"DP_Touchpad_Synaptics_12.7z", PACK_INDEXONLY}});
    tlist_t shown(&scene.matcher);
    manager_applyfilter(&shown.list, 0x4);
    manager_cur = &shown.list;

    HANDLE thread = (HANDLE)_beginthreadex(NULL, 0, dialog_thread, NULL, 0, NULL);
    HWND dlg = dialog_wait(10000);
    int rc = 1;
    if (dlg) {
        SendMessageW(GetDlgItem(dlg, IDC_UPD_THISPC), BM_CLICK, 0, 0);
        /* One pack more, as a click on its box does, and a selected row. */
        HWND lv = GetDlgItem(dlg, IDC_UPD_LIST);
        LVITEMW item = {};
        item.stateMask = LVIS_STATEIMAGEMASK;
        item.state = INDEXTOSTATEIMAGEMASK(2);
        SendMessageW(lv, LVM_SETITEMSTATE, 3, (LPARAM)&item);
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(lv, LVM_SETITEMSTATE, 5, (LPARAM)&item);
        SetForegroundWindow(dlg);
        RedrawWindow(dlg, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        Sleep(700);

        RECT r;
        GetWindowRect(dlg, &r);
        dib_t dib;
        if (dib_create(&dib, r.right - r.left, r.bottom - r.top, 0xFFFFFF)) {
            HDC screen = GetDC(NULL);
            BitBlt(dib.dc, 0, 0, dib.width, dib.height, screen, r.left, r.top, SRCCOPY);
            ReleaseDC(NULL, screen);
            std::wstring path = out + L"\\update_dialog.bmp";
            rc = dib_savebmp(&dib, path) ? 0 : 1;
            wprintf(L"%ls %ls\n", rc ? L"FAILED" : L"wrote", path.c_str());
            dib_free(&dib);
        }
        PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
    } else {
        fwprintf(stderr, L"the Update dialog did not open\n");
    }
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    manager_cur = &managers[0];
    btsession_destroy();
    SetCurrentDirectoryW(L"\\");
    tree_remove(work);
    return rc;
}
