/* carryover_test.cpp: item states across two lists (which previous item counts as the
   same driver or device, the item being installed followed to its new index, the
   added and deleted log), the hand-over and the fill without a window, closing an
   installation result, the list print and the appearance test. */
#include <gtest/gtest.h>

#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"
#include "index/collectionload.h"
#include "index/indexfile.h"
#include "index/infindex.h"
#include "listtest.h"

namespace {

const int NB = CAND_NEWER | CAND_BETTER;

tdev_t drv(int pack, int hwid, const wchar_t *inst, const wchar_t *desc = L"Device", const wchar_t *key = L"")
{
    tdev_t t;
    tcand_t c;
    c.status = NB;
    c.pack = pack;
    c.hwid = hwid;
    t.cands.push_back(c);
    t.driver = false;
    t.inst = inst;
    t.desc = desc;
    t.key = key;
    return t;
}

tdev_t bare(const wchar_t *desc, const wchar_t *key)
{
    tdev_t t;
    t.devres = DEVRES_MISSING;
    t.driver = false;
    t.desc = desc;
    t.key = key;
    return t;
}

/* A list over its own scene, rebuilt and filtered to show every driver and every
   device lacking one. */
struct side_t {
    listscene_t scene;
    tlist_t list;
    explicit side_t(const std::vector<tdev_t> &devices) : scene(devices), list(&scene.matcher)
    {
        manager_applyfilter(&list.list, 0x84);
    }
};

class CarryOver : public ::testing::Test {
protected:
    listenv_t env;
    void SetUp() override { install_flags = INSTALL_CARRYOVER; }
};

/* The state of item 13 (the first device's first item, driver or bare) of the old
   list reaches item 13 of the new list only for the same driver of the same device,
   or for a bare device with the same driver key, else description. */
TEST_F(CarryOver, SameDriverOfTheSameDevice)
{
    struct {
        const char *name;
        tdev_t before, after;
        bool carried;
    } rows[] = {
        {"same driver", drv(1, 5, L"PCI\\A"), drv(1, 5, L"PCI\\A"), true},
        {"same entry in another pack", drv(1, 5, L"PCI\\A"), drv(2, 5, L"PCI\\A"), false},
        {"same pack and entry, other device", drv(1, 5, L"PCI\\A"), drv(1, 5, L"PCI\\B"), false},
        {"other entry", drv(1, 5, L"PCI\\A"), drv(1, 6, L"PCI\\A"), false},
        {"bare, same driver key", bare(L"One", L"{c}\\0001"), bare(L"Two", L"{c}\\0001"), true},
        {"bare, other driver key", bare(L"One", L"{c}\\0001"), bare(L"One", L"{c}\\0002"), false},
        {"bare, same description", bare(L"One", L""), bare(L"One", L""), true},
        {"bare, nothing to compare", bare(L"", L""), bare(L"", L""), false},
    };
    for (const auto &r : rows) {
        bool is_bare = r.before.cands.empty();
        side_t old({r.before}), now({r.after});
        int i = is_bare ? SLOT_COUNT : SLOT_COUNT + 1;
        listitem_t &from = old.list[i];
        from.checked = !is_bare;
        from.status = STR_INST_OK;
        from.value1 = 7;
        from.permille = 1000;
        wcscpy(from.text, L"carried");
        from.pos = from.start = 123 * 65536;
        from.target = 200 * 65536;
        from.speed = 77;
        manager_carryover(&now.list.list, &old.list.list);
        const listitem_t &to = now.list[i];
        EXPECT_EQ(to.status == STR_INST_OK, r.carried) << r.name;
        EXPECT_EQ(to.checked, r.carried && !is_bare ? 1 : 0) << r.name;
        EXPECT_EQ(to.pos == 123 * 65536, r.carried) << r.name;
        EXPECT_EQ(old.list[i].shown == LISTITEM_TAKEN, r.carried) << r.name;
        if (r.carried) {
            EXPECT_STREQ(to.text, L"carried") << r.name;
            EXPECT_EQ(to.value1, 7);
            EXPECT_EQ(to.permille, 1000);
            EXPECT_EQ(to.target, 200 * 65536);
            EXPECT_EQ(to.speed, 77);
            EXPECT_EQ(to.start, 123 * 65536);
        }
    }
}

/* The driver items take the states of their own previous items, the headers theirs. */
TEST_F(CarryOver, EveryItemFindsItsOwn)
{
    side_t old({drv(1, 1, L"PCI\\A"), drv(1, 2, L"PCI\\B"), drv(1, 3, L"PCI\\C")});
    /* The new scan finds a device needing a driver, which comes first. */
    tdev_t needs = drv(2, 9, L"PCI\\N");
    needs.problem = 28;
    side_t now({needs, drv(1, 1, L"PCI\\A"), drv(1, 2, L"PCI\\B"), drv(1, 3, L"PCI\\C")});
    for (int i = SLOT_COUNT; i < old.list.count(); i++) old.list[i].value2 = i;
    manager_carryover(&now.list.list, &old.list.list);
    std::string got;
    for (int i = SLOT_COUNT; i < now.list.count(); i++) got += std::to_string(now.list[i].value2) + ",";
    EXPECT_EQ(got, "0,0,12,13,14,15,16,17,");
}

/* The item being installed moves with its driver, once, to the driver item (never to
   its header); a fixed slot or an index outside the previous list stays put. */
TEST_F(CarryOver, FollowsTheItemBeingInstalled)
{
    tdev_t needs = drv(2, 9, L"PCI\\N");
    needs.problem = 28;
    struct {
        const char *name;
        int before, after;
        const char *log;
    } rows[] = {
        {"driver item", 15, 17, "Act 15 -> 17\n"},
        {"first device", 13, 15, "Act 13 -> 15\n"},
        {"restore point", SLOT_RESTORE, SLOT_RESTORE, ""},
        {"past the old list", 40, 40, ""},
        {"none", 0, 0, ""},
    };
    for (const auto &r : rows) {
        side_t old({drv(1, 1, L"PCI\\A"), drv(1, 2, L"PCI\\B")});
        side_t now({needs, drv(1, 1, L"PCI\\A"), drv(1, 2, L"PCI\\B")});
        install_curitem = r.before;
        logcap_begin();
        manager_carryover(&now.list.list, &old.list.list);
        std::string log = logcap_end();
        EXPECT_EQ(install_curitem, r.after) << r.name;
        std::string expect = "{Updated 16->18\n" + std::string(r.log) + "}Updated\n";
        EXPECT_EQ(log, expect) << r.name;
    }
    /* Its device is gone: the index stays for the install thread to check. */
    side_t old({drv(1, 1, L"PCI\\A"), drv(1, 2, L"PCI\\B")});
    side_t now({drv(1, 1, L"PCI\\A")});
    install_curitem = 15;
    manager_carryover(&now.list.list, &old.list.list);
    EXPECT_EQ(install_curitem, 15);
}

TEST_F(CarryOver, OnlyWhenAsked)
{
    side_t old({drv(1, 1, L"PCI\\A")}), now({drv(1, 1, L"PCI\\A")});
    old.list[13].checked = 1;
    /* The first hand-over of a run: nothing carried, the next one will. */
    install_flags = 0;
    manager_carryover(&now.list.list, &old.list.list);
    EXPECT_EQ(now.list[13].checked, 0);
    EXPECT_EQ(install_flags & INSTALL_CARRYOVER, INSTALL_CARRYOVER);
    /* After the appearance test nothing is carried. */
    old.list[SLOT_NONE].pos = 1;
    manager_carryover(&now.list.list, &old.list.list);
    EXPECT_EQ(now.list[13].checked, 0);
    old.list[SLOT_NONE].pos = 0;
    manager_carryover(&now.list.list, &old.list.list);
    EXPECT_EQ(now.list[13].checked, 1);
}

/* With LOG_VERBOSE_DEVSYNC and more than 20 previous items: one line per item that
   found no previous item and per previous item that was not taken. */
TEST_F(CarryOver, AddedAndDeletedLog)
{
    std::vector<tdev_t> before, after;
    for (int i = 0; i < 5; i++) {
        std::wstring inst = L"PCI\\" + std::to_wstring(i);
        before.push_back(drv(1, i, inst.c_str(), L"Same", L"{k}\\0001"));
        after.push_back(drv(1, i, inst.c_str(), L"Same", L"{k}\\0001"));
    }
    before.push_back(drv(1, 7, L"PCI\\gone", L"Gone", L"{k}\\0007"));
    after.push_back(drv(1, 8, L"PCI\\new", L"New", L"{k}\\0008"));
    struct {
        int verbose;
        bool lines;
    } rows[] = {{LOG_VERBOSE_DEVSYNC, true}, {0, false}};
    for (const auto &r : rows) {
        side_t old(before), now(after);
        verbose = LOG_VERBOSE_LOG_CON | r.verbose;
        logcap_begin();
        manager_carryover(&now.list.list, &old.list.list);
        std::string log = logcap_end();
        EXPECT_EQ(log.rfind("{Updated 24->24\n", 0), 0u) << log;
        const std::string added = "\nAdded   $0022|{k}\\0008|New|8|\n  2 | ";
        const std::string deleted = "\nDeleted $0022|{k}\\0007|Gone|7|\n  2 | ";
        EXPECT_EQ(log.find(added) != std::string::npos, r.lines) << log;
        EXPECT_EQ(log.find(deleted) != std::string::npos, r.lines) << log;
        EXPECT_EQ(log.find("Added   $0021"), std::string::npos) << log;
        EXPECT_EQ(log.find("Deleted $0021"), std::string::npos) << log;
        EXPECT_EQ(log.substr(log.size() - 9), "}Updated\n");
    }
}

/* The hand-over switches to the other list, copies the slots, shows the folder and
   snapshot bars and carries states; without a window the current list is filled. */
TEST_F(CarryOver, HandOver)
{
    listscene_t first({drv(1, 1, L"PCI\\A")}), second({drv(1, 1, L"PCI\\A")}), third({drv(1, 1, L"PCI\\A")});
    ASSERT_EQ(manager_create(&managers[0], &first.matcher), 1);
    ASSERT_EQ(manager_create(&managers[1], &first.matcher), 1);
    manager_cur = &managers[0];
    manager_parity = 0;
    install_flags = 0;
    manager_fillcurrent(&first.matcher);
    EXPECT_EQ(managers[0].items_heap.count, SLOT_COUNT + 2);
    listitem_settext(&managers[0], SLOT_EMPTYDRP, L"no packs", 0);
    managers[0].items[13].checked = 1;

    runmode = RUNMODE_SNAPSHOT;
    wcscpy(drpext_dir, L"D:\\drivers");
    manager_handover(&second.matcher);
    EXPECT_EQ(manager_cur, &managers[1]);
    EXPECT_EQ(manager_parity, 1);
    EXPECT_EQ(managers[1].matcher, &second.matcher);
    EXPECT_STREQ(managers[1].items[SLOT_EMPTYDRP].text, L"no packs");
    EXPECT_EQ(managers[1].items[SLOT_SNAPSHOT].shown, 1);
    EXPECT_EQ(managers[1].items[SLOT_DRPEXT].shown, 1);
    /* The first hand-over carries nothing. */
    EXPECT_EQ(managers[1].items[13].checked, 0);
    EXPECT_EQ(install_flags & INSTALL_CARRYOVER, INSTALL_CARRYOVER);
    /* Slots 4, 7 and 8 are shown above it. */
    EXPECT_EQ(managers[1].items[13].target, (T_OFSY + 4 * T_DIST0) * 65536);
    EXPECT_EQ(fakeview_t::timers, 1);

    managers[1].items[13].checked = 1;
    runmode = RUNMODE_LIVE;
    drpext_dir[0] = 0;
    manager_handover(&third.matcher);
    EXPECT_EQ(manager_cur, &managers[0]);
    EXPECT_EQ(manager_parity, 0);
    EXPECT_EQ(managers[0].items[13].checked, 1);
    EXPECT_EQ(managers[0].items[SLOT_SNAPSHOT].shown, 0);
    EXPECT_EQ(managers[0].items[SLOT_DRPEXT].shown, 0);

    manager_free(&managers[0]);
    manager_free(&managers[1]);
    manager_cur = &managers[0];
}

TEST_F(CarryOver, CloseResult)
{
    side_t s({drv(1, 1, L"PCI\\A"), drv(1, 2, L"PCI\\B")});
    s.list[13].status = STR_INST_OK;
    s.list[13].permille = 1000;
    s.list[15].status = STR_INST_FAILED;
    manager_applyfilter(&s.list.list, 0);
    ASSERT_EQ(s.list.shown(), "0101");
    s.list[SLOT_INSTALL].shown = 1;
    s.list[SLOT_RESTORE].status = STR_REST_CREATED;
    filters = 0;
    manager_closeresult(&s.list.list);
    EXPECT_EQ(s.list[13].status, 0);
    EXPECT_EQ(s.list[13].permille, 0);
    EXPECT_EQ(s.list[15].status, 0);
    EXPECT_EQ(s.list.shown(), "0000");
    EXPECT_EQ(s.list[SLOT_INSTALL].shown, 0);
    EXPECT_EQ(s.list[SLOT_RESTORE].status, STR_RESTOREPOINT);
    EXPECT_EQ(fakeview_t::rescans, 1);
    EXPECT_EQ(fakeview_t::rescan_kind, RESCAN_FRESH);
    EXPECT_GT(fakeview_t::timers, 0);
}

/* The lines of the list print that are its own, each block reduced to its first line. */
std::vector<std::string> print_outline(const std::string &log)
{
    std::vector<std::string> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("  Pack:", 0) == 0 || line == "DeviceInfo" || line == "Installed driver" ||
            line == "Available driver" || (!line.empty() && strchr("${}", line[0])))
            out.push_back(line);
    }
    return out;
}

