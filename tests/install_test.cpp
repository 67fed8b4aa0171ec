/* install_test.cpp: the installer's job state over item lists built in memory: which
   statuses show a bar, the archiver's progress hook (its answer and the item's per
   mille), the progress of slot 10 and of the taskbar button, the item that the run
   works on after a rebuild, and the window changes gathered into one posted message. */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "draw/uistate.h"
#include "install/install.h"
#include "install/taskbar.h"
#include "listtest.h"
#include "matcher/rescan.h"

namespace {

std::vector<tdev_t> three_devices()
{
    std::vector<tdev_t> devs(3);
    for (size_t k = 0; k < devs.size(); k++) {
        devs[k].desc = L"Device " + std::to_wstring(k);
        devs[k].cands = {tcand_t{CAND_NEWER, VALIDITY_CONFIRMED, (int)k % 2 + 1, (int)k}};
    }
    return devs;
}

class Install : public ::testing::Test {
protected:
    listenv_t env;
    listscene_t scene{three_devices()};
    manager_t *list = &managers[0];

    void SetUp() override
    {
        rescan_createlock();
        manager_create(list, &scene.matcher);
        manager_rebuild(list);
        manager_cur = list;
        install_state = INSTALL_RUNNING;
        install_flags = INSTALL_JOB_INSTALL;
        runmode = RUNMODE_LIVE;
        extract_bytesdone = 0;
        extract_bytestotal = 0;
        hMain = NULL;
        install_view_apply();
    }
    void TearDown() override
    {
        install_view_apply();
        install_setcurrent(list, 0);
        manager_free(list);
        install_state = INSTALL_IDLE;
        install_flags = 0;
        runmode = RUNMODE_LIVE;
    }
    /* The driver item of device d. */
    int item_of(int d)
    {
        for (int i = SLOT_COUNT; i < list->items_heap.count; i++)
            if (list->items[i].devresult == &scene.matcher.devresults[d] && list->items[i].kind != LISTITEM_PACKHEADER)
                return i;
        return -1;
    }
};

/* Exactly extracting, installing (item and slot 10), extracting (slot 10) and creating
   a restore point show a bar. */
TEST_F(Install, StatusesWithABar)
{
    const int with_bar[] = {STR_INST_EXTRACT, STR_INST_INSTALL, STR_INST_INSTALLING, STR_EXTR_EXTRACTING,
                            STR_REST_CREATING};
    EXPECT_EQ(STR_INST_EXTRACT, 169);
    EXPECT_EQ(STR_REST_CREATING, 189);
    for (int status = 0; status < 300; status++) {
        bool expected = false;
        for (int s : with_bar) expected = expected || s == status;
        EXPECT_EQ(install_status_haspercent(status) != 0, expected) << status;
    }
}

/* The archiver's progress hook: its answer, the item's per mille, the counter. */
TEST_F(Install, ProgressHook)
{
    enum { CUR_ITEM, CUR_OTHER, CUR_PAST_END };
    struct {
        const char *name;
        int state;
        int mode;
        int job;
        int checked;
        int status;
        int current;
        unsigned long long total, done;
        HRESULT answer;
        int permille;           /* -1: left as it was */
    } rows[] = {
        {"-7z run", INSTALL_IDLE, RUNMODE_STOP, INSTALL_JOB_INSTALL, 1, STR_INST_EXTRACT, CUR_ITEM, 1000, 500, S_OK, -1},
        {"no job", INSTALL_IDLE, RUNMODE_LIVE, INSTALL_JOB_INSTALL, 1, STR_INST_EXTRACT, CUR_ITEM, 1000, 500, S_OK, -1},
        {"stop requested", INSTALL_STOPPING, RUNMODE_LIVE, INSTALL_JOB_INSTALL, 1, STR_INST_EXTRACT, CUR_ITEM, 1000,
         500, E_ABORT, -1},
        {"install job", INSTALL_RUNNING, RUNMODE_LIVE, INSTALL_JOB_INSTALL, 1, STR_INST_EXTRACT, CUR_ITEM, 1000, 500,
         S_OK, 450},
        {"extract job", INSTALL_RUNNING, RUNMODE_LIVE, INSTALL_JOB_EXTRACT, 1, STR_EXTR_EXTRACTING, CUR_ITEM, 1000,
         500, S_OK, 500},
        {"total 0", INSTALL_RUNNING, RUNMODE_LIVE, INSTALL_JOB_INSTALL, 1, STR_INST_EXTRACT, CUR_ITEM, 0, 500, S_OK, 0},
        {"no bar", INSTALL_RUNNING, RUNMODE_LIVE, INSTALL_JOB_INSTALL, 1, STR_INST_OK, CUR_ITEM, 1000, 500, S_OK, 0},
        {"beyond the total", INSTALL_RUNNING, RUNMODE_LIVE, INSTALL_JOB_INSTALL, 1, STR_INST_EXTRACT, CUR_ITEM, 1000,
         5000, S_OK, 900},
        {"unchecked", INSTALL_RUNNING, RUNMODE_LIVE, INSTALL_JOB_INSTALL, 0, STR_INST_STOPPING, CUR_ITEM, 1000, 500,
         E_ABORT, -1},
        /* a rebuilt list left install_curitem on another driver, or past its end */
        {"another item", INSTALL_RUNNING, RUNMODE_LIVE, INSTALL_JOB_INSTALL, 1, STR_INST_EXTRACT, CUR_OTHER, 1000, 500,
         E_ABORT, -1},
        {"past the end", INSTALL_RUNNING, RUNMODE_LIVE, INSTALL_JOB_INSTALL, 1, STR_INST_EXTRACT, CUR_PAST_END, 1000,
         500, E_ABORT, -1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        int i = item_of(0), other = item_of(1);
        install_state = INSTALL_RUNNING;
        install_setcurrent(list, i);
        if (r.current == CUR_OTHER) install_curitem = other;
        if (r.current == CUR_PAST_END) install_curitem = list->items_heap.count;
        for (int k : {i, other}) {
            list->items[k].checked = r.checked;
            list->items[k].status = r.status;
            list->items[k].permille = 77;
        }
        install_state = r.state;
        runmode = r.mode;
        install_flags = r.job;
        extract_progress_total(r.total);
        EXPECT_EQ(extract_bytesdone.load(), 0u);
        EXPECT_EQ(extract_progress_done(r.done), r.answer);
        EXPECT_EQ(list->items[i].permille, r.permille < 0 ? 77 : r.permille);
        EXPECT_EQ(list->items[other].permille, 77);
        if (r.answer == S_OK && r.permille >= 0) {
            EXPECT_EQ(extract_bytesdone.load(), r.done);
        }
        runmode = RUNMODE_LIVE;
    }
}

/* Slot 10 counts the drivers of the run and the finished ones, with the current item's
   share; the taskbar button follows while the run works; idle, slot 10 shows nothing. */
TEST_F(Install, OverallProgress)
{
    int a = item_of(0), b = item_of(1), c = item_of(2);
    list->items[a].checked = 1;         /* current, 600 per mille */
    list->items[a].status = STR_INST_EXTRACT;
    list->items[a].permille = 600;
    list->items[b].checked = 1;         /* still to come */
    list->items[c].status = STR_INST_OK;/* finished, from this run or an earlier one */
    install_setcurrent(list, a);
    install_progress_overall(list);
    listitem_t &slot = list->items[SLOT_INSTALL];
    EXPECT_EQ(slot.value1, 1);
    EXPECT_EQ(slot.value2, 3);
    EXPECT_EQ(slot.permille, 600 / 3 + 1000 / 3);
    EXPECT_TRUE(install_view_pending() & INSTALLVIEW_TASKBAR);
    EXPECT_EQ(install_taskbar_state.load(), TASKBAR_NORMAL);
    EXPECT_EQ(install_taskbar_value.load(), 200 + 333);

    /* The current item unchecked: its share no longer counts. */
    list->items[a].checked = 0;
    list->items[a].status = 0;
    install_progress_overall(list);
    EXPECT_EQ(slot.value2, 2);
    EXPECT_EQ(slot.permille, 500);

    install_state = INSTALL_IDLE;
    install_progress_overall(list);
    EXPECT_EQ(slot.permille, 0);
}

/* The painter's recomputation of the current item: 900 of the whole for an item of
   an install job that is still to be installed, else 1000; nothing on a fixed slot. */
TEST_F(Install, ItemProgressOnPaint)
{
    int a = item_of(0);
    list->items[a].status = STR_INST_EXTRACT;
    list->items[a].checked = 1;
    install_setcurrent(list, a);
    extract_bytestotal = 200;
    extract_bytesdone = 100;
    install_progress_item();
    EXPECT_EQ(list->items[a].permille, 450);
    list->items[a].checked = 0;
    install_progress_item();
    EXPECT_EQ(list->items[a].permille, 500);
    list->items[SLOT_RESTORE].permille = 500;
    install_setcurrent(list, SLOT_RESTORE);
    install_progress_item();
    EXPECT_EQ(list->items[SLOT_RESTORE].permille, 500);
}

/* The current item is known by its driver and device: a rebuilt list in which the
   index names another item gives none. */
TEST_F(Install, CurrentItemAfterARebuild)
{
    int a = item_of(0), b = item_of(1);
    install_setcurrent(list, a);
    EXPECT_EQ(install_current(list), &list->items[a]);
    install_curitem = b;
    EXPECT_EQ(install_current(list), nullptr);
    install_curitem = a - 1;            /* its pack header */
    EXPECT_EQ(install_current(list), nullptr);
    install_curitem = list->items_heap.count;
    EXPECT_EQ(install_current(list), nullptr);
    install_setcurrent(list, SLOT_RESTORE);
    EXPECT_EQ(install_curitem, SLOT_RESTORE);
    EXPECT_EQ(install_current(list), nullptr);
}

LRESULT CALLBACK quiet_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    return DefWindowProcW(w, msg, wp, lp);
}

/* Requests made one after another travel in one message, and a request after its
   answer posts again; without a main window nothing is posted. */
TEST_F(Install, ViewRequestsShareOneMessage)
{
    install_view_request(INSTALLVIEW_REDRAW);
    EXPECT_EQ(install_view_pending(), (unsigned)INSTALLVIEW_REDRAW);
    install_view_apply();
    EXPECT_EQ(fakeview_t::redraws, 1);

    WNDCLASSW wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = quiet_proc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"install_test_main";
    RegisterClassW(&wc);
    HWND w = CreateWindowW(L"install_test_main", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, wc.hInstance, NULL);
    ASSERT_TRUE(w);
    hMain = w;
    for (int k = 0; k < 50; k++) install_view_request(INSTALLVIEW_REDRAW | INSTALLVIEW_REPAINT);
    install_view_taskbar(TASKBAR_NORMAL, 10);
    auto posted = [w] {
        int n = 0;
        MSG m;
        while (PeekMessageW(&m, w, WM_INSTALL_VIEW, WM_INSTALL_VIEW, PM_REMOVE)) n++;
        return n;
    };
    EXPECT_EQ(posted(), 1);
    install_view_apply();
    EXPECT_EQ(fakeview_t::redraws, 2);
    EXPECT_EQ(fakeview_t::repaints, 1);
    install_view_request(INSTALLVIEW_LAYOUT);
    EXPECT_EQ(posted(), 1);
    install_view_apply();
    EXPECT_EQ(fakeview_t::timers, 1) << "the layout starts the animation";
    hMain = NULL;
    DestroyWindow(w);
    UnregisterClassW(L"install_test_main", wc.hInstance);
}

}  // namespace
