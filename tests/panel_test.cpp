/* Tests of the panels over the built-in theme in an 880 x 675 main window: the hit
   tests by mouse and by keyboard focus as tables, the filter and expert check boxes,
   and paints compared pixel for pixel with the same texts and boxes drawn directly:
   the install count, the button boxes, hidden expert panels, the focus rectangle,
   the system-information lines cut to their columns and the revision line. */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "core/settings.h"
#include "draw/box.h"
#include "draw/canvas.h"
#include "draw/coords.h"
#include "draw/format.h"
#include "draw/panel.h"
#include "draw/shown.h"
#include "draw/uistate.h"
#include "draw/vault.h"
#include "drawtest.h"
#include "e2e.h"
#include "state/state.h"
#include "state/sysinfo.h"

static int checked_items;
static state_t *sample;
static int source_checked(void) { return checked_items; }
static state_t *source_state(void) { return sample; }

class Panel : public ::testing::Test {
  protected:
    dib_t dib, ref;
    HFONT font = NULL;
    HGDIOBJ oldfont = NULL, oldref = NULL;
    state_t state;
    void SetUp() override
    {
        settings_reset();
        vaults_create();
        verbose = LOG_VERBOSE_LOG_ERR;
        theme_builtin();
        main_width = 880;
        main_height = 675;
        kbd_zone = 0;
        memset(kbd_focus, 0, sizeof kbd_focus);
        expertmode = 0;
        checked_items = 0;
        state_sample(&state);
        sample = &state;
        shown_source.state = source_state;
        shown_source.checked = source_checked;
        panels_chooselayout();
        ASSERT_TRUE(dib_create(&dib, 880, 675, 0xD0D0D0));
        ASSERT_TRUE(dib_create(&ref, 880, 675, 0xD0D0D0));
        font = gui_font();
        oldfont = SelectObject(dib.dc, font);
        oldref = SelectObject(ref.dc, font);
    }
    void TearDown() override
    {
        SelectObject(dib.dc, oldfont);
        SelectObject(ref.dc, oldref);
        DeleteObject(font);
        dib_free(&dib);
        dib_free(&ref);
        shown_source.state = NULL;
        shown_source.checked = NULL;
        state_destroy(&state);
        kbd_zone = 0;
        memset(kbd_focus, 0, sizeof kbd_focus);
        main_width = main_height = 0;
        vaults_destroy();
        settings_reset();
    }
    /* Draws text on the reference as the panels draw theirs. */
    void ref_text(int x, int y, const wchar_t *text, int key = CHKBOX_TEXT_COLOR)
    {
        SetTextColor(ref.dc, (COLORREF)theme_num(key));
        TextOutW(ref.dc, x, y, text, (int)wcslen(text));
    }
};

/* Panel 1 lies at (10, 10), 155 wide, rows of 17 from (14, 13). */
TEST_F(Panel, HitTestByMouse)
{
    struct row_t {
        const char *what;
        int panel, x, y, expert, expect;
    } rows[] = {
        {"top left of the first row", 0, 14, 13, 0, 1},
        {"left of the rows", 0, 13, 13, 0, PANELHIT_OUTSIDE},
        {"above the rows", 0, 14, 12, 0, PANELHIT_OUTSIDE},
        {"last column of the rows", 0, 14 + 147, 13, 0, 1},
        {"right margin", 0, 14 + 148, 13, 0, PANELHIT_OUTSIDE},
        {"second row", 0, 20, 13 + 17, 0, 2},
        {"third row, last pixel", 0, 20, 13 + 51 - 1, 0, 3},
        {"below the rows", 0, 20, 13 + 51, 0, PANELHIT_BELOW},
        {"expert panel, expert mode off", 3, 20, 251, 0, PANELHIT_EXPERT},
        {"expert panel, expert mode on", 3, 20, 251, 1, 1},
        {"options panel has no rows", 11, 700, 20, 0, PANELHIT_NOROWS},
        {"revision counts from the bottom", 7, 14, 675 - 25 + 3, 0, 1},
        {"no such panel", 13, 14, 13, 0, PANELHIT_OUTSIDE},
        {"no such panel below", -1, 14, 13, 0, PANELHIT_OUTSIDE},
    };
    for (const row_t &row : rows) {
        expertmode = row.expert;
        EXPECT_EQ(panel_hittest(row.panel, row.x, row.y), row.expect) << row.what;
    }
}

