/* mainwnd_test.cpp: the main window in the test process: a close while the install
   thread may still use the lists, dropped paths, device changes and the carry-over
   flag, the filter word of the panels, the pack-name cycle, the size limits, the
   autoinstall loop's end, and the panels driven by mouse. */
#include <gtest/gtest.h>

#include <shlobj.h>

#include <thread>

#include "core/sysutil.h"
#include "gui/carryover.h"
#include "guitest.h"
#include "scantest.h"
#include "state/snapshot.h"

namespace {

class MainWnd : public ::testing::Test {
protected:
    guienv_t env{gdevices(6)};
};

/* A stand-in for the install thread: it holds sync_lock and the running state until
   told to end, as the real one does from its start to its last use of the lists. */
struct fakeinstall_t {
    HANDLE hold = CreateEventW(NULL, TRUE, FALSE, NULL);
    HANDLE held = CreateEventW(NULL, TRUE, FALSE, NULL);
    std::thread thread;
    fakeinstall_t()
    {
        install_state = INSTALL_RUNNING;
        thread = std::thread([this] {
            EnterCriticalSection(&sync_lock);
            SetEvent(held);
            WaitForSingleObject(hold, INFINITE);
            /* As the thread's end: the state first, the lock last. */
            install_state = INSTALL_IDLE;
            Sleep(200);
            LeaveCriticalSection(&sync_lock);
        });
        WaitForSingleObject(held, INFINITE);
    }
    void finish()
    {
        SetEvent(hold);
        thread.join();
    }
    ~fakeinstall_t()
    {
        if (thread.joinable()) finish();
        CloseHandle(hold);
        CloseHandle(held);
    }
};

/* With "-autoclose" (the download thread's close, the end of an autoinstall loop, or
   the frame) a close during an installation asks the thread to stop and keeps the
   windows until it has ended: the shut-down after the window frees the lists. */
TEST_F(MainWnd, CloseDuringAnInstallationWaitsForTheThread)
{
    optflags |= OPT_AUTOCLOSE;
    fakeinstall_t installer;
    HWND main = hMain;
    PostMessageW(main, WM_CLOSE, 0, 0);
    pump(600);
    EXPECT_TRUE(IsWindow(main)) << "destroyed while the install thread still runs";
    EXPECT_EQ(install_state, INSTALL_STOPPING);
    EXPECT_EQ(close_pending, 1);
    installer.finish();
    EXPECT_TRUE(pump_until([&] { return !IsWindow(main); }, 3000));
    EXPECT_EQ(hMain, (HWND)NULL);
}

TEST_F(MainWnd, CloseWhenIdleDestroysAtOnce)
{
    HWND main = hMain;
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(pump_until([&] { return !IsWindow(main); }, 1000));
}

/* An HDROP as the shell makes it, of these paths. */
HDROP drop_of(const std::vector<std::wstring> &paths)
{
    size_t chars = 1;
    for (const auto &p : paths) chars += p.size() + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    DROPFILES *df = (DROPFILES *)GlobalLock(block);
    df->pFiles = sizeof(DROPFILES);
    df->fWide = TRUE;
    wchar_t *at = (wchar_t *)(df + 1);
    for (const auto &p : paths) {
        wcscpy(at, p.c_str());
        at += p.size() + 1;
    }
    GlobalUnlock(block);
    return (HDROP)block;
}

/* A dropped path is outside input: only an existing folder or a snapshot that loads
   changes what the next pass scans; anything else is ignored with a log line. */
TEST_F(MainWnd, DroppedPathsActOnlyOnFoldersAndSnapshotsThatLoad)
{
    std::wstring dir = e2e_workdir(L"mainwnd_drop");
    CreateDirectoryW((dir + L"\\packs").c_str(), NULL);
    machine_t m;
    m.devices.push_back(mdevice(L"Dropped device", {L"PCI\\VEN_1234&DEV_0001"}));
    ASSERT_TRUE(machine_save(m, dir + L"\\good.SNP"));
    file_write(dir + L"\\junk.snp", "VNW not a snapshot at all");
    file_write(dir + L"\\notes.txt", "text");
    struct {
        std::vector<std::wstring> paths;
        int runmode;                 /* after the drop */
        const wchar_t *drpext;       /* drpext_dir after the drop */
        bool rescan;                 /* a fresh rescan was asked for */
        const char *log;             /* in the log, "" for nothing */
    } rows[] = {
        {{dir + L"\\packs"}, RUNMODE_LIVE, L"packs", true, ""},
        {{dir + L"\\good.SNP"}, RUNMODE_SNAPSHOT, L"", true, ""},
        {{dir + L"\\missing.snp"}, RUNMODE_LIVE, L"", false, "not a snapshot that loads, ignored"},
        {{dir + L"\\junk.snp"}, RUNMODE_LIVE, L"", false, "not a snapshot that loads, ignored"},
        {{dir + L"\\notes.txt"}, RUNMODE_LIVE, L"", false, "neither a folder nor a snapshot, ignored"},
        {{dir + L"\\packs", dir + L"\\good.SNP"}, RUNMODE_LIVE, L"", false, "2 items dropped"},
    };
    for (const auto &row : rows) {
        runmode = RUNMODE_LIVE;
        drpext_dir[0] = 0;
        wcscpy(snapshot_name, L"untitled.snp");
        install_flags = INSTALL_CARRYOVER;
        logcap_begin();
        SendMessageW(hMain, WM_DROPFILES, (WPARAM)drop_of(row.paths), 0);
        pump(100);
        std::string log = logcap_end();
        std::string what = narrow(row.paths[0]);
        EXPECT_EQ(runmode, row.runmode) << what;
        std::wstring drpext = drpext_dir;
        EXPECT_EQ(drpext.empty(), row.drpext[0] == 0) << what;
        EXPECT_NE(drpext.find(row.drpext), std::wstring::npos) << what;
        const wchar_t *snapshot = row.runmode == RUNMODE_SNAPSHOT ? row.paths[0].c_str() : L"untitled.snp";
        EXPECT_STREQ(snapshot_name, snapshot) << what;
        /* A fresh rescan clears the carry-over flag. */
        EXPECT_EQ((install_flags & INSTALL_CARRYOVER) == 0, row.rescan) << what << "\n" << log;
        if (row.log[0]) {
            EXPECT_NE(log.find(row.log), std::string::npos) << what << "\n" << log;
        }
    }
}

/* The carry-over flag follows the second parameter read as a signed number; during
   an installation system device changes are not even logged. */
TEST_F(MainWnd, DeviceChangesAndTheCarryOverFlag)
{
    struct {
        int state;
        LPARAM lp;
        bool carry, logged;
    } rows[] = {
        {INSTALL_IDLE, 0, true, true},          {INSTALL_IDLE, RESCAN_CARRY, true, true},
        {INSTALL_IDLE, RESCAN_FRESH, false, true}, {INSTALL_IDLE, (LPARAM)0x80000000, true, true},
        {INSTALL_IDLE, 0x12345678, false, true}, {INSTALL_STOPPING, 0, true, true},
        {INSTALL_FINISHED, RESCAN_FRESH, false, true}, {INSTALL_RUNNING, 0, false, false},
    };
    HANDLE event = CreateEventW(NULL, FALSE, FALSE, NULL);
    rescan_event = event;
    for (const auto &row : rows) {
        install_state = row.state;
        install_flags = 0;
        ResetEvent(event);
        logcap_begin();
        SendMessageW(hMain, WM_DEVICECHANGE, 7, row.lp);
        std::string log = logcap_end();
        EXPECT_EQ((install_flags & INSTALL_CARRYOVER) != 0, row.carry) << std::hex << row.lp;
        EXPECT_EQ(WaitForSingleObject(event, 0) == WAIT_OBJECT_0, row.logged) << std::hex << row.lp;
        EXPECT_EQ(log.find("WM_DEVICECHANGE(7,") != std::string::npos, row.logged) << log;
    }
    install_state = INSTALL_IDLE;
    rescan_event = NULL;
    CloseHandle(event);
}

/* The filter word counts only the filter check boxes: the restore-point and restart
   boxes of the options panel never add a bit. */
TEST_F(MainWnd, FilterWordCountsOnlyTheFilterBoxes)
{
    panels_applyfilters(FILTER_NEWER | FILTER_OLD);
    panels[11].items[2].checked = 1;
    panels[11].items[3].checked = 1;
    SendMessageW(hMain, WM_COMMAND, 2, 0);
    EXPECT_EQ(filters, FILTER_NEWER | FILTER_OLD);
    panels_applyfilters(FILTER_ONE);
    SendMessageW(hMain, WM_COMMAND, 10, 0);
    EXPECT_EQ(filters, FILTER_ONE);
}

TEST_F(MainWnd, PackNamesCycleOnF8)
{
    struct {
        unsigned before, after;
    } rows[] = {
        {0, OPT_SHOWDRPNAMES1},
        {OPT_SHOWDRPNAMES1, OPT_SHOWDRPNAMES2},
        {OPT_SHOWDRPNAMES2, 0},
        {OPT_SHOWDRPNAMES1 | OPT_SHOWDRPNAMES2, OPT_SHOWDRPNAMES1 | OPT_SHOWDRPNAMES2},
    };
    for (const auto &row : rows) {
        optflags = (optflags & ~(OPT_SHOWDRPNAMES1 | OPT_SHOWDRPNAMES2)) | row.before;
        key_press(VK_F8);
        EXPECT_EQ(optflags & (OPT_SHOWDRPNAMES1 | OPT_SHOWDRPNAMES2), row.after) << row.before;
    }
}

/* Sizing keeps the theme's minimum by moving the dragged edges. */
TEST_F(MainWnd, SizingMovesTheDraggedEdges)
{
    int minx = theme_num(MAINWND_MINX), miny = theme_num(MAINWND_MINY);
    struct {
        WPARAM edge;
        RECT expect;
    } rows[] = {
        {WMSZ_TOPLEFT, {500 - minx, 400 - miny, 500, 400}},
        {WMSZ_BOTTOMRIGHT, {100, 100, 100 + minx, 100 + miny}},
        {WMSZ_TOP, {100, 400 - miny, 100 + minx, 400}},
        {WMSZ_LEFT, {500 - minx, 100, 500, 100 + miny}},
    };
    for (const auto &row : rows) {
        RECT r = {100, 100, 500, 400};
        if (row.edge == WMSZ_TOPLEFT || row.edge == WMSZ_LEFT) r.left = 450;
        if (row.edge == WMSZ_TOPLEFT || row.edge == WMSZ_TOP) r.top = 350;
        if (row.edge == WMSZ_BOTTOMRIGHT) r.right = 150, r.bottom = 150;
        if (row.edge == WMSZ_LEFT) r.bottom = 150;
        if (row.edge == WMSZ_TOP) r.right = 150;
        SendMessageW(hMain, WM_SIZING, row.edge, (LPARAM)&r);
        EXPECT_EQ(r.left, row.expect.left) << row.edge;
        EXPECT_EQ(r.top, row.expect.top) << row.edge;
        EXPECT_EQ(r.right, row.expect.right) << row.edge;
        EXPECT_EQ(r.bottom, row.expect.bottom) << row.edge;
    }
}

/* A theme larger than the work area: the window takes the work area less 20 pixels. */
TEST_F(MainWnd, WindowLargerThanTheWorkAreaFitsIt)
{
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    listenv_t::theme_set(L"MAINWND_WX = 5000\nMAINWND_WY = 4000\n");
    SetWindowPos(hMain, NULL, 0, 0, 5000, 4000, SWP_NOZORDER | SWP_NOACTIVATE);
    pump(50);
    RECT r;
    GetWindowRect(hMain, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right - r.left, work.right - 20);
    EXPECT_EQ(r.bottom - r.top, work.bottom - 20);
}

/* The autoinstall loop ends on a finished run that leaves nothing to install: the
   restart box runs the restart, otherwise the finish command when there is one. */
TEST_F(MainWnd, AutoinstallLoopEnds)
{
    struct {
        int reboot;
        const wchar_t *finish;
        int needreboot;
        const wchar_t *run;       /* the parameters of the system's cmd.exe, "" for no run
                                     ("%ls": the system's Shutdown.exe) */
    } rows[] = {
        {1, L"", 0, L" /c \"%ls\" -r -t 3"},
        {0, L"", 0, L""},
        {0, L"echo done", 0, L" /c echo done"},
        {0, L"echo done", 1, L" /c echo rb"},
    };
    listscene_t bare({});
    for (const auto &row : rows) {
        shell_calls().clear();
        panels[11].items[3].checked = row.reboot;
        wcscpy(finish_cmd, row.finish);
        wcscpy(finishrb_cmd, L"echo rb");
        install_needreboot = row.needreboot;
        optflags |= OPT_AUTOINSTALL;
        install_state = INSTALL_FINISHED;
        /* A pass that found no drivers: only the fixed slots. */
        mainwnd_handover(&bare.matcher);
        EXPECT_EQ(install_state, INSTALL_IDLE);
        EXPECT_FALSE(optflags & OPT_AUTOINSTALL);
        if (row.run[0]) {
            ASSERT_EQ(shell_calls().size(), 1u) << narrow(row.run);
            /* By full path: a "cmd.exe" in the working folder is never the one run. */
            wchar_t cmd[MAX_PATH], shutdown[MAX_PATH], run[MAX_PATH + 64];
            ASSERT_TRUE(sysprogram_path(L"cmd.exe", cmd, MAX_PATH));
            ASSERT_TRUE(sysprogram_path(L"Shutdown.exe", shutdown, MAX_PATH));
            swprintf(run, MAX_PATH + 64, row.run, shutdown);
            EXPECT_EQ(shell_calls()[0].program, std::wstring(cmd));
            EXPECT_EQ(shell_calls()[0].params, std::wstring(run));
            EXPECT_EQ(shell_calls()[0].show, SW_HIDE);
        } else {
            EXPECT_TRUE(shell_calls().empty());
        }
    }
    install_needreboot = 0;
    mainwnd_handover(&env.scene.matcher);
}

/* A click on the expert-mode box shows the expert panels; a filter box there then
   changes the filter word and the list. */
TEST_F(MainWnd, PanelClicksToggleExpertModeAndFilters)
{
    POINT expert = panel_point(2, 5);
    click(hMain, expert.x, expert.y);
    EXPECT_EQ(expertmode, 1);
    panels_applyfilters(filters);
    /* "Show invalid drivers", the third box of the special filters. */
    POINT invalid = panel_point(6, 3);
    int before = filters;
    click(hMain, invalid.x, invalid.y);
    pump(100);
    EXPECT_EQ(filters, before | FILTER_INVALID);
    click(hMain, expert.x, expert.y);
    EXPECT_EQ(expertmode, 0);
}

} // namespace
