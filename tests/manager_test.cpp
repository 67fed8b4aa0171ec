/* manager_test.cpp: the item list over fixture matchers: which items each filter bit
   shows, the display order, the pack-name headers, the fixed slots the filter and the
   other modules set, hit testing, check all and none, and the shown list's queries. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sysutil.h"
#include "e2e.h"
#include "index/collectionload.h"
#include "index/indexfile.h"
#include "listtest.h"

namespace {

tcand_t c(int status, int validity = VALIDITY_CONFIRMED, int pack = 1, int hwid = 0, int deco = 1)
{
    tcand_t t;
    t.status = status;
    t.validity = validity;
    t.pack = pack;
    t.hwid = hwid;
    t.deco = deco;
    return t;
}

/* A device with candidates; by default working, with an installed driver. */
tdev_t dev(std::vector<tcand_t> cands, bool driver = true, unsigned problem = 0, const wchar_t *desc = L"Device")
{
    tdev_t t;
    t.cands = cands;
    t.driver = driver;
    t.problem = problem;
    t.desc = desc;
    return t;
}

/* A device without candidates with its result status. */
tdev_t nodev(int devres, const wchar_t *desc = L"Bare", unsigned problem = 0)
{
    tdev_t t;
    t.devres = devres;
    t.desc = desc;
    t.problem = problem;
    return t;
}

const int NB = CAND_NEWER | CAND_BETTER;
const int CS = CAND_CURRENT | CAND_SAME;
const int DEFAULT_FILTERS = 1190;

class ItemList : public ::testing::Test {
protected:
    listenv_t env;
};

/* One device per row; the expected visibility covers its items from slot 12 on (a
   header before each driver). mark: the driver (by its rank) that is checked, or that
   carries an install status, before the filter runs. */
