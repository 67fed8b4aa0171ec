/* Tests of the popup painters' text cursor: lines cut at 4096 characters, the value
   column of labels, table cells aligned on their column's widest entry, and measuring
   without drawing. Off screen, with the built-in theme's font. */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"
#include "draw/popuptext.h"
#include "draw/vault.h"
#include "drawtest.h"

class PopupText : public ::testing::Test {
  protected:
    dib_t dib;
    HFONT font = NULL;
    HGDIOBJ old = NULL;
    void SetUp() override
    {
        settings_reset();
        vaults_create();
        theme_builtin();
        ASSERT_TRUE(dib_create(&dib, 600, 200, RGB(255, 255, 255)));
        font = gui_font();
        old = SelectObject(dib.dc, font);
    }
    void TearDown() override
    {
        SelectObject(dib.dc, old);
        DeleteObject(font);
        dib_free(&dib);
        vaults_destroy();
        settings_reset();
    }
    int width(const std::wstring &text)
    {
        SIZE size;
        GetTextExtentPoint32W(dib.dc, text.c_str(), (int)text.size(), &size);
        return size.cx;
    }
    /* The first column from x on with a pixel that is not white, in rows y..y + 12. */
    int first_ink(int x, int y)
    {
        for (; x < dib.width; x++)
            if (dib_count_not(&dib, x, y, x + 1, y + 12, RGB(255, 255, 255))) return x;
        return -1;
    }
};

TEST_F(PopupText, LinesMeasureAndMove)
{
    popuptext_t cur;
    popuptext_init(&cur, dib.dc, 7, 7);
    EXPECT_EQ(cur.line_height, 12);
    popuptext_line(&cur, RGB(0, 0, 0), L"%s (%d)", L"Windows 7", 64);
    EXPECT_EQ(cur.widest, width(L"Windows 7 (64)"));
    EXPECT_EQ(cur.y, 19);
    EXPECT_GE(first_ink(0, 7), 7);

    /* A line longer than 4096 characters is cut there. */
    std::wstring text(5000, L'i');
    popuptext_line(&cur, RGB(0, 0, 0), L"%s", text.c_str());
    EXPECT_EQ(cur.widest, width(std::wstring(4096, L'i')));
    /* A language text with a line feed takes two lines, each measured alone. */
    cur.widest = 0;
    int y = cur.y;
    popuptext_line(&cur, RGB(0, 0, 0), L"%s", L"first line is longer\nsecond");
    EXPECT_EQ(cur.y, y + 24);
    EXPECT_EQ(cur.widest, width(L"first line is longer"));
    EXPECT_GT(dib_count_not(&dib, 7, y + 12, 60, y + 24, RGB(255, 255, 255)), 10);
    /* A language text is an argument, never a format: "%s%n" prints as it stands. */
    cur.widest = 0;
    popuptext_line(&cur, RGB(0, 0, 0), L"%s", L"%s%n");
    EXPECT_EQ(cur.widest, width(L"%s%n"));
}

/* With FONT_SIZE 10 the value of a label line starts 95 pixels right of the label;
   widest takes the label and the value each alone. */
TEST_F(PopupText, LabelValueColumn)
{
    popuptext_t cur;
    popuptext_init(&cur, dib.dc, 20, 20);
    EXPECT_EQ(popuptext_valueofs(), 95);
    popuptext_label(&cur, L"", L"%s", L"X");
    int ink = first_ink(0, 20);
    EXPECT_GE(ink, 20 + 95);
    EXPECT_LE(ink, 20 + 95 + 2);
    EXPECT_EQ(cur.widest, width(L"X"));
    popuptext_label(&cur, L"Label long enough", L"%d", 7);
    EXPECT_EQ(cur.widest, width(L"Label long enough"));
    EXPECT_EQ(cur.y, 44);
    theme_set(FONT_SIZE, 12);
    EXPECT_EQ(popuptext_valueofs(), 114);
}

/* Two passes: measured first, then drawn; every cell starts at the sum of the widest
   entries of the columns before it, whatever its own row holds. */
TEST_F(PopupText, TableColumnsLineUp)
{
    int widths[POPUP_COLUMNS] = {0};
    const wchar_t *cells[2][3] = {{L"$0012", L"| 1", L"| WWWWWWWW"}, {L"$0013-a much longer cell", L"| 22", L"| x"}};
    popuptext_t cur;
    popuptext_init(&cur, dib.dc, 7, 7);
    cur.widths = widths;
    cur.draw = 0;
    for (auto &row : cells) {
        cur.x = 7;
        cur.column = 0;
        for (const wchar_t *cell : row) popuptext_col(&cur, L"%s", cell);
    }
    EXPECT_EQ(dib_count_not(&dib, 0, 0, 600, 200, RGB(255, 255, 255)), 0);   /* nothing drawn */
    EXPECT_EQ(widths[0], width(L"$0013-a much longer cell"));
    EXPECT_EQ(widths[1], width(L"| 22"));

    cur.draw = 1;
    int ends[2];
    for (int r = 0; r < 2; r++) {
        cur.x = 7;
        cur.column = 0;
        popuptext_col(&cur, L"%s", cells[r][0]);
        ends[r] = cur.x;
        popuptext_col(&cur, L"%s", cells[r][1]);
        popuptext_col(&cur, L"%s", cells[r][2]);
        EXPECT_EQ(cur.column, 3);
        cur.y += cur.line_height;
    }
    EXPECT_EQ(ends[0], 7 + widths[0]);
    EXPECT_EQ(ends[1], 7 + widths[0]);
    /* The second column of both rows starts at the same place. */
    int a = first_ink(7 + widths[0], 7), b = first_ink(7 + widths[0], 19);
    EXPECT_EQ(a, b);

    /* Cells beyond the table's columns are drawn at their own width. */
    cur.column = POPUP_COLUMNS;
    int x = cur.x;
    popuptext_col(&cur, L"%s", L"extra");
    EXPECT_EQ(cur.x, x + width(L"extra"));
}

TEST_F(PopupText, MeasureWithoutDrawing)
{
    int widest = 3;
    EXPECT_EQ(textout_measure(dib.dc, 10, 10, L"Heading", RGB(0, 0, 0), &widest, 0), width(L"Heading"));
    EXPECT_EQ(widest, width(L"Heading"));
    EXPECT_EQ(dib_count_not(&dib, 0, 0, 600, 200, RGB(255, 255, 255)), 0);
    textout_measure(dib.dc, 10, 10, L"H", RGB(0, 0, 0), &widest, 1);
    EXPECT_EQ(widest, width(L"Heading"));
    EXPECT_GT(dib_count_not(&dib, 0, 0, 600, 200, RGB(255, 255, 255)), 0);
}
