/* layout_test.cpp: item targets from the theme's spacing, moves over a fake clock
   (halfway, arrival, a tick seconds late, a clock read before the layout), a list of
   10,000 items and a hostile theme in 16.16 positions, smooth scrolling with its
   targets out of reach, and when the animation timer may stop. */
#include <gtest/gtest.h>

#include <limits.h>

#include <string>
#include <vector>

#include "e2e.h"
#include "listtest.h"

namespace {

tdev_t drivers(int n, bool bare = false)
{
    tdev_t t;
    t.driver = false;
    if (bare) t.devres = DEVRES_MISSING;
    for (int i = 0; i < n; i++) {
        tcand_t c;
        c.status = CAND_NEWER | CAND_BETTER;
        t.cands.push_back(c);
    }
    return t;
}

class Layout : public ::testing::Test {
protected:
    listenv_t env;
};

/* The first visible item stands one step below DRVITEM_OFSY; items of one device are
   DIST_Y1 apart, devices DIST_Y0; two devices without drivers in a row are packed
   closely; a hidden item takes the y of the visible item before it. */
TEST_F(Layout, TargetsFromTheSpacing)
{
    listscene_t s({drivers(2), drivers(0, true), drivers(0, true), drivers(1)});
    tlist_t t(&s.matcher);
    manager_applyfilter(&t.list, 0x84);
    /* In display order the two bare devices come last (the exchange sort puts the
       second device with drivers before them): 12 H, 13 D, 14 H, 15 A | 16 H, 17 D |
       18 bare | 19 bare; slot 11 shown. */
    ASSERT_EQ(t.shown(), "01010111");
    manager_layout(&t.list);
    struct {
        int index, y;
    } rows[] = {
        {0, T_OFSY},
        {SLOT_RESTORE, T_OFSY + T_DIST0},
        {12, T_OFSY + T_DIST0},
        {13, T_OFSY + 2 * T_DIST0},
        {15, T_OFSY + 2 * T_DIST0 + T_DIST1},
        {16, T_OFSY + 2 * T_DIST0 + T_DIST1},
        {17, T_OFSY + 3 * T_DIST0 + T_DIST1},
        {18, T_OFSY + 4 * T_DIST0 + T_DIST1},
        {19, T_OFSY + 4 * T_DIST0 + 2 * T_DIST1},
    };
    for (const auto &r : rows) EXPECT_EQ(t[r.index].target, r.y * 65536) << r.index;
    EXPECT_EQ(fakeview_t::timers, 1);
    EXPECT_EQ(t.list.layout_tick, (int32_t)fakeview_t::now);
}

/* A new list slides in from above the top within 500 ms; a late tick lands on the
   target, never past it; a clock read before the layout moves nothing backwards. */
TEST_F(Layout, MovesOverTime)
{
    listscene_t s({drivers(1)});
    tlist_t t(&s.matcher);
    manager_applyfilter(&t.list, 0x4);
    manager_layout(&t.list);
    listitem_t &item = t[13];
    const int from = -T_DIST0 * 65536, to = (T_OFSY + 2 * T_DIST0) * 65536;
    ASSERT_EQ(item.pos, from);
    ASSERT_EQ(item.target, to);
    EXPECT_EQ(item.speed, (to - from) / 500);
    DWORD start = fakeview_t::now;
    struct {
        const char *name;
        DWORD at;
        int pos;                /* 0x7fffffff: the target */
        int moving;
    } rows[] = {
        {"clock behind the layout", start - 5, from, 1},
        {"at the start", start, from, 1},
        {"halfway", start + 250, from + 250 * ((to - from) / 500), 1},
        {"late tick", start + 5000, INT_MAX, 1},
        {"at rest", start + 5016, INT_MAX, 0},
    };
    for (const auto &r : rows) {
        fakeview_t::now = r.at;
        EXPECT_EQ(manager_animstep(&t.list), r.moving) << r.name;
        EXPECT_EQ(item.pos, r.pos == INT_MAX ? to : r.pos) << r.name;
    }
}

/* A move of less than one unit a millisecond arrives at the next step, in both
   directions. */
TEST_F(Layout, ShortMovesSnap)
{
    listitem_t *items = new listitem_t[1]();
    struct {
        int pos;
        long long y;
    } rows[] = {{100 * 65536 - 300, 100}, {100 * 65536 + 300, 100}};
    for (const auto &r : rows) {
        listitem_t &item = items[0];
        item.pos = r.pos;
        listitem_moveto(&item, r.y);
        EXPECT_EQ(item.target, (int)(r.y * 65536));
        EXPECT_NE(item.speed, 0);
        manager_t list = {};
        list.items = &item;
        list.items_heap.count = 1;
        list.layout_tick = (int32_t)fakeview_t::now;
        fakeview_t::now += 16;
        EXPECT_EQ(manager_animstep(&list), 1);
        EXPECT_EQ(item.pos, item.target) << r.pos;
    }
    delete[] items;
}

/* 10,000 items: positions beyond what 16.16 holds stay at the bottom, targets never
   wrap, and a move that covers the whole range still arrives seconds later. */
TEST_F(Layout, TenThousandItems)
{
    std::vector<tdev_t> devices;
    for (int i = 0; i < 2500; i++) devices.push_back(drivers(2));
    listscene_t s(devices);
    tlist_t t(&s.matcher);
    ASSERT_EQ(t.count(), SLOT_COUNT + 10000);
    manager_applyfilter(&t.list, 0x4);
    manager_layout(&t.list);
    int last = INT_MIN;
    for (int i = 0; i < t.count(); i++) {
        ASSERT_GE(t[i].target, last) << i;
        last = t[i].target;
        ASSERT_EQ(t[i].target >= t[i].pos, t[i].speed >= 0 || t[i].target == t[i].pos) << i;
    }
    EXPECT_EQ(t[t.count() - 1].target, 32767 * 65536);
    fakeview_t::now += 3000;
    EXPECT_EQ(manager_animstep(&t.list), 1);
    for (int i = 0; i < t.count(); i++) ASSERT_EQ(t[i].pos, t[i].target) << i;
    EXPECT_EQ(manager_animstep(&t.list), 0);

    /* From the bottom back to the top: the widest move there is. */
    t[t.count() - 1].pos = 32767 * 65536;
    listitem_moveto(&t[t.count() - 1], -32768);
    EXPECT_LT(t[t.count() - 1].speed, 0);
    t.list.layout_tick = (int32_t)fakeview_t::now;
    fakeview_t::now += 60000;
    manager_animstep(&t.list);
    EXPECT_EQ(t[t.count() - 1].pos, INT_MIN);
}

/* Theme values are outside input: spacings at the ends of the int range. */
TEST_F(Layout, HostileSpacing)
{
    struct {
        const wchar_t *theme;
        int first;              /* y of the first device item, pixels */
    } rows[] = {
        {L"DRVITEM_OFSY = 0x7FFFFFFF\n", 32767},
        {L"DRVITEM_DIST_Y0 = 0x7FFFFFFF\n", 32767},
        {L"DRVITEM_OFSY = -2147483648\nDRVITEM_DIST_Y0 = -2147483648\n", -32768},
    };
    for (const auto &r : rows) {
        listenv_t::theme_set(r.theme);
        listscene_t s({drivers(1)});
        tlist_t t(&s.matcher);
        manager_applyfilter(&t.list, 0x4);
        manager_layout(&t.list);
        EXPECT_EQ(t[13].target, r.first * 65536);
        fakeview_t::now += 1000;
        manager_animstep(&t.list);
        EXPECT_EQ(t[13].pos, t[13].target);
        listenv_t::theme_set(L"DRVITEM_OFSY = 15\nDRVITEM_DIST_Y0 = 40\n");
    }
}

/* The list scrolls down 4 pixels a step toward scroll_target; a target above the
   position, and one the scroll bar cannot reach, are dropped. */
TEST_F(Layout, SmoothScrolling)
{
    listscene_t s({});
    tlist_t t(&s.matcher);
    struct {
        const char *name;
        int scroll, max, target;
        int after_scroll, after_target;
    } rows[] = {
        {"down by four", 100, 1000, 200, 104, 200},
        {"last step", 198, 1000, 200, 202, 0},
        {"target above", 300, 1000, 200, 300, 0},
        {"beyond the range", 996, 996, 5000, 996, 0},
        {"negative", 10, 1000, -50, 10, 0},
    };
    for (const auto &r : rows) {
        fakeview_t::scroll = r.scroll;
        fakeview_t::scroll_max = r.max;
        scroll_target = r.target;
        EXPECT_EQ(manager_animstep(&t.list), 1) << r.name;
        EXPECT_EQ(fakeview_t::scroll, r.after_scroll) << r.name;
        EXPECT_EQ(scroll_target.load(), r.after_target) << r.name;
    }
    /* Without a list window there is nothing to scroll. */
    list_view.getscrollpos = NULL;
    list_view.setscrollpos = NULL;
    scroll_target = 300;
    manager_animstep(&t.list);
    EXPECT_EQ(scroll_target.load(), 0);
    EXPECT_EQ(manager_animstep(&t.list), 0);
}

/* At rest the timer stops, except while a finished run's result blinks on slot 10. */
TEST_F(Layout, TimerWhileAResultIsShown)
{
    listscene_t s({});
    tlist_t t(&s.matcher);
    struct {
        int state, status, moving;
    } rows[] = {
        {INSTALL_IDLE, 0, 0},
        {INSTALL_IDLE, STR_INST_COMPLITED, 1},
        {INSTALL_FINISHED, STR_INST_COMPLITED, 0},
        {INSTALL_RUNNING, STR_INST_INSTALLING, 0},
    };
    for (const auto &r : rows) {
        install_state = r.state;
        t[SLOT_INSTALL].status = r.status;
        EXPECT_EQ(manager_animstep(&t.list), r.moving) << r.state << "," << r.status;
    }
}

}  // namespace