TEST_F(ItemList, WhatEachFilterBitShows)
{
    enum { NONE, CHECKED, STATUS };
    struct {
        const char *name;
        unsigned opts;
        int filters;
        tdev_t device;
        int mark_kind, mark;
        const char *expect;
    } rows[] = {
        {"missing, 0x2", 0, 0x2, dev({c(CAND_MISSING)}, false, 28), NONE, 0, "01"},
        {"missing, no bit", 0, 0, dev({c(CAND_MISSING)}, false, 28), NONE, 0, "00"},
        {"newer, 0x4", 0, 0x4, dev({c(NB)}), NONE, 0, "01"},
        {"current, 0x8", 0, 0x8, dev({c(CS)}), NONE, 0, "01"},
        {"current, newer bit only", 0, 0x4, dev({c(CS)}), NONE, 0, "00"},
        {"older, 0x10", 0, 0x10, dev({c(CAND_OLDER | CAND_WORSE)}), NONE, 0, "01"},
        {"older hides better", 0, 0x30, dev({c(CAND_OLDER | CAND_BETTER)}), NONE, 0, "00"},
        {"better, 0x20", 0, 0x20, dev({c(CAND_OLDER | CAND_BETTER)}), NONE, 0, "01"},
        {"worse rank, 0x40", 0, 0x40, dev({c(CAND_CURRENT | CAND_WORSE)}), NONE, 0, "01"},
        {"newer but worse, working", 0, 0x4, dev({c(CAND_NEWER | CAND_WORSE)}), NONE, 0, "00"},
        {"newer but worse, problem", 0, 0x4, dev({c(CAND_NEWER | CAND_WORSE)}, true, 10), NONE, 0, "01"},
        {"newer but worse, 0x40", 0, 0x44, dev({c(CAND_NEWER | CAND_WORSE)}), NONE, 0, "01"},
        {"unconfirmed, working", 0, 0x4, dev({c(NB, 1)}), NONE, 0, "00"},
        {"unconfirmed, no driver", 0, 0x4, dev({c(NB, 1)}, false), NONE, 0, "01"},
        {"unconfirmed, 0x1000", 0, 0x1004, dev({c(NB, 1)}), NONE, 0, "01"},
        {"invalid", 0, 0x4, dev({c(NB | CAND_INVALID, 0)}), NONE, 0, "00"},
        {"invalid, 0x1000", 0, 0x1004, dev({c(NB | CAND_INVALID, 0)}), NONE, 0, "01"},
        {"no decoration", 0, 0x4, dev({c(NB, 2, 1, 0, 0)}), NONE, 0, "00"},
        {"no decoration, 0x1000", 0, 0x1004, dev({c(NB, 2, 1, 0, 0)}), NONE, 0, "01"},
        {"duplicate", 0, 0x8, dev({c(CS), c(CS | CAND_DUP)}), NONE, 0, "0100"},
        {"duplicate, 0x800", 0, 0x808, dev({c(CS), c(CS | CAND_DUP)}), NONE, 0, "0101"},
        {"one per device", 0, 0x404, dev({c(NB), c(NB)}), NONE, 0, "0100"},
        {"all drivers", 0, 0x4, dev({c(NB), c(NB)}), NONE, 0, "0101"},
        {"one, first from the web", 0, 0x404, dev({c(NB, 2, 3), c(NB), c(NB)}), NONE, 0, "010100"},
        {"one, missing first from the web", 0, 0x402, dev({c(CAND_MISSING, 2, 3), c(CAND_MISSING)}, false, 28),
         NONE, 0, "0101"},
        {"one, same as installed counts", 0, DEFAULT_FILTERS, dev({c(CS), c(CAND_OLDER | CAND_BETTER)}), NONE, 0,
         "0000"},
        {"all, same as installed", 0, DEFAULT_FILTERS & ~0x400, dev({c(CS), c(CAND_OLDER | CAND_BETTER)}), NONE, 0,
         "0001"},
        {"one, current from the web not counted", 0, DEFAULT_FILTERS, dev({c(CS, 2, 3), c(CAND_OLDER | CAND_BETTER)}),
         NONE, 0, "0001"},
        {"checked stays visible", 0, 0, dev({c(CS), c(CAND_OLDER | CAND_WORSE)}), CHECKED, 1, "0001"},
        {"status stays visible", 0, 0, dev({c(CS)}), STATUS, 0, "01"},
        {"filtersp: first only", OPT_FILTERSP, 0x4, dev({c(NB), c(NB)}, false), NONE, 0, "0100"},
        {"filtersp: checked alternative hidden", OPT_FILTERSP, 0x4, dev({c(NB), c(NB)}, false), CHECKED, 1, "0100"},
        {"no candidates, missing", 0, 0x80, nodev(DEVRES_MISSING), NONE, 0, "1"},
        {"no candidates, missing, other bits", 0, 0x300, nodev(DEVRES_MISSING), NONE, 0, "0"},
        {"no candidates, unknown", 0, 0x100, nodev(DEVRES_UNKNOWN), NONE, 0, "1"},
        {"no candidates, standard", 0, 0x200, nodev(DEVRES_STANDARD), NONE, 0, "1"},
        {"no candidates, standard, other bits", 0, 0x180, nodev(DEVRES_STANDARD), NONE, 0, "0"},
    };
    for (const auto &r : rows) {
        optflags = r.opts;
        listscene_t s({r.device});
        tlist_t t(&s.matcher);
        if (r.mark_kind != NONE) {
            listitem_t &item = t[SLOT_COUNT + 2 * r.mark + 1];
            if (r.mark_kind == CHECKED) item.checked = 1;
            else item.status = STR_INST_OK;
        }
        manager_applyfilter(&t.list, r.filters);
        EXPECT_EQ(t.shown(), r.expect) << r.name;
        /* Only visible drivers keep a check. */
        for (int i = SLOT_COUNT; i < t.count(); i++) {
            if (t[i].checked) {
                EXPECT_TRUE(t[i].shown && t[i].candidate) << r.name << " item " << i;
            }
        }
    }
}

/* "-filtersp" takes the validity of a confirmed driver whose catalog does not name the
   running Windows down to accepted, in the matcher's own record. */
TEST_F(ItemList, FilterspLowersUnsignedConfirmedDrivers)
{
    optflags = OPT_FILTERSP;
    listscene_t s({dev({c(NB)}, false)});
    tlist_t t(&s.matcher);
    manager_applyfilter(&t.list, 0x4);
    EXPECT_EQ(s.cand(0).validity, VALIDITY_ACCEPTED);
    optflags = 0;
    listscene_t s2({dev({c(NB)}, false)});
    tlist_t t2(&s2.matcher);
    manager_applyfilter(&t2.list, 0x4);
    EXPECT_EQ(s2.cand(0).validity, VALIDITY_CONFIRMED);
}

