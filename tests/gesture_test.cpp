/* gesture_test.cpp: a left drag anywhere moves the main window; a press and release
   that stay within two pixels are a click; a drag is never a click and opens no menu;
   slow calls of a window procedure are logged. */
#include <gtest/gtest.h>

#include "guitest.h"

namespace {

class Gesture : public ::testing::Test {
protected:
    guienv_t env{gdevices(4)};
};

/* Press on an item, move by (dx, dy) in steps, release. */
void drag(HWND window, POINT at, int dx, int dy)
{
    mouse_to(window, at.x, at.y);
    input_mouse(MOUSEEVENTF_LEFTDOWN);
    pump(30);
    POINT p = at;
    ClientToScreen(window, &p);
    SetCursorPos(p.x + dx, p.y + dy);
    input_mouse(MOUSEEVENTF_MOVE);
    pump(50);
    input_mouse(MOUSEEVENTF_LEFTUP);
    pump(80);
}

TEST_F(Gesture, TwoPixelsAreAClickThreeMoveTheWindow)
{
    int item = first_driver();
    struct {
        int dx, dy;
        bool click;
    } rows[] = {{2, 2, true}, {-2, 0, true}, {3, 0, false}, {0, -3, false}};
    for (const auto &row : rows) {
        manager_cur->items[item].checked = 0;
        RECT before, after;
        GetWindowRect(hMain, &before);
        drag(hField, item_point(item), row.dx, row.dy);
        GetWindowRect(hMain, &after);
        EXPECT_EQ(manager_cur->items[item].checked, row.click ? 1 : 0) << row.dx << "," << row.dy;
        EXPECT_EQ(after.left - before.left, row.click ? 0 : row.dx) << row.dx << "," << row.dy;
        EXPECT_EQ(after.top - before.top, row.click ? 0 : row.dy) << row.dx << "," << row.dy;
        EXPECT_EQ(after.right - after.left, before.right - before.left) << "the size stays";
        EXPECT_EQ(drag_mode, DRAG_NONE);
        EXPECT_EQ(drag_startx, -1);
    }
}

/* Dragging the window by the restore-point box and releasing with the right button
   opens no restore-point menu (the menu would block this test's loop). */
TEST_F(Gesture, RightReleaseAfterADragIsNoClick)
{
    POINT box = panel_point(11, 2);
    drag_mode = DRAG_MOVING;
    SendMessageW(hMain, WM_RBUTTONUP, 0, MAKELPARAM(box.x, box.y));
    EXPECT_EQ(drag_mode, DRAG_NONE);
    EXPECT_EQ(click_pending, 0);
    EXPECT_NE(popup_id, SLOT_RESTORE);
}

TEST_F(Gesture, SlowCallsAreLogged)
{
    verbose |= LOG_VERBOSE_LAGCOUNTER;
    struct {
        DWORD ago;
        bool logged;
    } rows[] = {{0, false}, {20, false}, {25, true}, {(DWORD)-(1 << 20), false}};
    for (const auto &row : rows) {
        logcap_begin();
        gui_lagcheck(L"Main", GetTickCount() - row.ago, WM_PAINT);
        std::string log = logcap_end();
        EXPECT_EQ(log.find("GUI lag in Main[F]: ") != std::string::npos, row.logged) << row.ago << log;
    }
    verbose &= ~LOG_VERBOSE_LAGCOUNTER;
    logcap_begin();
    gui_lagcheck(L"List", GetTickCount() - 100, WM_PAINT);
    EXPECT_EQ(logcap_end(), "");
}

} // namespace
