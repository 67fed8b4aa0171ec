/* Tests of the list painting: the style of every kind of item as a table, painted
   items read back by pixel in their style's colours (box, hover form, second-line
   colour, progress fill, the blinking result, the tree line and indent, the expand
   arrow, the two text layouts), texts from outside input cut to their space, language
   patterns that ask for other arguments, the viewport tests and the scroll range.
   Off screen, with the built-in theme. */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/box.h"
#include "draw/image.h"
#include "draw/listpaint.h"
#include "draw/uistate.h"
#include "drawtest.h"
#include "e2e.h"
#include "listtest.h"
#include "matchertest.h"

namespace {

tcand_t cand(int status, int validity = VALIDITY_CONFIRMED)
{
    tcand_t t;
    t.status = status;
    t.validity = validity;
    return t;
}

tdev_t dev(std::vector<tcand_t> cands, const wchar_t *desc = L"Device")
{
    tdev_t t;
    t.cands = cands;
    t.desc = desc;
    return t;
}

tdev_t bare(int devres, const wchar_t *desc = L"Bare")
{
    tdev_t t;
    t.devres = devres;
    t.desc = desc;
    return t;
}

const int NB = CAND_NEWER | CAND_BETTER;

/* Colours of the built-in theme (0x00BBGGRR as the theme writes them). */
const COLORREF ITEM = 0xA09090, ITEM_H = 0xB0A4A4, WHITE = 0xFFFFFF, BLACK = 0;

/* The built-in theme's item geometry in a 600 x 400 list window. */
const int X = 10, W = 580, WY = 32, DIST0 = 37, INTEND = 30, TEXT_X = 64, TEXT_Y = 3, DIST_Y = 13;

class ListPaint : public ::testing::Test {
  protected:
    dib_t dib, ref;
    HFONT font = NULL;
    static inline int range;
    static void setrange(int max) { range = max; }
    void SetUp() override
    {
        test_settings(0);
        vaults_create();
        theme_builtin();
        fakeview_t::install();
        list_view.setscrollrange = setrange;
        range = -1;
        field_width = 600;
        field_height = 400;
        install_state = INSTALL_IDLE;
        install_curitem = 0;
        download_paused = 0;
        kbd_zone = 0;
        ASSERT_TRUE(dib_create(&dib, 600, 400, WHITE));
        ASSERT_TRUE(dib_create(&ref, 600, 400, WHITE));
        font = gui_font();
        hGuiFont = font;
        SelectObject(dib.dc, font);
        SelectObject(ref.dc, font);
    }
    void TearDown() override
    {
        dib_free(&dib);
        dib_free(&ref);
        hGuiFont = NULL;
        DeleteObject(font);
        memset(&list_view, 0, sizeof list_view);
        manager_cur = &managers[0];
        field_width = field_height = 0;
        install_state = INSTALL_IDLE;
        install_curitem = 0;
        kbd_zone = 0;
        vaults_destroy();
        settings_reset();
    }
    /* Places item i so that it is painted with its top at y (items from 11 on scroll). */
    static void place(manager_t *list, int i, int y, bool shown = true)
    {
        list->items[i].pos = list->items[i].target = listitem_fixed(y + DIST0);
        if (shown && !list->items[i].shown) list->items[i].shown = LISTITEM_SHOWN;
    }
    /* The first item of kind of device d's group, from slot 12 on. */
    static int item_of(manager_t *list, int group, int kind, int nth = 0)
    {
        for (int i = SLOT_COUNT; i < list->items_heap.count; i++)
            if (list->items[i].group == group && list->items[i].kind == kind && nth-- == 0) return i;
        return -1;
    }
    /* The first item of device d of the scene. */
    static int item_dev(manager_t *list, listscene_t &scene, int d)
    {
        for (int i = SLOT_COUNT; i < list->items_heap.count; i++)
            if (list->items[i].devresult == &scene.matcher.devresults[d] && list->items[i].kind == LISTITEM_FIRST)
                return i;
        return -1;
    }
    int count(int x1, int y1, int x2, int y2, COLORREF colour)
    {
        return (x2 - x1) * (y2 - y1) - dib_count_not(&dib, x1, y1, x2, y2, colour);
    }
    /* True when the inside of the bar at y from x1 to x2 (its right edge) is all colour:
       its rounded corners and its outline left out. */
    bool clean(int x1, int x2, int y, COLORREF colour)
    {
        int corner = x2 - 12 > x1 ? x2 - 12 : x1;
        return dib_count_not(&dib, x1, y + 2, corner, y + WY - 2, colour) == 0 &&
               dib_count_not(&dib, corner, y + 11, x2 - 2, y + WY - 11, colour) == 0;
    }
    /* The leftmost column of x1..x2 holding a pixel of colour in rows y1..y2; -1 none. */
    int first_x(int x1, int y1, int x2, int y2, COLORREF colour)
    {
        for (int x = x1; x < x2; x++)
            if (count(x, y1, x + 1, y2, colour)) return x;
        return -1;
    }
};

struct boxrow_t {
    const char *name;
    int index;                  /* a slot, or DRIVER, HEADER, BARE for the scene's items */
    int cand_status;            /* for DRIVER and HEADER */
    int validity;
    int item_status;
    int devres;                 /* for BARE */
    int expect;
};
const int DRIVER = -10, HEADER = -11, BARE = -12, NONE = -13, OUTSIDE = -14;

/* Every rule of the style table, one row each: fixed slots by their index and status,
   then the general rules for drivers, headers and devices without candidates. */
TEST_F(ListPaint, StyleOfEveryItemKind)
{
    const boxrow_t rows[] = {
        {"autorun warning", SLOT_AUTORUN, 0, 2, 0, 0, BOX_STYLE_VR},
        {"recycler warning", SLOT_RECYCLER, 0, 2, 0, 0, BOX_STYLE_VR},
        {"hidden-folder warning", SLOT_HIDDEN, 0, 2, 0, 0, BOX_STYLE_VR},
        {"empty driver folder", SLOT_EMPTYDRP, 0, 2, 0, 0, BOX_STYLE_IF},
        {"custom folder", SLOT_DRPEXT, 0, 2, 0, 0, BOX_STYLE_IF},
        {"snapshot", SLOT_SNAPSHOT, 0, 2, 0, 0, BOX_STYLE_IF},
        {"update offer, devices listed", SLOT_UPDATES, 0, 2, 0, 0, BOX_STYLE_IU},
        {"up to date, devices listed", SLOT_NOTHING, 0, 2, 0, 0, BOX_STYLE_IU},
        {"slot 0", SLOT_NONE, 0, 2, 0, 0, BOX_DRVITEM},
        {"indexing", SLOT_INDEXING, 0, 2, 0, 0, BOX_DRVITEM},
        {"installing", SLOT_INSTALL, 0, 2, STR_INST_INSTALLING, 0, BOX_STYLE_D0},
        {"extracting", SLOT_INSTALL, 0, 2, STR_EXTR_EXTRACTING, 0, BOX_STYLE_D0},
        {"completed", SLOT_INSTALL, 0, 2, STR_INST_COMPLITED, 0, BOX_STYLE_D1},
        {"completed, restart", SLOT_INSTALL, 0, 2, STR_INST_COMPLITED_RB, 0, BOX_STYLE_D2},
        {"stopped", SLOT_INSTALL, 0, 2, STR_INST_STOPPING, 0, BOX_STYLE_DE},
        {"install bar, other status", SLOT_INSTALL, 0, 2, STR_INST_OK, 0, BOX_DRVITEM},
        {"install bar, no status", SLOT_INSTALL, 0, 2, 0, 0, BOX_DRVITEM},
        {"restore point offered", SLOT_RESTORE, 0, 2, STR_RESTOREPOINT, 0, BOX_DRVITEM},
        {"restore point creating", SLOT_RESTORE, 0, 2, STR_REST_CREATING, 0, BOX_STYLE_D0},
        {"restore point created", SLOT_RESTORE, 0, 2, STR_REST_CREATED, 0, BOX_STYLE_D1},
        {"restore point failed", SLOT_RESTORE, 0, 2, STR_REST_FAILED, 0, BOX_STYLE_DE},
        {"better, newer", DRIVER, 0x21, 2, 0, 0, BOX_STYLE_BN},
        {"same, newer", DRIVER, 0x22, 2, 0, 0, BOX_STYLE_SN},
        {"worse, newer", DRIVER, 0x24, 2, 0, 0, BOX_STYLE_WN},
        {"better, same date", DRIVER, 0x41, 2, 0, 0, BOX_STYLE_BC},
        {"same, same date", DRIVER, 0x42, 2, 0, 0, BOX_STYLE_SC},
        {"worse, same date", DRIVER, 0x44, 2, 0, 0, BOX_STYLE_WC},
        {"better, older", DRIVER, 0x81, 2, 0, 0, BOX_STYLE_BO},
        {"same, older", DRIVER, 0x82, 2, 0, 0, BOX_STYLE_SO},
        {"worse, older", DRIVER, 0x84, 2, 0, 0, BOX_STYLE_WO},
        {"two pairs: the first wins", DRIVER, 0x61, 2, 0, 0, BOX_STYLE_BN},
        {"duplicate keeps its pair", DRIVER, CAND_DUP | 0x21, 2, 0, 0, BOX_STYLE_BN},
        {"newer alone", DRIVER, CAND_NEWER, 2, 0, 0, BOX_DRVITEM},
        {"no bits", DRIVER, 0, 2, 0, 0, BOX_DRVITEM},
        {"not signed", DRIVER, 0x21, 1, 0, 0, BOX_STYLE_WO},
        {"missing driver", DRIVER, CAND_MISSING, 2, 0, 0, BOX_STYLE_MS},
        {"missing before not signed", DRIVER, CAND_MISSING, 1, 0, 0, BOX_STYLE_MS},
        {"invalid", DRIVER, CAND_INVALID | CAND_BETTER, 0, 0, 0, BOX_STYLE_IN},
        {"invalid before a status", DRIVER, CAND_INVALID, 0, STR_INST_OK, 0, BOX_STYLE_IN},
        {"extracting", DRIVER, CAND_MISSING, 2, STR_INST_EXTRACT, 0, BOX_STYLE_D0},
        {"installing", DRIVER, 0x21, 1, STR_INST_INSTALL, 0, BOX_STYLE_D0},
        {"installed", DRIVER, 0x21, 2, STR_INST_OK, 0, BOX_STYLE_D1},
        {"extracted", DRIVER, 0x21, 2, STR_EXTR_OK, 0, BOX_STYLE_D1},
        {"installed, restart", DRIVER, 0x21, 2, STR_INST_REBOOT, 0, BOX_STYLE_D2},
        {"install failed", DRIVER, 0x21, 2, STR_INST_FAILED, 0, BOX_STYLE_DE},
        {"extraction failed", DRIVER, 0x21, 2, STR_EXTR_FAILED, 0, BOX_STYLE_DE},
        {"stopped driver keeps its pair", DRIVER, 0x21, 2, STR_INST_STOPPING, 0, BOX_STYLE_BN},
        {"pack-name header", HEADER, 0x21, 2, 0, 0, BOX_STYLE_PN},
        {"invalid pack-name header", HEADER, CAND_INVALID, 0, 0, 0, BOX_STYLE_PN},
        {"standard driver", BARE, 0, 2, 0, DEVRES_STANDARD, BOX_STYLE_NS},
        {"unknown driver", BARE, 0, 2, 0, DEVRES_UNKNOWN, BOX_STYLE_NU},
        {"no driver", BARE, 0, 2, 0, DEVRES_MISSING, BOX_STYLE_NM},
        {"device without a status", BARE, 0, 2, 0, 0, BOX_DRVITEM},
        {"neither device nor driver", NONE, 0, 2, 0, 0, BOX_DRVITEM},
        {"outside the list", OUTSIDE, 0, 2, 0, 0, BOX_DRVITEM},
    };
    listscene_t scene({dev({cand(NB)}), bare(DEVRES_MISSING)});
    tlist_t list(&scene.matcher);
    manager_cur = &list.list;
    int header = item_of(&list.list, SLOT_COUNT, LISTITEM_PACKHEADER);
    int driver = item_of(&list.list, SLOT_COUNT, LISTITEM_FIRST);
    int device = item_of(&list.list, SLOT_COUNT + 1, LISTITEM_FIRST);
    ASSERT_GE(header, 0);
    ASSERT_GE(driver, 0);
    ASSERT_GE(device, 0);
    for (const boxrow_t &r : rows) {
        int index = r.index;
        scene.cand(0).status = r.cand_status;
        scene.cand(0).validity = r.validity;
        list[driver].status = list[header].status = 0;
        matcher_t *m = &scene.matcher;
        m->devresults[1].status = r.devres;
        list[device].devresult = &m->devresults[1];
        if (index == DRIVER) index = driver;
        if (index == HEADER) index = header;
        if (index == BARE) index = device;
        if (index == NONE) {
            index = device;
            list[device].devresult = NULL;
        }
        if (index == OUTSIDE) index = list.count();
        if (index >= 0 && index < list.count()) list[index].status = r.item_status;
        EXPECT_EQ(listitem_boxid(index), r.expect) << r.name;
        if (index < SLOT_COUNT) list[index].status = 0;
    }
    EXPECT_EQ(listitem_boxid(-1), BOX_DRVITEM);

    /* Before any scan the list holds only its slots: the notices are information. */
    manager_t slots;
    manager_create(&slots, &scene.matcher);
    manager_cur = &slots;
    EXPECT_EQ(listitem_boxid(SLOT_UPDATES), BOX_STYLE_IF);
    EXPECT_EQ(listitem_boxid(SLOT_NOTHING), BOX_STYLE_IF);
    /* The list painted is the one asked, not the shown one. */
    EXPECT_EQ(listitem_boxidof(&list.list, SLOT_UPDATES), BOX_STYLE_IU);
    manager_cur = &managers[0];
    manager_free(&slots);

    /* Each style's text colours are the last two keys of its block. */
    EXPECT_EQ(style_text1(BOX_STYLE_VR), (COLORREF)theme_num(DRVITEM_TEXT1_COLOR_VR));
    EXPECT_EQ(style_text2(BOX_STYLE_BN), (COLORREF)theme_num(DRVITEM_TEXT2_COLOR_BN));
    EXPECT_EQ(style_text2(BOX_STYLE_PN), (COLORREF)theme_num(DRVITEM_TEXT2_COLOR_PN));
    EXPECT_EQ(style_text1(BOX_DRVITEM), (COLORREF)theme_num(DRVITEM_TEXT1_COLOR));
}

/* A driver, a device without a driver and a missing driver, each in its box and its
   second-line colour; the hover form; a progress fill. */
TEST_F(ListPaint, ItemsInTheirStyleColours)
{
    listscene_t scene({dev({cand(NB)}), bare(DEVRES_MISSING), dev({cand(CAND_MISSING)})});
    tlist_t list(&scene.matcher);
    int drv = item_dev(&list.list, scene, 0), nm = item_dev(&list.list, scene, 1), ms = item_dev(&list.list, scene, 2);
    place(&list.list, drv, 20);
    place(&list.list, nm, 60);
    place(&list.list, ms, 100);
    EXPECT_EQ(listitem_paint(&list.list, dib.dc, drv, 0, ZONE_NONE, 0), 1);
    EXPECT_EQ(listitem_paint(&list.list, dib.dc, nm, 0, ZONE_NONE, 0), 1);
    EXPECT_EQ(listitem_paint(&list.list, dib.dc, ms, 0, ZONE_NONE, 0), 1);
    EXPECT_EQ(dib_pixel(&dib, X + 27, 20 + 28), ITEM);
    EXPECT_EQ(dib_pixel(&dib, X + 27, 60 + 28), 0x0000DFu);
    EXPECT_EQ(dib_pixel(&dib, X + 27, 100 + 28), ITEM);
    /* Outside the bar: untouched. */
    EXPECT_EQ(dib_pixel(&dib, X - 2, 20 + 16), WHITE);
    EXPECT_EQ(dib_pixel(&dib, X + W + 1, 20 + 16), WHITE);
    /* The status in the second column in the style's second colour: green for a better
       newer driver, orange for a missing one; none of it in the first column. */
    int c = (W - TEXT_X - 31) / 2, col2 = X + TEXT_X + c;
    EXPECT_GT(count(col2, 20, X + W, 20 + WY, theme_num(DRVITEM_TEXT2_COLOR_BN)), 20);
    EXPECT_EQ(count(X, 20, col2 - 1, 20 + WY, theme_num(DRVITEM_TEXT2_COLOR_BN)), 0);
    EXPECT_GT(count(col2, 100, X + W, 100 + WY, theme_num(DRVITEM_TEXT2_COLOR_MS)), 20);
    /* A device without a driver writes both lines in white on red. */
    EXPECT_GT(count(X + TEXT_X, 60, X + W, 60 + WY, WHITE), 20);

    /* The hover form, over the check box zone too. */
    listitem_paint(&list.list, dib.dc, drv, 0, ZONE_CHECKBOX, 0);
    EXPECT_EQ(dib_pixel(&dib, X + 27, 20 + 28), ITEM_H);

    /* Half done: the left half holds the progress fill, the right half the box. */
    list[drv].permille = 500;
    listitem_paint(&list.list, dib.dc, drv, 0, ZONE_NONE, 0);
    EXPECT_EQ(dib_pixel(&dib, X + W / 4, 20 + 29), (COLORREF)theme_num(PROGR_INSIDE_COLOR));
    EXPECT_EQ(dib_pixel(&dib, X + 3 * W / 4, 20 + 29), ITEM);
}

/* A finished installation's bar alternates between its box and its hover form every
   200 ms while the state is idle; while installing it keeps its box. */
TEST_F(ListPaint, FinishedInstallationBlinks)
{
    listscene_t scene({dev({cand(NB)})});
    tlist_t list(&scene.matcher);
    place(&list.list, SLOT_INSTALL, 20);
    list[SLOT_INSTALL].status = STR_INST_COMPLITED;
    COLORREF d1 = theme_num(DRVITEM_INSIDE_COLOR_D1), d1_h = theme_num(DRVITEM_INSIDE_COLOR_D1_H);
    struct {
        int elapsed;
        int state;
        COLORREF expect;
    } rows[] = {
        {0, INSTALL_IDLE, d1},      {199, INSTALL_IDLE, d1}, {200, INSTALL_IDLE, d1_h},
        {399, INSTALL_IDLE, d1_h},  {400, INSTALL_IDLE, d1}, {250, INSTALL_FINISHED, d1},
    };
    for (const auto &r : rows) {
        list.list.layout_tick = (int32_t)(fakeview_t::now - r.elapsed);
        install_state = r.state;
        listitem_paint(&list.list, dib.dc, SLOT_INSTALL, 0, ZONE_NONE, 0);
        EXPECT_EQ(dib_pixel(&dib, X + 27, 20 + 28), r.expect) << r.elapsed << " " << r.state;
    }
}

/* An alternative driver is indented, and its tree line runs from the bottom of its
   device's first item down to its middle and right to its left edge. */
TEST_F(ListPaint, AlternativeIndentedWithItsTreeLine)
{
    listscene_t scene({dev({cand(NB), cand(CAND_CURRENT | CAND_SAME)})});
    tlist_t list(&scene.matcher);
    int first = item_of(&list.list, 12, LISTITEM_FIRST), alt = item_of(&list.list, 12, LISTITEM_ALT);
    place(&list.list, first, 20);
    place(&list.list, alt, 100);
    listitem_paint(&list.list, dib.dc, alt, 0, ZONE_NONE, 0);
    /* Its box starts INTEND pixels to the right. */
    EXPECT_EQ(dib_pixel(&dib, X + 27, 100 + 28), WHITE);
    EXPECT_EQ(dib_pixel(&dib, X + INTEND + 27, 100 + 28), ITEM);
    /* The line: 3 pixels wide, centred INTEND / 2 left of the indented edge. */
    int lx = X + INTEND - INTEND / 2;
    EXPECT_EQ(dib_pixel(&dib, lx, 20 + WY + 2), BLACK);
    EXPECT_EQ(dib_pixel(&dib, lx, 100 + 8), BLACK);
    EXPECT_EQ(dib_pixel(&dib, lx, 20 + WY - 3), WHITE);   /* it starts at the first's bottom */
    EXPECT_EQ(dib_pixel(&dib, lx + 8, 100 + WY / 2), BLACK);
    EXPECT_EQ(dib_pixel(&dib, lx + 8, 100 + WY / 2 + 4), WHITE);
    EXPECT_EQ(dib_pixel(&dib, lx, 100 + WY / 2 + 4), WHITE);

    /* With its device's first driver hidden it is nobody's child: not indented, no line. */
    dib_fill(&dib, WHITE);
    list[first].shown = 0;
    listitem_paint(&list.list, dib.dc, alt, 0, ZONE_NONE, 0);
    EXPECT_EQ(dib_pixel(&dib, X + 27, 100 + 28), ITEM);
    EXPECT_EQ(dib_pixel(&dib, lx, 100 + 3), ITEM);
}

/* The expand arrow needs two drivers that are not invalid, and only the first item of
   the device carries it; it points up once the device is expanded. */
TEST_F(ListPaint, ExpandArrowForTwoValidDrivers)
{
    ASSERT_NE(theme_icons[ICON_EXPAND_DOWN].pixels, nullptr);
    int icon = theme_num(ITEM_ICON_SIZE);
    int ax = X + W - 2 * icon + 10;
    struct {
        const char *name;
        std::vector<tcand_t> cands;
        int kind;
        bool arrow;
    } rows[] = {
        {"two valid", {cand(NB), cand(CAND_CURRENT | CAND_SAME)}, LISTITEM_FIRST, true},
        {"one valid, one invalid", {cand(NB), cand(CAND_INVALID | CAND_BETTER, 0)}, LISTITEM_FIRST, false},
        {"one", {cand(NB)}, LISTITEM_FIRST, false},
        {"on the alternative", {cand(NB), cand(CAND_CURRENT | CAND_SAME)}, LISTITEM_ALT, false},
    };
    for (const auto &r : rows) {
        listscene_t scene({dev(r.cands)});
        tlist_t list(&scene.matcher);
        int i = item_of(&list.list, 12, r.kind);
        place(&list.list, i, 20);
        dib_fill(&dib, WHITE);
        listitem_paint(&list.list, dib.dc, i, 0, ZONE_NONE, 0);
        int ink = dib_count_not(&dib, ax, 21, ax + 32, 20 + WY - 1, ITEM);
        EXPECT_EQ(ink > 50, r.arrow) << r.name << " " << ink;
    }
    /* Down while collapsed, up once expanded, the hover form over the expand zone. */
    listscene_t scene({dev({cand(NB), cand(CAND_CURRENT | CAND_SAME)})});
    tlist_t list(&scene.matcher);
    int i = item_of(&list.list, 12, LISTITEM_FIRST);
    place(&list.list, i, 20);
    dib_t shots[3];
    for (int k = 0; k < 3; k++) {
        list[i].shown = k == 1 ? (LISTITEM_SHOWN | LISTITEM_EXPANDED) : LISTITEM_SHOWN;
        dib_fill(&dib, WHITE);
        listitem_paint(&list.list, dib.dc, i, 0, k == 2 ? ZONE_EXPAND : ZONE_NONE, 0);
        dib_create(&shots[k], 32, 32, WHITE);
        BitBlt(shots[k].dc, 0, 0, 32, 32, dib.dc, ax, 20 + TEXT_Y, SRCCOPY);
    }
    EXPECT_FALSE(dib_same(&shots[0], &shots[1], 0, 0, 32, 32));
    EXPECT_FALSE(dib_same(&shots[0], &shots[2], 0, 0, 32, 32));
    for (dib_t &d : shots) dib_free(&d);
}

/* Without "-oldstyle" the two texts are columns side by side; with it (or with
   "-showdrpnames1") two lines under each other. */
TEST_F(ListPaint, TwoColumnsOrTwoLines)
{
    listscene_t scene({dev({cand(NB)})});
    tlist_t list(&scene.matcher);
    int i = item_of(&list.list, 12, LISTITEM_FIRST);
    place(&list.list, i, 20);
    COLORREF green = theme_num(DRVITEM_TEXT2_COLOR_BN);
    int c = (W - TEXT_X - 31) / 2;
    listitem_paint(&list.list, dib.dc, i, 0, ZONE_NONE, 0);
    int col = first_x(X, 20, X + W, 20 + WY, green);
    EXPECT_GE(col, X + TEXT_X + c);
    EXPECT_LE(col, X + TEXT_X + c + 3);
    EXPECT_EQ(count(X, 20 + TEXT_Y + DIST_Y, X + W, 20 + WY, green), 0);   /* all on the first row */
    for (unsigned flag : {(unsigned)OPT_OLDSTYLE, (unsigned)OPT_SHOWDRPNAMES1}) {
        optflags = flag;
        dib_fill(&dib, WHITE);
        listitem_paint(&list.list, dib.dc, i, 0, ZONE_NONE, 0);
        int line = first_x(X, 20, X + W, 20 + WY, green);
        EXPECT_GE(line, X + TEXT_X) << flag;
        EXPECT_LE(line, X + TEXT_X + 3) << flag;
        EXPECT_EQ(count(X, 20, X + W, 20 + TEXT_Y + DIST_Y, green), 0) << flag;   /* all on the second */
    }
    optflags = 0;
}

/* Texts from a snapshot or a pack are drawn only inside their room: a device name of
   thousands of characters without a blank, in the first column and on one line; a
   snapshot path in the snapshot bar; a model-line description longer than any buffer. */
TEST_F(ListPaint, LongNamesCutToTheirSpace)
{
    std::wstring word(5000, L'W'), words;
    while (words.size() < 5000) words += L"Mmmm Wwww ";
    int c = (W - TEXT_X - 31) / 2, col1_end = X + TEXT_X + c - 4;
    for (const std::wstring &name : {word, words}) {
        listscene_t scene({bare(0, name.c_str())});
        tlist_t list(&scene.matcher);
        int i = item_of(&list.list, 12, LISTITEM_FIRST);
        place(&list.list, i, 20);
        dib_fill(&dib, WHITE);
        listitem_paint(&list.list, dib.dc, i, 0, ZONE_NONE, 0);
        EXPECT_GT(count(X + TEXT_X, 21, col1_end, 20 + WY - 1, BLACK), 40);
        EXPECT_TRUE(clean(col1_end, X + W, 20, ITEM)) << name.size();
        /* Nothing below the bar, although the column is 90 pixels high. */
        EXPECT_EQ(dib_count_not(&dib, X, 20 + WY + 1, X + W, 20 + 90, WHITE), 0);
        optflags = OPT_OLDSTYLE;
        dib_fill(&dib, WHITE);
        listitem_paint(&list.list, dib.dc, i, 0, ZONE_NONE, 0);
        EXPECT_GT(count(X + W - 60, 21, X + W - 8, 20 + 16, BLACK), 2);
        EXPECT_TRUE(clean(X + W - 8, X + W, 20, ITEM));
        optflags = 0;
    }

    listscene_t scene({dev({cand(NB)})});
    tlist_t list(&scene.matcher);
    std::wstring path = L"T:\\";
    while (path.size() < OPT_TEXT - 40) path += L"folder\\";
    wcscpy(snapshot_name, path.c_str());
    place(&list.list, SLOT_SNAPSHOT, 20);
    dib_fill(&dib, WHITE);
    listitem_paint(&list.list, dib.dc, SLOT_SNAPSHOT, 0, ZONE_NONE, 0);
    COLORREF inside = theme_num(DRVITEM_INSIDE_COLOR_IF);
    EXPECT_GT(dib_count_not(&dib, X + TEXT_X, 21, X + W - 8, 20 + WY - 1, inside), 100);
    EXPECT_TRUE(clean(X + W - 8, X + W, 20, inside));
}

/* A model line's description of thousands of characters, from a real INF: widened into
   the painter's text, cut, inside the first column. */
TEST_F(ListPaint, LongPackTextsStayInTheirBuffer)
{
    scene_t s(61, 64);
    std::string desc(6000, 'D');
    s.inf(s.pack(L"long.7z"), inf_text("DriverVer = 01/01/2010,1.0.0.0\n", "Models",
                                       "[Models]\n" + desc + " = Inst, PCI\\VEN_1\n"));
    s.device({L"PCI\\VEN_1"});
    s.run();
    ASSERT_EQ(s.count(0), 1);
    ASSERT_EQ(strlen(candidate_desc(&s.cand(0))), desc.size());
    field_width = 600;
    field_height = 400;
    theme_builtin();
    manager_t list;
    manager_create(&list, &s.matcher);
    manager_rebuild(&list);
    int i = item_of(&list, 12, LISTITEM_FIRST);
    place(&list, i, 20);
    optflags = OPT_OLDSTYLE;
    listitem_paint(&list, dib.dc, i, 0, ZONE_NONE, 0);
    EXPECT_GT(count(X + TEXT_X, 20 + TEXT_Y, X + W - 8, 20 + TEXT_Y + DIST_Y, BLACK), 100);
    EXPECT_TRUE(clean(X + W - 8, X + W, 20, ITEM));
    optflags = 0;
    manager_free(&list);
}

/* A language file's pattern that asks for other arguments than the painter passes is
   drawn as it stands. Each paint is compared with the same item painted with the
   pattern's text empty and the expected text added where the painter writes a line. */
TEST_F(ListPaint, LanguagePatternsGetOnlyTheirArguments)
{
    listscene_t scene({dev({cand(CAND_MISSING)})});
    tlist_t list(&scene.matcher);
    optflags = OPT_OLDSTYLE;
    int drv = item_of(&list.list, 12, LISTITEM_FIRST);
    list[drv].status = STR_INST_EXTRACT;
    list[drv].permille = 350;
    list[SLOT_UPDATES].value1 = 3;
    download_paused = 1;
    struct {
        const char *name;
        int index;              /* 0: the driver */
        int key;
        const wchar_t *pattern;
        const wchar_t *expect;
        int line;               /* 0 first, 1 second */
    } rows[] = {
        {"offer, packs", SLOT_UPDATES, STR_UPD_AVAIL2, L"%d packs", L"3 packs", 0},
        {"offer asks for texts", SLOT_UPDATES, STR_UPD_AVAIL2, L"%s%s%s%n", L"%s%s%s%n", 0},
        {"offer asks for two", SLOT_UPDATES, STR_UPD_AVAIL2, L"%d of %d", L"%d of %d", 0},
        {"extracting", 0, STR_INST_EXTRACT, L"Unpacking %d%%", L"Unpacking 45%", 1},
        {"extracting asks for a text", 0, STR_INST_EXTRACT, L"%s %d%%", L"%s %d%", 1},
        {"extracting asks for a pointer", 0, STR_INST_EXTRACT, L"%n%p", L"%n%p", 1},
    };
    for (const auto &r : rows) {
        int index = r.index ? r.index : drv;
        place(&list.list, index, 20);
        int box = listitem_boxidof(&list.list, index);
        lang_vault.keys[r.key].text = r.pattern;
        dib_fill(&dib, WHITE);
        listitem_paint(&list.list, dib.dc, index, 0, ZONE_NONE, 0);
        lang_vault.keys[r.key].text = L"";
        dib_fill(&ref, WHITE);
        listitem_paint(&list.list, ref.dc, index, 0, ZONE_NONE, 0);
        int y = 20 + TEXT_Y + (r.line ? DIST_Y : 0);
        RECT rect = {X + TEXT_X, y, X + W - 8, y + 24};
        SetTextColor(ref.dc, r.line ? style_text2(box) : style_text1(box));
        DrawTextW(ref.dc, r.expect, -1, &rect, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        EXPECT_TRUE(dib_same(&dib, &ref, 0, 0, 600, 400)) << r.name;
    }
    download_paused = 0;
    optflags = 0;
}

TEST_F(ListPaint, ViewportTests)
{
    listscene_t scene({dev({cand(NB), cand(CAND_CURRENT | CAND_SAME)})});
    tlist_t list(&scene.matcher);
    int n = list.count();
    ASSERT_GE(n, 16);
    for (int i = 0; i < n; i++) list[i].pos = listitem_fixed(100 + 10 * i);
    struct {
        int index, y, scroll;
        bool off;
    } rows[] = {
        {5, -500, 0, false},       /* fixed slots are never skipped here */
        {10, 5000, 0, false},
        {11, 100, 0, false},
        {12, 100, 0, false},
        {12, 0, 0, true},          /* its top a whole step above the window */
        {12, 1, 0, false},
        {12, 400 + DIST0, 0, false},
        {12, 401 + DIST0, 0, true},
        {12, 300, 300, true},
        {13, 100 + 10 * 12, 0, true},   /* resting on the item before it */
    };
    for (const auto &r : rows)
        EXPECT_EQ(!!listitem_offscreen(&list.list, r.y, r.scroll, r.index), r.off) << r.index << " " << r.y;

    /* listitem_paint skips what lies outside, fixed or not. */
    list[13].pos = listitem_fixed(400 + DIST0 + 1);
    EXPECT_EQ(listitem_paint(&list.list, dib.dc, 13, 0, ZONE_NONE, 0), 0);
    list[13].pos = listitem_fixed(0);
    EXPECT_EQ(listitem_paint(&list.list, dib.dc, 13, 0, ZONE_NONE, 0), 0);
    list[13].pos = listitem_fixed(1);
    EXPECT_EQ(listitem_paint(&list.list, dib.dc, 13, 0, ZONE_NONE, 0), 1);
    EXPECT_EQ(listitem_paint(&list.list, dib.dc, 13, 1, ZONE_NONE, 0), 0);   /* scrolled off */
    EXPECT_EQ(listitem_paint(&list.list, dib.dc, SLOT_INSTALL, 10000, ZONE_NONE, 0), 1);  /* slots stay */
    EXPECT_EQ(listitem_paint(&list.list, dib.dc, n, 0, ZONE_NONE, 0), 0);
    EXPECT_EQ(listitem_paint(&list.list, dib.dc, -1, 0, ZONE_NONE, 0), 0);

    /* The fixed items' bottom: the y of the last shown one among 0 to 10. */
    for (int i = 0; i < n; i++) list[i].shown = 0;
    EXPECT_EQ(manager_slotsbottom(&list.list), 0);
    list[SLOT_RESTORE].shown = 1;
    EXPECT_EQ(manager_slotsbottom(&list.list), 0);
    list[SLOT_SNAPSHOT].shown = 1;
    list[SLOT_AUTORUN].shown = 1;
    EXPECT_EQ(manager_slotsbottom(&list.list), 100 + 10 * SLOT_SNAPSHOT);
}

/* Scrolled items slide under the fixed ones: nothing of them above the last fixed item. */
TEST_F(ListPaint, ScrolledItemsStayUnderTheFixedOnes)
{
    listscene_t scene({bare(DEVRES_MISSING)});
    tlist_t list(&scene.matcher);
    int i = item_of(&list.list, 12, LISTITEM_FIRST);
    place(&list.list, i, 40);
    listitem_paint(&list.list, dib.dc, i, 0, ZONE_NONE, 60);
    EXPECT_EQ(dib_count_not(&dib, 0, 0, 600, 60, WHITE), 0);
    EXPECT_EQ(dib_pixel(&dib, X + 27, 40 + 28), 0x0000DFu);
}

/* The list: the hovered item in its hover form, the scroll range the lowest shown item's
   y plus 20, the installer's progress update run first. */
TEST_F(ListPaint, ListPaintHoverAndScrollRange)
{
    static int progress_runs;
    progress_runs = 0;
    listpaint_progress = [](manager_t *) { progress_runs++; };
    listscene_t scene({bare(DEVRES_MISSING), dev({cand(NB)}), bare(DEVRES_MISSING)});
    tlist_t list(&scene.matcher);
    manager_applyfilter(&list.list, 1190);
    manager_layout(&list.list);
    list.settle();
    int lowest = 0;
    for (int i = 0; i < list.count(); i++)
        if (list[i].shown && listitem_y(&list[i]) > lowest) lowest = listitem_y(&list[i]);
    int drv = item_dev(&list.list, scene, 1);
    ASSERT_TRUE(list[drv].shown);
    int y = listitem_y(&list[drv]) - DIST0;
    /* The keyboard focus on the driver's row makes it the hovered item. */
    int row = 0;
    for (int i = 0; i < drv; i++)
        if (list[i].shown && list[i].kind != LISTITEM_PACKHEADER) row++;
    kbd_zone = 1;
    kbd_focus[1] = row;
    manager_paint(&list.list, dib.dc, 0);
    EXPECT_EQ(progress_runs, 1);
    EXPECT_EQ(range, lowest + 20);
    EXPECT_EQ(dib_pixel(&dib, X + 27, y + 28), ITEM_H);
    kbd_zone = 0;
    manager_paint(&list.list, dib.dc, 0);
    EXPECT_EQ(dib_pixel(&dib, X + 27, y + 28), ITEM);
    listpaint_progress = NULL;

    /* Nothing shown: the range is 20. */
    for (int i = 0; i < list.count(); i++) list[i].shown = 0;
    manager_paint(&list.list, dib.dc, 0);
    EXPECT_EQ(range, 20);
}

/* The installation bar names the driver being worked on; a position the list no longer
   holds (the list was rebuilt meanwhile) names none and reads nothing past the list. */
TEST_F(ListPaint, InstallBarNamesOnlyItemsOfTheList)
{
    scene_t s(61, 64);
    s.inf(s.pack(L"p.7z"), inf_text("DriverVer = 01/01/2010,1.0.0.0\n", "Models",
                                    "[Models]\n\"Named Driver\" = Inst, PCI\\VEN_1\n"));
    s.device({L"PCI\\VEN_1"});
    s.run();
    field_width = 600;
    field_height = 400;
    theme_builtin();
    manager_t list;
    manager_create(&list, &s.matcher);
    manager_rebuild(&list);
    place(&list, SLOT_INSTALL, 20);
    list.items[SLOT_INSTALL].status = STR_INST_INSTALLING;
    install_state = INSTALL_RUNNING;
    COLORREF text2 = style_text2(BOX_STYLE_D0);
    int line2 = 20 + TEXT_Y + DIST_Y + 2;
    /* What reaches the second line's band of the first line alone. */
    install_curitem = 0;
    listitem_paint(&list, dib.dc, SLOT_INSTALL, 0, ZONE_NONE, 0);
    int alone = count(X + TEXT_X, line2, X + W, line2 + DIST_Y - 2, text2);
    install_curitem = item_of(&list, 12, LISTITEM_FIRST);
    dib_fill(&dib, WHITE);
    listitem_paint(&list, dib.dc, SLOT_INSTALL, 0, ZONE_NONE, 0);
    EXPECT_GT(count(X + TEXT_X, line2, X + W, line2 + DIST_Y - 2, text2), alone + 20);
    for (int stale : {list.items_heap.count, list.items_heap.count + 100000, SLOT_RESTORE}) {
        install_curitem = stale;
        dib_fill(&dib, WHITE);
        listitem_paint(&list, dib.dc, SLOT_INSTALL, 0, ZONE_NONE, 0);
        EXPECT_EQ(count(X + TEXT_X, line2, X + W, line2 + DIST_Y - 2, text2), alone) << stale;
    }
    install_state = INSTALL_IDLE;
    install_curitem = 0;
    manager_free(&list);
}

}  // namespace