/* Devices needing a driver first, then by their best driver's pack name, devices
   without drivers after those with drivers of the same kind; among equal keys the
   exchange sort's own order (the third device overtakes the first two). */
TEST_F(ItemList, DisplayOrder)
{
    struct {
        const char *name;
        std::vector<tdev_t> devices;
        const char *order;
    } rows[] = {
        {"needs driver, then pack, bare last",
         {dev({c(NB, 2, 2)}, true, 0, L"BetaOk"), dev({c(CAND_MISSING, 2, 2)}, false, 28, L"BetaNeeds"),
          nodev(DEVRES_MISSING, L"BareNeeds", 28), nodev(DEVRES_STANDARD, L"BareOk"), dev({c(NB, 2, 1)}, true, 0, L"AlphaOk")},
         "BetaNeeds,BareNeeds,AlphaOk,BetaOk,BareOk"},
        {"equal keys", {dev({c(NB, 2, 2)}, true, 0, L"B1"), dev({c(NB, 2, 2)}, true, 0, L"B2"), dev({c(NB, 2, 1)}, true, 0, L"A")},
         "A,B2,B1"},
        {"disabled device needs nothing", {dev({c(NB, 2, 1)}, true, 0, L"Alpha"), dev({c(NB, 2, 2)}, true, 22, L"Disabled")},
         "Alpha,Disabled"},
    };
    for (const auto &r : rows) {
        listscene_t s(r.devices);
        std::vector<int32_t> order(r.devices.size());
        manager_orderdevices(&s.matcher, order.data());
        std::string got;
        for (int32_t d : order) {
            if (!got.empty()) got += ",";
            got += narrow(state_wtext(&s.state, s.res(d).device->desc));
        }
        EXPECT_EQ(got, r.order) << r.name;
    }
}

/* The rebuild keeps the slots and makes a header and a driver item per candidate, one
   item for a device without; every new item is hidden above the top. */
TEST_F(ItemList, RebuildMakesItemsPerCandidate)
{
    listscene_t s({dev({c(NB, 2, 2), c(NB, 2, 1)}, true, 0, L"Two"), nodev(DEVRES_MISSING, L"None")});
    tlist_t t(&s.matcher);
    listitem_settext(&t.list, SLOT_EMPTYDRP, L"kept", 0);
    manager_rebuild(&t.list);
    manager_rebuild(&t.list);
    ASSERT_EQ(t.count(), SLOT_COUNT + 5);
    EXPECT_STREQ(t[SLOT_EMPTYDRP].text, L"kept");
    struct {
        int kind, group, devresult, cand;   /* cand: rank, -1 none */
    } rows[] = {
        {LISTITEM_PACKHEADER, 12, 0, 0}, {LISTITEM_FIRST, 12, 0, 0}, {LISTITEM_PACKHEADER, 12, 0, 1},
        {LISTITEM_ALT, 12, 0, 1},        {LISTITEM_FIRST, 13, 1, -1},
    };
    for (int i = 0; i < 5; i++) {
        const listitem_t &item = t[SLOT_COUNT + i];
        EXPECT_EQ(item.kind, rows[i].kind) << i;
        EXPECT_EQ(item.group, rows[i].group) << i;
        EXPECT_EQ(item.devresult_index, rows[i].devresult) << i;
        EXPECT_EQ(item.devresult, &s.res(rows[i].devresult)) << i;
        EXPECT_EQ(item.candidate, rows[i].cand < 0 ? NULL : &s.cand(0, rows[i].cand)) << i;
        EXPECT_EQ(item.shown, 0) << i;
        EXPECT_EQ(item.pos, -T_DIST0 * 65536) << i;
        EXPECT_EQ(item.target, item.pos) << i;
    }
    for (int slot = 0; slot < SLOT_COUNT; slot++) EXPECT_EQ(t[slot].group, slot);
}

/* "-showdrpnames2": a header before a visible driver unless the header shown last
   names the same pack, across devices; "-showdrpnames1" shows none. */
