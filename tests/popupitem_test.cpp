/* Tests of the popups of a list item: nothing for fixed slots or items the list does
   not hold; the comparison's size from its sections, its ID colours and marker, its
   better and failed sides, a status pattern that asks for other arguments; the
   alternatives table's size from its columns, the scroll notice, its row colours, the
   hovered row and the horizontal scroll. Over matches of INF texts, off screen. */
#include <windows.h>
#include <cfgmgr32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/box.h"
#include "draw/popupitem.h"
#include "draw/popuptext.h"
#include "draw/vault.h"
#include "draw/uistate.h"
#include "drawtest.h"
#include "e2e.h"
#include "gui/manager.h"
#include "matchertest.h"

namespace {

const COLORREF BACK = 0xF4F4F4;    /* the popup box of the built-in theme */
const int OFS = 7, LINE = 12, INDENT = 10;

/* A scan set of one device and the item list over it. */
struct popscene_t {
    scene_t s;
    manager_t list;
    popscene_t() : s(61, 64) { memset(&list, 0, sizeof list); }
    ~popscene_t() { manager_free(&list); }
    void build()
    {
        s.run();
        manager_create(&list, &s.matcher);
        manager_rebuild(&list);
    }
    /* The first item of device d of kind. */
    int item(int d, int kind = LISTITEM_FIRST, int nth = 0)
    {
        for (int i = SLOT_COUNT; i < list.items_heap.count; i++)
            if (list.items[i].devresult == &s.matcher.devresults[d] && list.items[i].kind == kind && nth-- == 0)
                return i;
        return -1;
    }
};

std::string model_inf(const char *date, const std::string &lines, const std::string &version = "")
{
    return inf_text(std::string("DriverVer = ") + date + "\n" + version, "Models", "[Models]\n" + lines);
}

class PopupItem : public ::testing::Test {
  protected:
    dib_t dib, ref;
    HFONT font = NULL;
    void SetUp() override
    {
        test_settings(0);
        vaults_create();
        theme_builtin();
        ASSERT_TRUE(dib_create(&dib, 1400, 500, BACK));
        ASSERT_TRUE(dib_create(&ref, 1400, 500, BACK));
        font = gui_font();
        SelectObject(dib.dc, font);
        SelectObject(ref.dc, font);
        popup_width = popup_height = 1;
        popup_scrollx = 0;
    }
    void TearDown() override
    {
        dib_free(&dib);
        dib_free(&ref);
        DeleteObject(font);
        popup_scrollx = 0;
        vaults_destroy();
        settings_reset();
    }
    int width(const std::wstring &text)
    {
        SIZE size;
        GetTextExtentPoint32W(dib.dc, text.c_str(), (int)text.size(), &size);
        return size.cx;
    }
    /* Pixels of colour in line n (from the top margin) between x1 and x2. */
    int ink(int n, int x1, int x2, COLORREF colour)
    {
        int y = OFS + LINE * n;
        return (x2 - x1) * LINE - dib_count_not(&dib, x1, y, x2, y + LINE, colour);
    }
    int ink_at(int y, int x1, int x2, COLORREF colour)
    {
        return (x2 - x1) * LINE - dib_count_not(&dib, x1, y, x2, y + LINE, colour);
    }
    /* Paints the comparison at its measured size, as the popup does. */
    void compare(popscene_t &p, int index)
    {
        RECT probe = {0, 0, 8, 8};
        popup_compare(&p.list, dib.dc, &probe, index);
        dib_fill(&dib, BACK);
        RECT client = {0, 0, popup_width, popup_height};
        popup_compare(&p.list, dib.dc, &client, index);
    }
};

/* Hovering a fixed slot, or an item index left over from a longer list, draws nothing
   and leaves the size as it was. */
TEST_F(PopupItem, NothingForSlotsAndItemsTheListDoesNotHold)
{
    popscene_t p;
    p.s.inf(p.s.pack(), model_inf("01/01/2012,1.0.0.0", "Dev = Inst, PCI\\VEN_1\n"));
    p.s.device({L"PCI\\VEN_1"});
    p.build();
    RECT client = {0, 0, 600, 400};
    for (int index : {-1, 0, 5, 11, p.list.items_heap.count, p.list.items_heap.count + 100000}) {
        popup_compare(&p.list, dib.dc, &client, index);
        popup_alttable(&p.list, dib.dc, &client, index);
        EXPECT_EQ(dib_count_not(&dib, 0, 0, 1400, 500, BACK), 0) << index;
        EXPECT_EQ(popup_width, 1) << index;
        EXPECT_EQ(popup_height, 1) << index;
    }
    popup_compare(NULL, dib.dc, &client, 12);
    popup_alttable(NULL, dib.dc, &client, 12);
    EXPECT_EQ(popup_width, 1);
    popup_compare(&p.list, dib.dc, &client, p.item(0));
    EXPECT_GT(popup_width, 1);
}

/* The comparison's height counts its sections: the analysis and device lines, the ID
   lists, the installed driver and the candidate; without IDs and candidate the
   measured width is halved. */
TEST_F(PopupItem, ComparisonSizeBySections)
{
    std::wstring name(60, L'W');
    struct {
        const char *what;
        bool driver, candidate, hwids;
        int lines_left;          /* before the driver sections */
        int height;
        int width_halves;        /* 2: the widest line counts whole, 1: halved */
    } rows[] = {
        {"driver and candidate", true, true, true, 12, OFS + LINE * 12 + LINE + 9 * LINE + OFS, 2},
        {"candidate only", false, true, true, 12, OFS + LINE * 12 + LINE + 9 * LINE + OFS, 2},
        {"driver only", true, false, true, 8, OFS + LINE * 8 + LINE + 9 * LINE + OFS, 2},
        {"neither, with IDs", false, false, true, 8, OFS + LINE * 8 + LINE + OFS, 2},
        {"neither, no IDs", false, false, false, 8, OFS + LINE * 8 + LINE + OFS, 1},
    };
    for (const auto &r : rows) {
        popscene_t p;
        p.s.inf(p.s.pack(), model_inf("01/01/2012,1.0.0.0", r.candidate ? "Dev = Inst, PCI\\VEN_1\n" : "Dev = Inst, PCI\\VEN_X\n"));
        int d = r.hwids ? p.s.device({L"PCI\\VEN_1", L"PCI\\VEN_1&DEV_2"}) : p.s.device({}, {}, 0);
        state_device(&p.s.state, d)->desc = state_putwstr(&p.s.state, name.c_str());
        if (r.driver) {
            testdriver_t t;
            t.matching_id = L"PCI\\VEN_1";
            p.s.driver(d, t);
        }
        p.build();
        popup_width = popup_height = 1;
        compare(p, p.item(0));
        EXPECT_EQ(popup_height, r.height) << r.what;
        /* The long device name is the widest line. */
        int widest = width(name);
        if (r.width_halves == 1) widest /= 2;
        EXPECT_EQ(popup_width, 2 * (widest + INDENT + 2 * OFS)) << r.what;
    }
}

/* The IDs that equal the installed driver's or the candidate's are coloured; the first
   that equals just one of them marks that side's "ID" line better. */
TEST_F(PopupItem, IdColoursAndMarker)
{
    COLORREF hwid = theme_num(POPUP_HWID_COLOR), better = theme_num(POPUP_CMP_BETTER_COLOR);
    const wchar_t *H0 = L"PCI\\VEN_1&DEV_2&SUB_3", *H1 = L"PCI\\VEN_1&DEV_2";
    struct {
        const char *what;
        const char *offer;              /* the candidate's model-line ID */
        const wchar_t *installed;       /* NULL: no installed driver */
        std::vector<bool> coloured;     /* per hardware ID, then the compatible ID */
        int marker;                     /* 0 none, 1 installed, 2 candidate */
    } rows[] = {
        {"candidate's ID first", "PCI\\VEN_1&DEV_2&SUB_3", H1, {true, true, false, false}, 2},
        {"installed driver's ID first", "PCI\\VEN_1&DEV_2", H0, {true, true, false, false}, 1},
        {"both the same ID", "PCI\\VEN_1&DEV_2&SUB_3", H0, {true, false, false, false}, 0},
        {"no installed driver", "PCI\\VEN_1&DEV_2&SUB_3", NULL, {true, false, false, false}, 0},
        {"installed among the compatible IDs", "PCI\\VEN_1&DEV_2", L"pci\\ven_1", {false, true, false, true}, 2},
    };
    for (const auto &r : rows) {
        popscene_t p;
        p.s.inf(p.s.pack(), model_inf("01/01/2012,1.0.0.0", std::string("Dev = Inst, ") + r.offer + "\n"));
        int d = p.s.device({H0, H1, L"PCI\\VEN_9"}, {L"PCI\\VEN_1"});
        if (r.installed) {
            testdriver_t t;
            t.matching_id = r.installed;
            p.s.driver(d, t);
        }
        p.build();
        compare(p, p.item(0));
        int half = popup_width / 2, right = half + OFS + INDENT;
        /* Lines 1 to 3 the hardware IDs, line 4 the compatible IDs' heading. */
        for (size_t k = 0; k < r.coloured.size(); k++)
            EXPECT_EQ(ink(1 + (int)k + (k == 3), right, popup_width, hwid) > 10, r.coloured[k]) << r.what << " " << k;
        /* The "ID" lines: the sixth line of each driver section. */
        int y0 = OFS + LINE * 12 + LINE + 5 * LINE;
        EXPECT_EQ(ink_at(y0, half, popup_width, better) > 10, r.marker == 2) << r.what;
        EXPECT_EQ(ink_at(y0, 0, half, better) > 10, r.marker == 1) << r.what;
    }
}

/* Date, version and score: the better side in the better colour; a signature that does
   not name this Windows in the failed colour; and the status line of the device is a
   language pattern that may ask only for the problem code. */
TEST_F(PopupItem, BetterSidesAndFailedChecks)
{
    COLORREF better = theme_num(POPUP_CMP_BETTER_COLOR), invalid = theme_num(POPUP_CMP_INVALID_COLOR);
    popscene_t p;
    p.s.inf(p.s.pack(), model_inf("06/01/2012,2.0.0.0", "Dev = Inst, PCI\\VEN_1\n"));
    int d = p.s.device({L"PCI\\VEN_1"});
    state_device(&p.s.state, d)->node_status = DN_HAS_PROBLEM;
    state_device(&p.s.state, d)->problem = 10;
    testdriver_t t;
    t.matching_id = L"PCI\\VEN_1";
    t.date = {1, 1, 2010, 1, 0, 0, 0};
    t.catalog_bits = 0x80;          /* signed: it scores better than the unsigned offer */
    p.s.driver(d, t);
    p.build();
    int i = p.item(0);
    const candidate_t *cand = p.list.items[i].candidate;
    ASSERT_NE(cand, nullptr);
    ASSERT_LT(score_installed(state_devicedriver(&p.s.state, state_device(&p.s.state, d)), &p.s.state), cand->score);
    compare(p, i);
    int half = popup_width / 2;
    int y0 = OFS + LINE * 13;
    /* Lines of a driver section: heading, description, provider, date, version, ID, INF,
       section, score. */
    EXPECT_GT(ink_at(y0 + 3 * LINE, half, popup_width, better), 10);   /* candidate's date */
    EXPECT_EQ(ink_at(y0 + 3 * LINE, 0, half, better), 0);
    EXPECT_GT(ink_at(y0 + 4 * LINE, half, popup_width, better), 10);   /* its version */
    EXPECT_GT(ink_at(y0 + 8 * LINE, 0, half, better), 10);             /* the installed score */
    EXPECT_EQ(ink_at(y0 + 8 * LINE, half, popup_width, better), 0);
    /* No catalog: the signature line in the failed colour. */
    EXPECT_GT(ink(2, 0, half, invalid), 10);

    /* The status line: the twelfth on the left. */
    struct {
        const wchar_t *pattern;
        const wchar_t *expect;
    } rows[] = {
        {L"Problem %d here", L"Problem 10 here"},
        {L"Problem %s%n", L"Problem %s%n"},
        {L"Problem %d and %d", L"Problem %d and %d"},
        {L"No number", L"No number"},
    };
    for (const auto &r : rows) {
        lang_vault.keys[STR_STATUS_DEVPROBLEM].text = r.pattern;
        compare(p, i);
        dib_fill(&ref, BACK);
        popuptext_t cur;
        popuptext_init(&cur, ref.dc, OFS + INDENT, OFS + LINE * 11);
        popuptext_line(&cur, theme_num(POPUP_TEXT_COLOR), L"%s", r.expect);
        EXPECT_TRUE(dib_same(&dib, &ref, 0, OFS + LINE * 11, popup_width / 2 - 1, OFS + LINE * 12))
            << narrow(r.pattern);
    }
}

/* IDs of a snapshot far longer than any line: each is cut to a line's 4096 characters,
   the installed driver's to the comparison's own buffer, and the popup measures what
   it drew. */
TEST_F(PopupItem, LongIdsAreCut)
{
    popscene_t p;
    p.s.inf(p.s.pack(), model_inf("01/01/2012,1.0.0.0", "Dev = Inst, PCI\\VEN_1\n"));
    std::wstring id = L"PCI\\VEN_1&" + std::wstring(9000, L'W');
    int d = p.s.device({L"PCI\\VEN_1", id}, {id});
    testdriver_t t;
    t.matching_id = id;
    p.s.driver(d, t);
    p.build();
    compare(p, p.item(0));
    int line = width(std::wstring(id, 0, POPUPTEXT_MAX));
    EXPECT_GE(popup_width, 2 * line);
    EXPECT_LE(popup_width, 2 * (line + INDENT + 2 * OFS));
    RECT client = {0, 0, 600, 300};
    popup_alttable(&p.list, dib.dc, &client, p.item(0));
    EXPECT_GT(popup_width, 1);
}

/* The table is as wide as its columns and the margins, as high as its rows; a table
   wider than the space to the right of the popup gets the scroll notice two lines
   lower. */
TEST_F(PopupItem, AlternativesTableSize)
{
    RECT desktop;
    ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desktop));
    for (int desc_len : {10, 3000}) {
        popscene_t p;
        std::string desc(desc_len, 'D');
        driverpack_t *a = p.s.pack(L"DP_A.7z"), *b = p.s.pack(L"DP_B.7z");
        p.s.inf(a, model_inf("01/01/2012,1.0.0.0", desc + " = Inst, PCI\\VEN_1\n"));
        p.s.inf(b, model_inf("01/01/2014,3.0.0.0", "Newer = Inst, PCI\\VEN_1\n"));
        p.s.inf(b, model_inf("01/01/2010,2.0.0.0", "Older = Inst, PCI\\VEN_1\n"), L"old\\", L"o.inf");
        p.s.device({L"PCI\\VEN_1"});
        p.build();
        int index = p.item(0);
        RECT client = {0, 0, 600, 300};
        popup_alttable(&p.list, dib.dc, &client, index);
        /* The columns as the rows measure them. */
        int widths[POPUP_COLUMNS] = {0};
        int rows = 0;
        for (int i = SLOT_COUNT; i < p.list.items_heap.count; i++) {
            if (!p.list.items[i].candidate) continue;
            popup_altrow(&p.s.state, p.list.items[i].candidate, widths, dib.dc, 0, 0, i);
            if (p.list.items[i].kind != LISTITEM_PACKHEADER) rows++;
        }
        ASSERT_EQ(rows, 3);
        int sum = 0;
        for (int w : widths) sum += w;
        /* The last column shows the model lines' descriptions, narrow pack texts. */
        if (desc_len == 10) {
            int widest = 0;
            for (const char *text : {"DDDDDDDDDD", "Newer", "Older"}) {
                int w = width(L"| " + std::wstring(text, text + strlen(text)));
                if (w > widest) widest = w;
            }
            EXPECT_EQ(widths[14], widest);
        }
        bool wide = sum + 3 * OFS > desktop.right;
        EXPECT_EQ(wide, desc_len == 3000);
        int scroll_w = width(lang_text(STR_HINT_SCROLL));
        EXPECT_EQ(popup_width, (wide && scroll_w > sum ? scroll_w : sum) + 3 * OFS) << desc_len;
        EXPECT_EQ(popup_height, OFS + 3 * LINE + rows * LINE + (wide ? 2 * LINE : 0) + OFS) << desc_len;
    }
}