TEST_F(Panel, HitTestAcrossPanels)
{
    struct row_t {
        const char *what;
        int x, y, expert, zone, focus;
        int expect_panel, expect_row;
    } rows[] = {
        {"system information", 20, 20, 0, 0, 0, 0, 1},
        {"install button, over the frame's hidden rows", 20, 81, 0, 0, 0, 8, 1},
        {"select all", 20, 98, 0, 0, 0, 9, 1},
        {"select none", 20, 115, 0, 0, 0, 10, 1},
        {"nothing there", 500, 500, 0, 0, 0, -1, -1},
        {"hidden expert panel", 20, 251, 0, 0, 0, -1, -1},
        {"shown expert panel", 20, 251, 1, 0, 0, 3, 1},
        {"keyboard on select all", 500, 500, 0, 2, 1, 9, 1},
        {"keyboard past the last button", 500, 500, 0, 2, 7, 10, 1},
        {"keyboard on a text row moves to the check box", 500, 500, 0, 5, 1, 2, 5},
        {"keyboard in a hidden expert panel", 500, 500, 0, 7, 0, 4, 2},
        {"keyboard focus above the rows", 500, 500, 0, 9, 10, 6, 3},
        {"keyboard over a panel without row height", 500, 500, 0, 10, 0, 11, 2},
    };
    for (const row_t &row : rows) {
        expertmode = row.expert;
        kbd_zone = row.zone;
        memset(kbd_focus, 0, sizeof kbd_focus);
        kbd_focus[row.zone] = row.focus;
        int panel = 99;
        EXPECT_EQ(panels_hittest(row.x, row.y, &panel), row.expect_row) << row.what;
        EXPECT_EQ(panel, row.expect_panel) << row.what;
    }
    /* The focus moved forward stays where it was moved. */
    kbd_zone = 5;
    kbd_focus[5] = 1;
    EXPECT_EQ(panel_hittest(2, 0, 0), 5);
    EXPECT_EQ(kbd_focus[5], 5);
}

TEST_F(Panel, CheckStates)
{
    panels_applyfilters(1190);                        /* bits 1, 2, 5, 7, 10 */
    int expect[13] = {0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 7; i++)
        for (int r = 1; r <= panels[i].items[0].action; r++) {
            const panelitem_t *row = &panels[i].items[r];
            if (row->action >= 1 && row->action <= 12) {
                EXPECT_EQ(row->checked, expect[row->action]) << row->action;
            }
        }
    panels_setexpert(1);
    EXPECT_EQ(panels[2].items[5].checked, 1);
    theme_set(PANEL_LIST_OFSX, 120);
    panels_chooselayout();
    EXPECT_EQ(panels[2].items[0].action, 3);
    EXPECT_EQ(panels[2].items[0].text, 0);
    EXPECT_EQ(panels[2].items[3].type, PANELROW_CHECK);
    EXPECT_EQ(panels[2].items[3].checked, 1);
    panels_setexpert(0);
    theme_set(PANEL_LIST_OFSX, 0);
    panels_chooselayout();
    EXPECT_EQ(panels[2].items[0].action, 5);
    EXPECT_EQ(panels[2].items[5].checked, 0);
}

/* The install button reads "Install (3)" with three checked drivers, in the BUTTON
   box; a negative PANEL9_OUTLINE_WIDTH draws it with the panel's own box. */
TEST_F(Panel, InstallButton)
{
    checked_items = 3;
    panel_paint(dib.dc, 8);
    box_draw(ref.dc, 14, 81, 181, 97, BOX_BUTTON);
    ref_text(14 + 8, 81 + 2, L"Install (3)");
    EXPECT_TRUE(dib_same(&dib, &ref, 0, 70, 200, 110));
    EXPECT_EQ(dib_pixel(&dib, 130, 90), (COLORREF)0xFFE0E0);

    theme_set(PANEL9_OUTLINE_WIDTH, -1);
    theme_set(PANEL9_INSIDE_COLOR, 0x123456);
    dib_fill(&dib, 0xD0D0D0);
    panel_paint(dib.dc, 8);
    EXPECT_EQ(dib_pixel(&dib, 130, 90), (COLORREF)0x123456);
}

/* Expert panels are invisible without expert mode; with it they show their frame. */
TEST_F(Panel, ExpertPanelsHidden)
{
    for (int i = 3; i <= 6; i++) panel_paint(dib.dc, i);
    EXPECT_EQ(dib_count_not(&dib, 0, 240, 200, 620, 0xD0D0D0), 0);
    expertmode = 1;
    for (int i = 3; i <= 6; i++) panel_paint(dib.dc, i);
    EXPECT_EQ(dib_pixel(&dib, 12, 300), (COLORREF)0xC9B0B0);      /* the frame's margin */
    EXPECT_EQ(dib_pixel(&dib, 130, 275), (COLORREF)0xFFE0E0);     /* a button */
}

/* The keyboard-focused check box is drawn hovered with a green focus rectangle. */
TEST_F(Panel, KeyboardFocusRectangle)
{
    auto green = [](const dib_t *d) {
        int n = 0;
        for (int y = 140; y < 240; y++)
            for (int x = 0; x < 160; x++)
                if (dib_pixel(d, x, y) == RGB(0, 255, 0)) n++;
        return n;
    };
    panel_paint(dib.dc, 2);
    EXPECT_EQ(green(&dib), 0);
    kbd_zone = 5;
    kbd_focus[5] = 5;
    dib_fill(&dib, 0xD0D0D0);
    panel_paint(dib.dc, 2);
    EXPECT_GT(green(&dib), 20);
}