TEST_F(ItemList, PackNameHeaders)
{
    std::vector<tdev_t> devices = {dev({c(NB, 2, 1)}, false, 0, L"A1"), dev({c(NB, 2, 1)}, false, 0, L"A2"),
                                   dev({c(NB, 2, 2), c(NB, 2, 1)}, false, 0, L"B")};
    struct {
        unsigned opts;
        const char *expect;
    } rows[] = {
        {OPT_SHOWDRPNAMES2, "11011111"},
        {OPT_SHOWDRPNAMES1, "01010101"},
        {0, "01010101"},
    };
    for (const auto &r : rows) {
        optflags = r.opts;
        listscene_t s(devices);
        tlist_t t(&s.matcher);
        manager_applyfilter(&t.list, 0x4);
        EXPECT_EQ(t.shown(), r.expect) << r.opts;
    }
}

/* Slot 6 (nothing to show) and slot 11 (restore point) follow what the filter left. */
TEST_F(ItemList, NoticeAndRestorePointSlots)
{
    struct {
        const char *name;
        std::vector<tdev_t> devices;
        int filters, mode;
        unsigned opts;
        int packs;              /* packs of the collection */
        int nothing, restore;
    } rows[] = {
        {"no devices", {}, 0x4, RUNMODE_LIVE, 0, 4, 1, 0},
        {"a visible driver", {dev({c(NB)})}, 0x4, RUNMODE_LIVE, 0, 4, 0, 1},
        {"a visible driver, snapshot", {dev({c(NB)})}, 0x4, RUNMODE_SNAPSHOT, 0, 4, 0, 0},
        {"a visible driver, no restore points", {dev({c(NB)})}, 0x4, RUNMODE_LIVE, OPT_NORESTOREPNT, 4, 0, 0},
        {"only a bare device", {nodev(DEVRES_MISSING)}, 0x80, RUNMODE_LIVE, 0, 4, 1, 0},
        {"nothing visible", {dev({c(NB)})}, 0, RUNMODE_LIVE, 0, 4, 1, 0},
        {"nothing visible, loose INF files only", {dev({c(NB, 2, 0)})}, 0, RUNMODE_LIVE, 0, 1, 0, 0},
        {"nothing visible, snapshot", {dev({c(NB)})}, 0, RUNMODE_SNAPSHOT, 0, 4, 0, 0},
    };
    for (const auto &r : rows) {
        runmode = r.mode;
        optflags = r.opts;
        std::vector<tpack_t> packs = default_packs();
        packs.resize(r.packs);
        listscene_t s(r.devices, packs);
        tlist_t t(&s.matcher);
        manager_applyfilter(&t.list, r.filters);
        EXPECT_EQ(t[SLOT_NOTHING].shown, r.nothing) << r.name;
        EXPECT_EQ(t[SLOT_RESTORE].shown, r.restore) << r.name;
        EXPECT_EQ(t[SLOT_RESTORE].status, STR_RESTOREPOINT) << r.name;
    }
    /* A restore-point status of the install thread is left alone. */
    listscene_t s({dev({c(NB)})});
    tlist_t t(&s.matcher);
    t[SLOT_RESTORE].status = STR_REST_CREATED;
    manager_applyfilter(&t.list, 0x4);
    EXPECT_EQ(t[SLOT_RESTORE].status, STR_REST_CREATED);
}

/* Two devices, three visible drivers, laid out and settled: slot 11 at y 55, the first
   device's best driver at 95 and its alternative at 120, the second device at 160. */
class HitTest : public ItemList {
protected:
    listscene_t s{{dev({c(NB), c(NB)}, false), dev({c(NB)}, false)}};
    tlist_t t{&s.matcher};
    void SetUp() override
    {
        manager_applyfilter(&t.list, 0x4);
        manager_layout(&t.list);
        t.settle();
        ASSERT_EQ(listitem_y(&t[SLOT_RESTORE]), 55);
        ASSERT_EQ(listitem_y(&t[13]), 95);
        ASSERT_EQ(listitem_y(&t[15]), 120);
        ASSERT_EQ(listitem_y(&t[17]), 160);
    }
};