/* Row colours by validity and status, the hovered row on white, the columns shifted by
   the horizontal scroll while the headings stay. */
TEST_F(PopupItem, AlternativesRowsAndScroll)
{
    popscene_t p;
    driverpack_t *a = p.s.pack(L"DP_A.7z");
    p.s.inf(a, model_inf("01/01/2014,3.0.0.0", "Newer = Inst, PCI\\VEN_1\n"), L"n\\", L"n.inf");
    p.s.inf(a, model_inf("01/01/2008,1.0.0.0", "Older = Inst, PCI\\VEN_1\n"), L"o\\", L"o.inf");
    /* Only an Itanium section: invalid on this system. */
    p.s.inf(a, inf_text("DriverVer = 01/01/2012,2.0.0.0\n", "Models, ntia64", "[Models.ntia64]\nIa64 = Inst, PCI\\VEN_1\n"),
            L"i\\", L"i.inf");
    int d = p.s.device({L"PCI\\VEN_1"});
    testdriver_t t;
    t.matching_id = L"PCI\\VEN_1";
    t.date = {1, 1, 2010, 1, 0, 0, 0};
    p.s.driver(d, t);
    p.build();
    /* The table's rows follow the list: rank order, the invalid one last. */
    std::vector<int> drivers;
    for (int i = SLOT_COUNT; i < p.list.items_heap.count; i++)
        if (p.list.items[i].candidate && p.list.items[i].kind != LISTITEM_PACKHEADER) drivers.push_back(i);
    ASSERT_EQ(drivers.size(), 3u);
    RECT client = {0, 0, 1400, 300};
    int hovered = drivers[1];
    popup_alttable(&p.list, dib.dc, &client, hovered);
    int first_row = OFS + LINE * 4;     /* heading, installed row, empty line, heading */
    for (size_t k = 0; k < drivers.size(); k++) {
        const candidate_t *c = p.list.items[drivers[k]].candidate;
        COLORREF colour = c->validity == 0 ? theme_num(POPUP_LST_INVALID_COLOR)
                          : (c->status & (CAND_BETTER | CAND_NEWER)) ? theme_num(POPUP_LST_BETTER_COLOR)
                          : (c->status & (CAND_WORSE | CAND_OLDER)) ? theme_num(POPUP_LST_WORSE_COLOR)
                                                                     : theme_num(POPUP_TEXT_COLOR);
        EXPECT_GT(ink_at(first_row + (int)k * LINE, OFS, 1400, colour), 30) << k;
    }
    EXPECT_EQ(p.list.items[drivers[2]].candidate->validity, 0);
    /* The hovered row is drawn on white, the others on the popup's background. */
    EXPECT_GT(ink_at(first_row + LINE, OFS, 1400, RGB(255, 255, 255)), 1000);
    EXPECT_EQ(ink_at(first_row, OFS, 1400, RGB(255, 255, 255)), 0);

    dib_t plain;
    dib_create(&plain, 1400, 500, BACK);
    BitBlt(plain.dc, 0, 0, 1400, 500, dib.dc, 0, 0, SRCCOPY);
    popup_scrollx = -100;
    dib_fill(&dib, BACK);
    popup_alttable(&p.list, dib.dc, &client, hovered);
    /* Headings in place; rows 100 pixels to the left. */
    EXPECT_TRUE(dib_same(&dib, &plain, 0, OFS, 1400, OFS + LINE));
    int y = first_row;
    bool shifted = true;
    for (int x = 0; x < 1200 && shifted; x++)
        for (int r = y; r < y + LINE; r++)
            if (dib_pixel(&dib, x, r) != dib_pixel(&plain, x + 100, r)) shifted = false;
    EXPECT_TRUE(shifted);
    dib_free(&plain);
}

}  // namespace