class ListPrint : public CarryOver {
protected:
    /* Pack 1 holds one INF whose catalog names Windows 6.1, for PCI\VEN_0. */
    static void index_signed(listscene_t &s)
    {
        driverpack_t *p = collection_pack(&s.col, 1);
        std::string text =
            "[Version]\nSignature=\"$Windows NT$\"\nCatalogFile=ok.cat\nDriverVer=01/02/2014,1.2.3.4\n"
            "[Manufacturer]\n%Mfg%=Models\n[Models]\nSigned = Inst, PCI\\VEN_0\n[Inst]\n[Strings]\nMfg=\"Maker\"\n";
        std::vector<char> buf(text.begin(), text.end());
        ASSERT_EQ(driverpack_indexinf(p, L"sub\\", L"a.inf", buf.data(), (int)buf.size()), 1);
        driverpack_addcat(p, L"sub\\", L"ok.cat", "2:6.1");
        driverpack_buildindex(p);
        s.state.version.dwMajorVersion = 6;
        s.state.version.dwMinorVersion = 1;
    }
};

/* Visible drivers and bare devices with their status line, device, installed driver
   and available driver; hidden items and headers are not printed; "-filtersp" prints
   bare devices and confirmed drivers only. */
TEST_F(ListPrint, VisibleItemsWithTheirBlocks)
{
    std::vector<tdev_t> devices = {drv(1, 0, L"PCI\\A", L"Signed"), drv(2, 0, L"PCI\\B", L"Unsigned"),
                                   bare(L"Bare", L"")};
    devices[0].driver = true;
    struct {
        unsigned opts;
        int verbose;
        std::vector<std::string> outline;
    } rows[] = {
        {OPT_SHOWDRPNAMES2, LOG_VERBOSE_MANAGER,
         {"{manager_print", "$0013, Newer driver, better match (not signed for this Windows)", "DeviceInfo", "Installed driver", "Available driver",
          "  Pack:     drivers\\DP_Alpha_1.7z", "$0015, Newer driver, better match (not signed for this Windows)", "DeviceInfo", "Available driver",
          "  Pack:     drivers\\DP_Beta_2.7z", "$0016, No driver is installed and no driver pack has one", "DeviceInfo", "}manager_print[3]"}},
        {OPT_FILTERSP, LOG_VERBOSE_MANAGER,
         {"{manager_print", "$0013, Newer driver, better match", "DeviceInfo", "Installed driver", "Available driver",
          "  Pack:     drivers\\DP_Alpha_1.7z", "$0016, No driver is installed and no driver pack has one", "DeviceInfo", "}manager_print[2]"}},
        {0, 0, {}},
    };
    vault_loadfromres(&lang_vault, RES_LANG_ENGLISH);
    for (const auto &r : rows) {
        optflags = r.opts;
        verbose = r.verbose;
        listscene_t s(devices);
        index_signed(s);
        s.cand(0).validity = r.opts & OPT_FILTERSP ? VALIDITY_CONFIRMED : VALIDITY_ACCEPTED;
        s.cand(1).validity = r.opts & OPT_FILTERSP ? VALIDITY_CONFIRMED : VALIDITY_ACCEPTED;
        tlist_t t(&s.matcher);
        manager_applyfilter(&t.list, 0x84 | 0x1000);
        logcap_begin();
        manager_print(&t.list);
        std::string log = logcap_end();
        EXPECT_EQ(print_outline(log), r.outline) << log;
        if (!r.outline.empty()) {
            EXPECT_EQ(log.rfind("{manager_print\n\n$0013, ", 0), 0u) << log;
            EXPECT_EQ(log.substr(log.size() - 2), "\n\n");
        }
    }
}