TEST_F(HitTest, PointsGiveItemAndZone)
{
    struct {
        const char *name;
        int x, y, scroll;
        int index, zone;
    } rows[] = {
        {"check box", 20, 70, 0, 13, ZONE_CHECKBOX},
        {"body", 200, 70, 0, 13, ZONE_BODY},
        {"expand arrow", 560, 70, 0, 13, ZONE_EXPAND},
        {"right margin", 460, 70, 0, 13, ZONE_MARGIN},
        {"left of the check box", 12, 70, 0, -2, ZONE_MARGIN},
        {"left of the items", 5, 70, 0, -2, ZONE_BODY},
        {"right of the items", 595, 70, 0, -2, ZONE_BODY},
        {"alternative, in its indent", 20, 95, 0, -2, ZONE_MARGIN},
        {"alternative, check box", 50, 95, 0, 15, ZONE_CHECKBOX},
        {"alternative has no arrow", 560, 95, 0, 15, ZONE_MARGIN},
        {"second device", 200, 130, 0, 17, ZONE_BODY},
        {"below every item", 200, 300, 0, -1, ZONE_BODY},
        {"the restore-point bar, which scrolls with the devices", 200, 40, 0, SLOT_RESTORE, ZONE_BODY},
        {"scrolled", 200, 95, 35, 17, ZONE_BODY},
    };
    for (const auto &r : rows) {
        fakeview_t::scroll = r.scroll;
        int zone = -9;
        EXPECT_EQ(manager_hittest(&t.list, r.x, r.y, &zone), r.index) << r.name;
        EXPECT_EQ(zone, r.zone) << r.name;
    }
}

/* A notice that does not scroll (the custom-folder bar at 55, drawn from 15 to 47)
   covers the items scrolled up to it; below it they are hit again. */
TEST_F(HitTest, FixedNoticesCoverScrolledItems)
{
    t[SLOT_DRPEXT].shown = 1;
    manager_layout(&t.list);
    t.settle();
    ASSERT_EQ(listitem_y(&t[SLOT_DRPEXT]), 55);
    ASSERT_EQ(listitem_y(&t[13]), 135);
    int zone;
    fakeview_t::scroll = 60;
    EXPECT_EQ(manager_hittest(&t.list, 200, 30, &zone), SLOT_DRPEXT);
    /* The first driver, scrolled to 75, reaches up under the bar. */
    EXPECT_EQ(manager_hittest(&t.list, 200, 50, &zone), -1);
    EXPECT_EQ(manager_hittest(&t.list, 200, 60, &zone), 13);
}

/* With the keyboard in the list the focus row's item is returned, and a row past the
   last one is clamped to it; hidden items and headers are not rows. */
TEST_F(HitTest, KeyboardFocusRows)
{
    kbd_zone = 1;
    struct {
        int focus, index, after;
        const char *log;
    } rows[] = {
        {0, SLOT_RESTORE, 0, "0\n"},
        {1, 13, 1, "1\n"},
        {3, 17, 3, "3\n"},
        {9, 17, 3, "3,17\n"},
    };
    for (const auto &r : rows) {
        kbd_focus[1] = r.focus;
        int zone;
        logcap_begin();
        EXPECT_EQ(manager_hittest(&t.list, 0, 0, &zone), r.index) << r.focus;
        EXPECT_EQ(logcap_end(), r.log) << r.focus;
        EXPECT_EQ(kbd_focus[1], r.after) << r.focus;
    }
    kbd_zone = 2;
    int zone;
    EXPECT_EQ(manager_hittest(&t.list, 200, 70, &zone), -1);
}

/* A visible pack header is never the item under the point. */
TEST_F(ItemList, HeadersAreNeverHit)
{
    optflags = OPT_SHOWDRPNAMES2;
    listscene_t s({dev({c(NB)}, false)});
    tlist_t t(&s.matcher);
    manager_applyfilter(&t.list, 0x4);
    manager_layout(&t.list);
    t.settle();
    ASSERT_EQ(t.shown(), "11");
    ASSERT_EQ(listitem_y(&t[12]), 95);
    ASSERT_EQ(listitem_y(&t[13]), 120);
    int zone;
    EXPECT_EQ(manager_hittest(&t.list, 200, 60, &zone), -1);
    EXPECT_EQ(manager_hittest(&t.list, 200, 90, &zone), 13);
}

/* Check all takes the first visible driver of each device unless it has a status;
   both commands wait while an installation runs, unless its download is paused. */
