/* rescan_test.cpp: the rescan worker in the test process, over crafted snapshots: a
   pass without a window is completed and fills the current item list, a pass asked
   for again while it runs is dropped when a window may exist, the hand-over to a
   main window, and the lock that outlives a worker ended by its snapshot list. */
#include <gtest/gtest.h>

#include <process.h>
#include <windows.h>

#include <string>

#include "core/log.h"
#include "core/settings.h"
#include "e2e.h"
#include "gui/listview.h"
#include "gui/manager.h"
#include "matcher/bundle.h"
#include "matcher/rescan.h"
#include "scantest.h"

namespace {

bundle_t sets[2];

/* The worker's world as start-up leaves it, over the snapshot alpha.snp of a test
   folder with an empty driver folder. */
struct world_t {
    std::wstring dir;

    explicit world_t(const wchar_t *name, unsigned flags)
    {
        test_settings(0);
        dir = e2e_workdir(name);
        for (const wchar_t *sub : {L"\\drivers", L"\\idx", L"\\logs"}) CreateDirectoryW((dir + sub).c_str(), NULL);
        for (const char *dev : {"Alpha", "Beta"}) {
            machine_t m;
            m.devices = {mdevice(widen(dev), {L"L\\" + widen(dev)}), mdevice(L"Second", {L"L\\2"})};
            std::wstring file = dir + L"\\" + (dev[0] == 'A' ? L"alpha" : L"beta") + L".snp";
            EXPECT_TRUE(machine_save(m, file));
        }
        wcscpy(drp_dir, (dir + L"\\drivers").c_str());
        wcscpy(index_dir, (dir + L"\\idx").c_str());
        wcscpy(output_dir, (dir + L"\\idx").c_str());
        wcscpy(log_dir_expanded, (dir + L"\\logs").c_str());
        wcscpy(snapshot_name, (dir + L"\\alpha.snp").c_str());
        runmode = RUNMODE_SNAPSHOT;
        optflags |= flags | OPT_NOSTAMP;
        timestamp_make();
        bundle_shown = 1;
        bundle_built = 0;
        bundle_create(&sets[0]);
        bundle_create(&sets[1]);
        manager_create(&managers[0], &sets[1].matcher);
        manager_create(&managers[1], &sets[1].matcher);
        manager_cur = &managers[0];
        hMain = NULL;
        rescan_quit = 0;
        rescan_event = CreateEventW(NULL, FALSE, FALSE, NULL);
        rescan_createlock();
    }
    ~world_t()
    {
        CloseHandle(rescan_event);
        rescan_event = NULL;
        rescan_deletelock();
        bundle_destroy(&sets[0]);
        bundle_destroy(&sets[1]);
        manager_free(&managers[0]);
        manager_free(&managers[1]);
        manager_cur = &managers[0];
        hMain = NULL;
        settings_reset();
    }
    /* Starts the worker. */
    HANDLE start() { return (HANDLE)_beginthreadex(NULL, 0, thread_rescan, sets, 0, NULL); }
    /* Runs the worker to its end, which start-up's signal asks for; returns the log. */
    std::string run_to_end()
    {
        rescan_quit = 1;
        SetEvent(rescan_event);
        logcap_begin();
        HANDLE thr = start();
        EXPECT_EQ(WaitForSingleObject(thr, 60000), WAIT_OBJECT_0);
        CloseHandle(thr);
        return logcap_end();
    }
};

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

/* Without a window a pass is never dropped, even with the event already set: it is
   completed, fills the current list itself, swaps the roles and re-creates the set
   shown until then. */
TEST(Rescan, PassWithoutWindowIsCompleted)
{
    world_t w(L"rescan_nogui", OPT_NOGUI);
    std::string log = w.run_to_end();
    EXPECT_TRUE(has(log, "*** START *** 1,0\n")) << log;
    EXPECT_TRUE(has(log, "{2Sync\n*")) << log;
    EXPECT_TRUE(has(log, "*** FINISH ***\n\n}2Sync\n")) << log;
    EXPECT_FALSE(has(log, "CANCEL")) << log;
    EXPECT_EQ(bundle_shown, 0);
    EXPECT_EQ(bundle_built, 1);
    EXPECT_EQ(manager_cur->matcher, &sets[0].matcher);
    EXPECT_EQ(manager_cur->items_heap.count, SLOT_COUNT + 2);
    EXPECT_EQ(state_devicecount(&sets[0].state), 2);
    /* The next spare is fresh. */
    EXPECT_EQ(state_devicecount(&sets[1].state), 0);
    EXPECT_TRUE(file_exists(w.dir + L"\\logs\\state.snp"));
}

/* When a window may exist, a pass asked for again while it ran is dropped after its
   tail (reports, index files, snapshot): the roles stay, the built set is re-created
   and the next pass is asked for at once. */
TEST(Rescan, PassAskedForAgainIsDropped)
{
    world_t w(L"rescan_drop", 0);
    std::string log = w.run_to_end();
    EXPECT_TRUE(has(log, "*** START *** 1,0\n")) << log;
    EXPECT_TRUE(has(log, "*** CANCEL ***\n\n}2Sync\n")) << log;
    EXPECT_TRUE(has(log, "Saving state in '")) << log;
    EXPECT_FALSE(has(log, "FINISH")) << log;
    EXPECT_EQ(bundle_shown, 1);
    EXPECT_EQ(bundle_built, 0);
    EXPECT_EQ(manager_cur->matcher, &sets[1].matcher);
    EXPECT_EQ(state_devicecount(&sets[0].state), 0);
    EXPECT_TRUE(file_exists(w.dir + L"\\logs\\state.snp"));
}

namespace {

int handovers;
WPARAM handover_built;
LPARAM handover_shown;

LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_BUNDLE_READY) {
        handovers++;
        handover_built = wp;
        handover_shown = lp;
        /* A rescan request after the hand-over: completed, since it came too late. */
        rescan_quit = 1;
        SetEvent(rescan_event);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

} // namespace

/* With a main window the worker sends it the set just built and the set shown, waits
   for its handling and leaves the list to it. */
TEST(Rescan, HandOverToTheMainWindow)
{
    world_t w(L"rescan_window", 0);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = main_proc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"rescan_test_main";
    RegisterClassW(&wc);
    hMain = CreateWindowW(L"rescan_test_main", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, wc.hInstance, NULL);
    ASSERT_TRUE(hMain);
    handovers = 0;
    logcap_begin();
    HANDLE thr = w.start();
    for (;;) {
        DWORD r = MsgWaitForMultipleObjects(1, &thr, FALSE, 60000, QS_ALLINPUT);
        if (r != WAIT_OBJECT_0 + 1) break;
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    CloseHandle(thr);
    std::string log = logcap_end();
    DestroyWindow(hMain);
    UnregisterClassW(L"rescan_test_main", wc.hInstance);
    EXPECT_EQ(handovers, 1);
    EXPECT_EQ(handover_built, (WPARAM)&sets[0]);
    EXPECT_EQ(handover_shown, (LPARAM)&sets[1]);
    EXPECT_TRUE(has(log, "*** FINISH ***")) << log;
    /* The window's handler fills the list; the worker did not. */
    EXPECT_EQ(manager_cur->items_heap.count, SLOT_COUNT);
}

namespace {

/* What the window or the install thread does with the lock. */
unsigned __stdcall enter_lock(void *)
{
    EnterCriticalSection(&sync_lock);
    LeaveCriticalSection(&sync_lock);
    return 7;
}

} // namespace

/* A worker that ends early, at the end of its snapshot list, leaves the lock to the
   threads that still enter it (the window, the install thread). */
TEST(Rescan, LockOutlivesTheWorker)
{
    world_t w(L"rescan_lock", OPT_NOGUI);
    file_write(w.dir + L"\\list.txt", narrow(w.dir) + "\\beta.snp\n");
    snplist_file = _wfopen((w.dir + L"\\list.txt").c_str(), L"rt");
    ASSERT_TRUE(snplist_file);
    std::string log = w.run_to_end();
    EXPECT_EQ(count_of(log, "*** FINISH ***"), 2) << log;
    EXPECT_TRUE(has(log, "SNP: '" + narrow(w.dir) + "\\beta.snp'")) << log;
    EXPECT_EQ(sync_lock_ready, 1);
    HANDLE other = (HANDLE)_beginthreadex(NULL, 0, enter_lock, NULL, 0, NULL);
    ASSERT_EQ(WaitForSingleObject(other, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(other, &code);
    CloseHandle(other);
    EXPECT_EQ(code, 7u);
    rescan_deletelock();
    EXPECT_EQ(sync_lock_ready, 0);
}