/* The appearance test gives the shown items every status in turn and marks item 0. */
TEST_F(CarryOver, AppearanceTest)
{
    std::vector<tdev_t> devices;
    for (int i = 0; i < 12; i++) {
        tdev_t t = drv(1, i, (L"PCI\\" + std::to_wstring(i)).c_str());
        t.cands.push_back(t.cands[0]);
        t.cands[1].status = CAND_CURRENT | CAND_WORSE;
        devices.push_back(t);
    }
    listscene_t s(devices);
    tlist_t t(&s.matcher);
    t[SLOT_RECYCLER].group = 2;
    manager_demostatuses(&t.list);
    EXPECT_EQ(t[SLOT_NONE].pos, 1);
    EXPECT_STREQ(drpext_dir, L"drpext");
    for (int slot : {SLOT_AUTORUN, SLOT_UPDATES, SLOT_NOTHING, SLOT_SNAPSHOT, SLOT_INDEXING, SLOT_INSTALL, SLOT_RESTORE}) {
        EXPECT_EQ(t[slot].shown, 1) << slot;
        EXPECT_EQ(t[slot].group, 1) << slot;
    }
    EXPECT_EQ(t[SLOT_RECYCLER].shown, 0);
    EXPECT_EQ(t[SLOT_RECYCLER].group, 2);
    /* The drivers are items 13, 15, 17, ...: n = (i - 13) / 2. */
    struct {
        int n, status, permille, checked, cand_status, group;
    } rows[] = {
        {0, STR_INST_EXTRACT, 300, 1, NB, 2},  {1, STR_INST_INSTALL, 900, 1, CAND_CURRENT | CAND_WORSE, 2},
        {2, STR_INST_EXTRACT, 400, 0, NB, 2},  {5, STR_INST_FAILED, 0, 0, CAND_CURRENT | CAND_WORSE, 2},
        {6, 0, 0, 0, CAND_INVALID, 3},         {7, 0, 0, 0, CAND_MISSING, 3},
        {8, 0, 0, 0, 0x842, 3},                {9, 0, 0, 0, 0x21, 4},
        {17, 0, 0, 0, 0x84, 4},
    };
    for (const auto &r : rows) {
        const listitem_t &item = t[13 + 2 * r.n];
        EXPECT_EQ(item.status, r.status) << r.n;
        EXPECT_EQ(item.permille, r.permille) << r.n;
        EXPECT_EQ(item.checked, r.checked) << r.n;
        ASSERT_NE(item.candidate, nullptr) << r.n;
        EXPECT_EQ(item.candidate->status, r.cand_status) << r.n;
        EXPECT_EQ(item.candidate->validity, VALIDITY_CONFIRMED) << r.n;
        EXPECT_EQ(item.group, r.group) << r.n;
    }
    /* 18 to 20 lose their drivers and show a bare device's statuses; later ones hide. */
    EXPECT_EQ(t[13 + 2 * 18].candidate, nullptr);
    EXPECT_EQ(t[13 + 2 * 20].candidate, nullptr);
    EXPECT_EQ(t[13 + 2 * 20].devresult->status, DEVRES_UNKNOWN);
    EXPECT_EQ(t[13 + 2 * 20].group, 5);
    EXPECT_EQ(t[13 + 2 * 21].shown, 0);
    EXPECT_EQ(t[13 + 2 * 21].group, 6);

    /* A filter change while the test is shown still filters device by device, and
       the items without drivers stay hidden. */
    manager_applyfilter(&t.list, 0x404);
    EXPECT_EQ(t[31].shown, LISTITEM_SHOWN);     /* 0x21, the only one its device shows */
    EXPECT_EQ(t[33].shown, LISTITEM_SHOWN);     /* 0x22 */
    EXPECT_EQ(t[35].shown, 0);                  /* 0x24, the same device's second */
    EXPECT_EQ(t[13 + 2 * 18].shown, 0);
    EXPECT_EQ(t[13 + 2 * 20].shown, 0);
    manager_layout(&t.list);
    manager_print(&t.list);
}

}  // namespace