TEST_F(ItemList, CheckAllAndNone)
{
    listscene_t s({dev({c(NB), c(NB)}, false, 0, L"A"), dev({c(NB), c(NB)}, false, 0, L"B"),
                   nodev(DEVRES_MISSING, L"Bare")});
    tlist_t t(&s.matcher);
    manager_cur = &t.list;
    manager_applyfilter(&t.list, 0x84);
    ASSERT_EQ(t.shown(), "010101011");
    ASSERT_EQ(t[SLOT_RESTORE].shown, 1);
    t[15].checked = 1;
    t[17].status = STR_INST_OK;     /* B's best driver */
    auto marks = [&]() {
        std::string m;
        for (int i = SLOT_COUNT; i < t.count(); i++) m += t[i].checked ? '1' : '0';
        return m;
    };
    manager_checkall(&t.list);
    EXPECT_EQ(marks(), "010000000");
    EXPECT_EQ(fakeview_t::restorebox, 1);
    EXPECT_EQ(t[SLOT_RESTORE].checked, 1);

    install_state = INSTALL_RUNNING;
    manager_uncheckall(&t.list);
    EXPECT_EQ(marks(), "010000000");
    download_paused = 1;
    manager_uncheckall(&t.list);
    EXPECT_EQ(marks(), "000000000");
    EXPECT_EQ(fakeview_t::restorebox, 0);
    EXPECT_EQ(t[SLOT_RESTORE].checked, 0);
    manager_cur = &managers[0];
}

TEST_F(ItemList, OneCheckPerDevice)
{
    listscene_t s({dev({c(NB), c(NB), c(NB)}, false), nodev(DEVRES_MISSING)});
    tlist_t t(&s.matcher);
    manager_applyfilter(&t.list, 0x84);
    manager_togglecheck(&t.list, 13);
    manager_togglecheck(&t.list, 15);
    EXPECT_EQ(t[13].checked, 0);
    EXPECT_EQ(t[15].checked, 1);
    EXPECT_EQ(fakeview_t::repaints, 2);
    /* An item without a driver takes no check. */
    manager_togglecheck(&t.list, 18);
    EXPECT_EQ(t[18].checked, 0);

    /* Checking an alternative of an expanded device collapses it and keeps it. */
    manager_togglealt(&t.list, 13);
    ASSERT_TRUE(t[17].shown & LISTITEM_EXPANDED);
    manager_togglecheck(&t.list, 17);
    EXPECT_EQ(t[15].checked, 0);
    EXPECT_EQ(t[17].checked, 1);
    EXPECT_EQ(t[13].shown, LISTITEM_SHOWN);
    EXPECT_EQ(t[17].shown, LISTITEM_SHOWN | LISTITEM_KEPT);

    /* During an installation nothing changes; with its download paused, unchecking
       the driver being extracted stops it. */
    install_state = INSTALL_RUNNING;
    manager_togglecheck(&t.list, 17);
    EXPECT_EQ(t[17].checked, 1);
    download_paused = 1;
    manager_togglecheck(&t.list, 17);
    EXPECT_EQ(t[17].checked, 0);
    EXPECT_EQ(t[17].status, STR_INST_STOPPING);
}

/* Expanding shows every valid driver of the device; collapsing keeps only what the
   filter showed and the checked ones. */
TEST_F(ItemList, ToggleAlternatives)
{
    listscene_t s({dev({c(NB), c(NB | CAND_INVALID, 0), c(NB)}, false), dev({c(NB)}, false)});
    tlist_t t(&s.matcher);
    manager_applyfilter(&t.list, 0x404);
    ASSERT_EQ(t.shown(), "01000001");
    EXPECT_EQ(manager_validcount(&t.list, 12), 2);
    EXPECT_EQ(manager_validcount(&t.list, 13), 1);
    int timers = fakeview_t::timers;
    manager_togglealt(&t.list, 13);
    EXPECT_EQ(t[13].shown, LISTITEM_SHOWN | LISTITEM_EXPANDED);
    EXPECT_EQ(t[15].shown, 0);
    EXPECT_EQ(t[17].shown, LISTITEM_EXPANDED);
    EXPECT_EQ(t[12].shown, 0);
    EXPECT_EQ(t[19].shown, LISTITEM_SHOWN);
    EXPECT_EQ(fakeview_t::timers, timers + 1);
    t[17].checked = 1;
    manager_togglealt(&t.list, 17);
    EXPECT_EQ(t[13].shown, LISTITEM_SHOWN);
    EXPECT_EQ(t[17].shown, LISTITEM_KEPT);
}