/* Panel texts from the scanned system (a board name from a snapshot) are cut at the
   next column; a wide panel shows the service pack where a narrow one shows the board. */
TEST_F(Panel, SystemInformationColumns)
{
    state_destroy(&state);
    state_sample(&state, std::wstring(300, L'W').c_str());
    theme_set(PANEL1_WX, 700);
    panel_paint(dib.dc, 0);
    int fs = theme_num(FONT_SIZE);
    int x = 14, c1 = x + 10 + 15 * fs, c2 = x + 10 + 30 * fs;
    int row2 = 13 + 17;
    /* Nothing of the long name in the last pixels before the third column. */
    EXPECT_EQ(dib_count_not(&dib, c2 - 4, row2, c2, row2 + 14, 0xC9B0B0), 0);
    EXPECT_GT(dib_count_not(&dib, c1, row2, c1 + 100, row2 + 14, 0xC9B0B0), 50);
    /* The columns' own texts are drawn as they stand. */
    dib_fill(&ref, 0xC9B0B0);
    ref_text(c2, row2, lang_text(STR_SYSINF_WINDIR));
    ref_text(x + 10, row2, L"Windows 7 (64-bit)");
    ref_text(x + 10, row2 + 17, L"Service Pack 1");
    EXPECT_TRUE(dib_same(&dib, &ref, c2, row2, c2 + 80, row2 + 14));
    EXPECT_TRUE(dib_same(&dib, &ref, x + 10, row2, c1 - 10, row2 + 31));

    /* Built-in width: the second column is cut off, the board stands under Windows. */
    state_destroy(&state);
    state_sample(&state);
    theme_set(PANEL1_WX, 135);
    dib_fill(&dib, 0xD0D0D0);
    panel_paint(dib.dc, 0);
    dib_fill(&ref, 0xC9B0B0);
    ref_text(x + 10, row2 + 17, L"P8H67-M LE");
    EXPECT_TRUE(dib_same(&dib, &ref, x + 10, row2 + 17, x + 100, row2 + 31));
    EXPECT_EQ(dib_count_not(&dib, 146, 0, 300, 80, 0xD0D0D0), 0);        /* clipped to the panel */

    /* Without a shown scan set the lines are left out. */
    sample = NULL;
    dib_fill(&dib, 0xD0D0D0);
    panel_paint(dib.dc, 0);
    EXPECT_EQ(dib_count_not(&dib, x + 10, row2, 140, row2 + 31, 0xC9B0B0), 0);
}

/* The revision line: the release and its date in the shown system's short form. */
TEST_F(Panel, RevisionLine)
{
    panel_paint(dib.dc, 7);
    wchar_t date[100], text[140];
    const int released[3] = {17, 3, 2015};
    format_date(released, date, 100, 0x409);
    wsprintfW(text, L"Z169 (%s)", date);
    ref_text(14, 675 - 25 + 3, text);
    EXPECT_TRUE(dib_same(&dib, &ref, 0, 640, 300, 675));
    EXPECT_GT(dib_count_not(&dib, 14, 653, 100, 667, 0xD0D0D0), 20);
}

/* The rows are drawn one PNLITEM_WY below the other; hidden rows take no room. */
TEST_F(Panel, RowsAndFrames)
{
    panel_paint(dib.dc, 1);                      /* the install frame: hidden rows only */
    EXPECT_EQ(dib_pixel(&dib, 70, 100), (COLORREF)0xC9B0B0);
    EXPECT_EQ(dib_pixel(&dib, 70, 78 + 6 + 3 * 17 - 1), (COLORREF)0);   /* frame bottom */
    for (int i = 0; i < PANEL_COUNT; i++) panel_paint(dib.dc, i);
    dib_fill(&ref, 0xD0D0D0);
    for (int i = 0; i < PANEL_COUNT; i++) panel_paint(ref.dc, i);
    EXPECT_TRUE(dib_same(&dib, &ref, 0, 0, 880, 675));                 /* paints repeat */
    /* The panel leaves the caller's clip region as it found it. */
    HRGN clip = CreateRectRgn(0, 0, 50, 50), after = CreateRectRgn(0, 0, 0, 0);
    SelectClipRgn(dib.dc, clip);
    panel_paint(dib.dc, 0);
    ASSERT_EQ(GetClipRgn(dib.dc, after), 1);
    EXPECT_TRUE(EqualRgn(clip, after));
    SelectClipRgn(dib.dc, NULL);
    DeleteObject(clip);
    DeleteObject(after);
}
