/* fieldwnd_test.cpp: the list window in the test process, driven by real input:
   scrolling by request, wheel and middle-button drag; clicks on items and on the
   fixed bars; the hint that each item, zone and key chooses. */
#include <gtest/gtest.h>

#include <algorithm>

#include "guitest.h"
#include "install/install.h"
#include "install/installthread.h"

namespace {

class FieldWnd : public ::testing::Test {
protected:
    guienv_t env{gdevices(30)};
    int page()
    {
        SCROLLINFO si;
        memset(&si, 0, sizeof si);
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        GetScrollInfo(hField, SB_VERT, &si);
        return (int)si.nPage;
    }
    int scroll_max()
    {
        SCROLLINFO si;
        memset(&si, 0, sizeof si);
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        GetScrollInfo(hField, SB_VERT, &si);
        return si.nMax - (int)si.nPage + 1;
    }
};

TEST_F(FieldWnd, ScrollRequests)
{
    ASSERT_GT(scroll_max(), 2 * FIELD_LINE) << "the list must be taller than its window";
    struct {
        int from, request, to;   /* -1: the end of the range */
    } rows[] = {
        {0, SB_LINEUP, 0},
        {0, SB_LINEDOWN, FIELD_LINE},
        {100, SB_LINEUP, 100 - FIELD_LINE},
        {0, SB_PAGEDOWN, -2},
        {-1, SB_PAGEDOWN, -1},
        {-1, SB_LINEDOWN, -1},
        {50, SB_THUMBPOSITION, 50},
    };
    for (const auto &row : rows) {
        int from = row.from < 0 ? scroll_max() : row.from;
        setscrollpos(from);
        scroll_target = 500;
        SendMessageW(hField, WM_VSCROLL, row.request, 0);
        /* -2: one page, or the end when the content is less than two pages high. */
        int expect = row.to == -1 ? scroll_max() : row.to == -2 ? std::min(page(), scroll_max()) : row.to;
        EXPECT_EQ(getscrollpos(), expect) << "from " << from << " request " << row.request;
        EXPECT_EQ(scroll_target, 0) << "a scroll request stops the scroll toward a target";
    }
}

/* The wheel over the main window scrolls the list one line per notch. */
TEST_F(FieldWnd, WheelScrollsByLines)
{
    setscrollpos(0);
    mouse_to(hField, 300, 100);
    input_mouse(MOUSEEVENTF_WHEEL, (DWORD)-WHEEL_DELTA);
    pump(100);
    EXPECT_EQ(getscrollpos(), FIELD_LINE);
    input_mouse(MOUSEEVENTF_WHEEL, WHEEL_DELTA);
    pump(100);
    EXPECT_EQ(getscrollpos(), 0);
}

/* A middle-button drag upward scrolls the content down by as many pixels; any
   release ends the drag. */
TEST_F(FieldWnd, MiddleDragScrollsWithTheMouse)
{
    setscrollpos(0);
    mouse_to(hField, 300, 200);
    input_mouse(MOUSEEVENTF_MIDDLEDOWN);
    pump(30);
    mouse_to(hField, 300, 140);
    EXPECT_EQ(getscrollpos(), 60);
    input_mouse(MOUSEEVENTF_MIDDLEUP);
    pump(30);
    EXPECT_EQ(drag_mode, DRAG_NONE);
    mouse_to(hField, 300, 100);
    EXPECT_EQ(getscrollpos(), 60) << "no drag after the release";
}

/* The archiver of the installation that a Shift+click starts: it extracts nothing. */
int archive_fails(const wchar_t *)
{
    return 7;
}

TEST_F(FieldWnd, ClicksCheckAndShiftClickInstalls)
{
    int item = first_driver();
    ASSERT_GE(item, 0);
    POINT p = item_point(item);
    click(hField, p.x, p.y);
    EXPECT_EQ(manager_cur->items[item].checked, 1);
    click(hField, p.x, p.y);
    EXPECT_EQ(manager_cur->items[item].checked, 0);
    /* During an installation a Shift+click only toggles, and only while allowed. */
    install_state = INSTALL_RUNNING;
    download_paused = 1;
    logcap_begin();
    click(hField, p.x, p.y, true);
    std::string log = logcap_end();
    EXPECT_EQ(manager_cur->items[item].checked, 1);
    EXPECT_EQ(log.find("Installing $"), std::string::npos) << log;
    install_state = INSTALL_IDLE;
    click(hField, p.x, p.y);
    EXPECT_EQ(manager_cur->items[item].checked, 0);
    /* While idle it starts the installation of the checked drivers. */
    install_archivefn_t archive = install_archive_call;
    install_archive_call = archive_fails;
    unsigned flags = optflags;
    optflags |= OPT_EXTRACTDIR;
    wcscpy(extractdir, (e2e_workdir(L"fieldwnd_install") + L"\\extract").c_str());
    logcap_begin();
    click(hField, p.x, p.y, true);
    EXPECT_NE(install_state, INSTALL_IDLE) << "the click started an installation";
    install_thread_wait();
    /* Its end posts window changes: they are made before the log is read. */
    pump(300);
    log = logcap_end();
    install_archive_call = archive;
    optflags = flags;
    char line[32];
    snprintf(line, sizeof line, "Installing $%04d", item);
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(install_state, INSTALL_FINISHED);
    install_state = INSTALL_IDLE;
}

/* The expand area of a device's first driver shows its alternatives. */
TEST_F(FieldWnd, ExpandAreaTogglesTheAlternatives)
{
    int item = first_driver();
    POINT p = item_point(item);
    int right = field_absx(theme_num(DRVITEM_OFSX)) + field_abswx(theme_num(DRVITEM_WX), field_absx(theme_num(DRVITEM_OFSX)));
    click(hField, right - 20, p.y);
    EXPECT_TRUE(manager_cur->items[item].shown & LISTITEM_EXPANDED);
    EXPECT_EQ(manager_cur->items[item].checked, 0);
}

/* The fixed bars: the snapshot bar returns to the running system, the progress bar
   stops a running installation. */
TEST_F(FieldWnd, FixedBarsAct)
{
    HANDLE event = CreateEventW(NULL, FALSE, FALSE, NULL);
    rescan_event = event;
    runmode = RUNMODE_SNAPSHOT;
    manager_cur->items[SLOT_SNAPSHOT].shown = 1;
    manager_cur->items[SLOT_INSTALL].shown = 1;
    manager_layout(manager_cur);
    pump_until(at_rest);
    POINT p = item_point(SLOT_SNAPSHOT);
    click(hField, p.x, p.y);
    EXPECT_EQ(runmode, RUNMODE_LIVE);
    EXPECT_TRUE(pump_until([&] { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }, 1000));
    install_state = INSTALL_RUNNING;
    p = item_point(SLOT_INSTALL);
    click(hField, p.x, p.y);
    EXPECT_EQ(install_state, INSTALL_STOPPING);
    click(hField, p.x, p.y);
    EXPECT_EQ(install_state, INSTALL_STOPPING) << "a stop already asked for stays";
    install_state = INSTALL_IDLE;
    rescan_event = NULL;
    CloseHandle(event);
}

/* What the hint shows for an item, by the keys held and expert mode. */
TEST_F(FieldWnd, HintsByItemAndKey)
{
    int item = first_driver();
    POINT body = item_point(item), restore = item_point(SLOT_RESTORE);
    int cb = field_absx(theme_num(DRVITEM_OFSX)) + theme_num(ITEM_CHECKBOX_OFS_X) + 5;
    struct {
        POINT at;
        int ctrl, space, expert;
        int kind, id;            /* id -2: the item itself */
    } rows[] = {
        {body, 0, 0, 0, HINTKIND_TEXT, STR_HINT_DRIVER},
        {body, 1, 0, 0, HINTKIND_COMPARE, -2},
        {body, 0, 1, 0, HINTKIND_ALTERNATIVES, -2},
        {body, 0, 0, 1, HINTKIND_COMPARE, -2},
        {{cb, body.y}, 0, 0, 0, HINTKIND_NONE, -1},
        {restore, 0, 0, 0, HINTKIND_TEXT, STR_RESTOREPOINT_H},
    };
    for (const auto &row : rows) {
        key_ctrl = row.ctrl;
        key_space = row.space;
        expertmode = row.expert;
        popup_kind = -1;
        mouse_to(hField, row.at.x, row.at.y);
        EXPECT_EQ(popup_kind, row.kind) << row.at.x << "," << row.at.y;
        EXPECT_EQ(popup_id, row.id == -2 ? item : row.id);
    }
    key_ctrl = key_space = expertmode = 0;
}

} // namespace