/* Texts copied into a slot are cut to the item's text. */
TEST_F(ItemList, SlotTextIsCut)
{
    listscene_t s({});
    tlist_t t(&s.matcher);
    std::wstring text(3000, L'x');
    listitem_settext(&t.list, SLOT_EMPTYDRP, text.c_str(), 250);
    EXPECT_EQ(wcslen(t[SLOT_EMPTYDRP].text), (size_t)LISTITEM_TEXT - 1);
    EXPECT_EQ(t[SLOT_EMPTYDRP].permille, 250);
    EXPECT_EQ(t[SLOT_EMPTYDRP].shown, 1);
    EXPECT_EQ(fakeview_t::redraws, 1);
    t[SLOT_INDEXING].shown = 2;
    listitem_settext(&t.list, SLOT_INDEXING, L"saving", 0);
    EXPECT_EQ(t[SLOT_INDEXING].shown, 2);
    logcap_begin();
    listitem_settext(&t.list, 99, L"x", 0);
    EXPECT_EQ(logcap_end(), "ERROR in listitem_settext(): no slot 99\n");
}

/* The root-drive warnings, the empty-folder notice and the indexing progress reach
   their slots from where their modules left them; the progress path is longer than
   an item's text. */
TEST_F(ItemList, FedSlots)
{
    listscene_t s({});
    tlist_t t(&s.matcher);
    rootdrive_warning[ROOTDRIVE_RECYCLER] = 1;
    index_emptynotice = 1;
    std::wstring name(INDEX_PATH - 20, L'p'), path = L"drivers\\" + name;
    index_progress_set(1, 3, 7, 428, L"drivers", name.c_str());
    manager_syncslots(&t.list);
    EXPECT_EQ(t[SLOT_AUTORUN].shown, 0);
    EXPECT_EQ(t[SLOT_RECYCLER].shown, 1);
    EXPECT_EQ(t[SLOT_HIDDEN].shown, 0);
    EXPECT_EQ(t[SLOT_EMPTYDRP].shown, 1);
    EXPECT_EQ(t[SLOT_INDEXING].shown, 1);
    EXPECT_EQ(t[SLOT_INDEXING].value1, 3);
    EXPECT_EQ(t[SLOT_INDEXING].value2, 7);
    EXPECT_EQ(t[SLOT_INDEXING].permille, 428);
    EXPECT_EQ(std::wstring(t[SLOT_INDEXING].text), path.substr(0, LISTITEM_TEXT - 1));
    /* Saving is done: the bar goes; the warning and the notice stay. */
    rootdrive_warning[ROOTDRIVE_RECYCLER] = 0;
    index_emptynotice = 0;
    index_progress_hide();
    manager_syncslots(&t.list);
    EXPECT_EQ(t[SLOT_RECYCLER].shown, 1);
    EXPECT_EQ(t[SLOT_EMPTYDRP].shown, 1);
    EXPECT_EQ(t[SLOT_INDEXING].shown, 0);
    index_progress_set(0, 0, 0, 0, L"", L"");
}

/* The Update dialog's question and the newest pack of a name, over the shown list. */
TEST_F(ItemList, ShownListQueries)
{
    listscene_t s({dev({c(NB, 2, 3), c(NB, 2, 1)}, false)});
    tlist_t t(&s.matcher);
    manager_applyfilter(&t.list, 0x4);
    manager_cur = &t.list;
    EXPECT_EQ(manager_packunused(L"web"), 0);
    EXPECT_EQ(manager_packunused(L"Alpha"), 1);     /* downloaded already */
    EXPECT_EQ(manager_packunused(L"Beta"), 1);      /* not offered here */
    t[13].shown = 0;
    EXPECT_EQ(manager_packunused(L"web"), 1);
    ASSERT_NE(drp_findnewest(L"dp_"), nullptr);
    EXPECT_STREQ(drp_findnewest(L"dp_"), L"DP_Beta_2.7z");  /* DP_Web_3 is only an index */
    EXPECT_EQ(drp_findnewest(L"Gamma"), nullptr);
    manager_cur = NULL;
    EXPECT_EQ(drp_findnewest(L"dp_"), nullptr);
    EXPECT_EQ(manager_packunused(L"web"), 1);
    manager_cur = &managers[0];
}

}  // namespace
