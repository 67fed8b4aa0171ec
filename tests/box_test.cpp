/* Tests of the drawing primitives, read back from an off-screen canvas: rectangles
   with and without fill and outline, the focus rectangle, every anchor and fill rule
   of the image painter on the worked examples, cut tiles, the tile bound, box_draw's
   refusals, and a hostile theme whose numbers are clamped to what can be drawn. */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "core/settings.h"
#include "draw/box.h"
#include "draw/canvas.h"
#include "draw/coords.h"
#include "draw/image.h"
#include "draw/panel.h"
#include "draw/popup.h"
#include "draw/vault.h"
#include "drawtest.h"
#include "e2e.h"

static bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

static const COLORREF BACK = RGB(0, 0, 0);
static const COLORREF RED = RGB(255, 0, 0);
static const COLORREF BLUE = RGB(0, 0, 255);

/* The bounding box of the pixels that are not the background, and their number. */
struct found_t {
    RECT box;
    int count;
};

static found_t find_not(const dib_t *dib, COLORREF back)
{
    found_t f = {{INT_MAX, INT_MAX, INT_MIN, INT_MIN}, 0};
    for (int y = 0; y < dib->height; y++)
        for (int x = 0; x < dib->width; x++) {
            if (dib_pixel(dib, x, y) == back) continue;
            f.count++;
            if (x < f.box.left) f.box.left = x;
            if (y < f.box.top) f.box.top = y;
            if (x + 1 > f.box.right) f.box.right = x + 1;
            if (y + 1 > f.box.bottom) f.box.bottom = y + 1;
        }
    return f;
}

class Box : public ::testing::Test {
  protected:
    dib_t dib;
    std::wstring dir;
    void SetUp() override
    {
        settings_reset();
        vaults_create();
        verbose = LOG_VERBOSE_LOG_ERR;
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = e2e_workdir(L"box_" + widen(info->name()));
        CreateDirectoryW((dir + L"\\themes").c_str(), NULL);
        wcscpy(data_dir, dir.c_str());
        ASSERT_TRUE(dib_create(&dib, 200, 200, BACK));
    }
    void TearDown() override
    {
        dib_free(&dib);
        vaults_destroy();
        settings_reset();
    }
    /* Decodes a picture made from ImageMagick arguments. */
    void picture(image_t *image, const std::string &args)
    {
        std::wstring path = dir + L"\\themes\\pic.webp";
        ASSERT_TRUE(magick(path, args + " -define webp:lossless=true"));
        std::string bytes = file_read(path);
        ASSERT_EQ(image_load(image, bytes.data(), (int)bytes.size()), 1);
    }
};

TEST_F(Box, Rectangles)
{
    struct row_t {
        const char *what;
        int fill, outline, width, round;
        COLORREF centre, edge, corner;   /* at (100, 100), (50, 100), (50, 50) */
        COLORREF last;                   /* at (149, 149), the last pixel of the area */
    } rows[] = {
        {"filled, outlined", 0x0000FF, 0x00FF00, 1, 0, RED, RGB(0, 255, 0), RGB(0, 255, 0), RGB(0, 255, 0)},
        {"no fill", (int)0xFF000000, 0x00FF00, 1, 0, BACK, RGB(0, 255, 0), RGB(0, 255, 0), RGB(0, 255, 0)},
        {"no fill from 0x1000000", 0x1000000, 0x00FF00, 1, 0, BACK, RGB(0, 255, 0), RGB(0, 255, 0), RGB(0, 255, 0)},
        {"no outline, the whole area filled", 0x0000FF, 0x00FF00, 0, 0, RED, RED, RED, RED},
        {"negative outline", 0x0000FF, 0x00FF00, -1, 0, RED, RED, RED, RED},
        {"rounded", 0x0000FF, 0x00FF00, 1, 30, RED, RGB(0, 255, 0), BACK, BACK},
        {"negative round", 0x0000FF, 0x00FF00, 1, -30, RED, RGB(0, 255, 0), RGB(0, 255, 0), RGB(0, 255, 0)},
    };
    for (const row_t &row : rows) {
        dib_fill(&dib, BACK);
        logcap_begin();
        drawrect(dib.dc, 50, 50, 150, 150, row.fill, row.outline, row.width, row.round);
        std::string log = logcap_end();
        EXPECT_EQ(dib_pixel(&dib, 100, 100), row.centre) << row.what;
        EXPECT_EQ(dib_pixel(&dib, 50, 100), row.edge) << row.what;
        EXPECT_EQ(dib_pixel(&dib, 50, 50), row.corner) << row.what;
        EXPECT_EQ(dib_pixel(&dib, 149, 149), row.last) << row.what;
        EXPECT_EQ(dib_count_not(&dib, 0, 0, 200, 49, BACK), 0) << row.what;   /* nothing above */
        EXPECT_EQ(dib_count_not(&dib, 151, 0, 200, 200, BACK), 0) << row.what;
        EXPECT_EQ(log, "") << row.what;
    }
    /* A theme's outline of a million pixels is drawn at the widest pen, not as asked. */
    dib_fill(&dib, BACK);
    drawrect(dib.dc, 90, 90, 110, 110, 0x0000FF, 0x00FF00, 1000000, 1000000);
    EXPECT_EQ(dib_pixel(&dib, 5, 5), BACK);
    EXPECT_EQ(dib_pixel(&dib, 100, 60), RGB(0, 255, 0));
}

/* The focus rectangle: dotted, 2 pixels outside on the left, top and right, its bottom
   2 pixels above the area's bottom edge. */
TEST_F(Box, FocusRectangle)
{
    drawrectsel(dib.dc, 50, 50, 100, 80, 0x00FF00, 1);
    found_t f = find_not(&dib, BACK);
    EXPECT_EQ(f.box.left, 48);
    EXPECT_EQ(f.box.top, 48);
    EXPECT_EQ(f.box.right, 102);
    EXPECT_EQ(f.box.bottom, 78);
    EXPECT_GT(dib_count_not(&dib, 48, 48, 102, 49, BACK), 10);
    EXPECT_LT(dib_count_not(&dib, 48, 48, 102, 49, BACK), 54);          /* dotted, not solid */
    EXPECT_EQ(dib_count_not(&dib, 50, 50, 100, 76, BACK), 0);           /* no fill */
}

/* Anchor and fill rules on a 10 x 10 red picture; the area's corner is (100, 100). */
TEST_F(Box, AnchorsAndFills)
{
    image_t image;
    picture(&image, "-size 10x10 xc:red");
    ASSERT_EQ(image.has_alpha, 0);
    struct row_t {
        const char *what;
        int x2, y2, anchor, fill;
        RECT expect;
    } rows[] = {
        {"top left", 150, 150, 0, 0, {100, 100, 110, 110}},
        {"centred in 100-150 starts at 120", 150, 110, ANCHOR_HCENTER, 0, {120, 100, 130, 110}},
        {"right", 150, 150, ANCHOR_RIGHT, 0, {140, 100, 150, 110}},
        {"bottom right", 150, 150, ANCHOR_RIGHT | ANCHOR_BOTTOM, 0, {140, 140, 150, 150}},
        {"centre wins over right and bottom", 150, 150, 15, 0, {120, 120, 130, 130}},
        {"tiles 3 x 3 in 25 x 25, cut at 5", 125, 125, 0, FILL_HTILE | FILL_VTILE, {100, 100, 125, 125}},
        {"right tiles stay inside the area", 125, 110, ANCHOR_RIGHT, FILL_HTILE, {100, 100, 125, 110}},
        {"bottom tiles stay inside", 110, 125, ANCHOR_BOTTOM, FILL_VTILE, {100, 100, 110, 125}},
        {"centred, larger than the area", 106, 106, ANCHOR_HCENTER | ANCHOR_VCENTER, 0, {100, 100, 106, 106}},
        {"centred tiles stay one", 150, 110, ANCHOR_HCENTER, FILL_HTILE, {120, 100, 130, 110}},
        {"stretched wide", 150, 110, 0, FILL_HSTRETCH, {100, 100, 150, 110}},
        {"stretched both", 150, 130, 0, FILL_HSTRETCH | FILL_VSTRETCH, {100, 100, 150, 130}},
        {"width with its ratio", 140, 200, 0, FILL_HSTRETCH | FILL_ASPECT, {100, 100, 140, 140}},
        {"height with its ratio", 200, 130, 0, FILL_VSTRETCH | FILL_ASPECT, {100, 100, 130, 130}},
        {"empty area", 100, 150, 0, FILL_HTILE, {0, 0, 0, 0}},
    };
    for (const row_t &row : rows) {
        dib_fill(&dib, BACK);
        image_paint(dib.dc, &image, 100, 100, row.x2, row.y2, row.anchor, row.fill);
        found_t f = find_not(&dib, BACK);
        if (row.expect.right == 0) {
            EXPECT_EQ(f.count, 0) << row.what;
            continue;
        }
        EXPECT_EQ(f.box.left, row.expect.left) << row.what;
        EXPECT_EQ(f.box.top, row.expect.top) << row.what;
        EXPECT_EQ(f.box.right, row.expect.right) << row.what;
        EXPECT_EQ(f.box.bottom, row.expect.bottom) << row.what;
        int area = (row.expect.right - row.expect.left) * (row.expect.bottom - row.expect.top);
        EXPECT_EQ(f.count, area) << row.what;
        EXPECT_EQ(dib_pixel(&dib, row.expect.left, row.expect.top), RED) << row.what;
    }
    /* The tiles of a 3 x 3 tiling are the picture itself: a two-colour picture shows
       its split in every tile, and the cut ones show their top left part. */
    image_t split;
    picture(&split, "-size 10x10 xc:red -fill blue -draw 'rectangle 5,0 9,9'");
    dib_fill(&dib, BACK);
    image_paint(dib.dc, &split, 100, 100, 125, 125, 0, FILL_HTILE | FILL_VTILE);
    for (int x : {100, 110, 120}) EXPECT_EQ(dib_pixel(&dib, x + 2, 122), RED) << x;
    for (int x : {105, 115}) EXPECT_EQ(dib_pixel(&dib, x + 2, 102), BLUE) << x;
    EXPECT_EQ(dib_pixel(&dib, 125, 102), BACK);
    /* Right-anchored, the leftmost tile is cut at the area's left edge and shows its
       right part: x 100 to 105 is the blue half of the tile at 95. */
    dib_fill(&dib, BACK);
    image_paint(dib.dc, &split, 100, 100, 125, 110, ANCHOR_RIGHT, FILL_HTILE);
    EXPECT_EQ(dib_pixel(&dib, 99, 105), BACK);
    EXPECT_EQ(dib_pixel(&dib, 101, 105), BLUE);
    EXPECT_EQ(dib_pixel(&dib, 106, 105), RED);
    EXPECT_EQ(dib_pixel(&dib, 124, 105), BLUE);
    box_release(&split);
    box_release(&image);
}

/* A stretched tile that is cut at the area's edge shows the part of the picture that
   falls inside: a picture stretched to 60 x 60 in an area 30 high shows its top half,
   also when it has alpha (a blend cannot read past the picture). */
TEST_F(Box, CutStretchedTileShowsItsPart)
{
    for (const char *args : {"-size 10x10 xc:red -fill blue -draw 'rectangle 0,5 9,9'",
                             "-size 10x10 xc:'#ff0000fe' -fill '#0000fffe' -draw 'rectangle 0,5 9,9'"}) {
        image_t image;
        picture(&image, args);
        dib_fill(&dib, BACK);
        image_paint(dib.dc, &image, 100, 100, 160, 130, 0, FILL_HSTRETCH | FILL_ASPECT);
        found_t f = find_not(&dib, BACK);
        EXPECT_EQ(f.box.left, 100) << args;
        EXPECT_EQ(f.box.top, 100) << args;
        EXPECT_EQ(f.box.right, 160) << args;
        EXPECT_EQ(f.box.bottom, 130) << args;
        /* Top half only: red everywhere (254 where blended over black), blue nowhere. */
        int other = 0;
        for (int y = 100; y < 130; y++)
            for (int x = 100; x < 160; x++) {
                COLORREF c = dib_pixel(&dib, x, y);
                if (GetRValue(c) < 250 || GetBValue(c) > 4) other++;
            }
        EXPECT_EQ(other, 0) << args;
        box_release(&image);
    }
}

/* Only tiles inside the clip box are drawn, and a tiny picture tiled over a large
   area stops at the tile bound with one log line. */
TEST_F(Box, TilesBounded)
{
    image_t image;
    picture(&image, "-size 1x1 xc:red");
    dib_t big;
    ASSERT_TRUE(dib_create(&big, 400, 200, BACK));
    logcap_begin();
    image_paint(big.dc, &image, 0, 0, 400, 200, 0, FILL_HTILE | FILL_VTILE);
    image_paint(big.dc, &image, 0, 0, 400, 200, 0, FILL_HTILE | FILL_VTILE);
    std::string log = logcap_end();
    EXPECT_EQ(log, "ERROR in image_paint(): more than 65536 tiles, cut\n");
    EXPECT_EQ(find_not(&big, BACK).count, IMAGE_MAX_TILES);

    /* Clipped to 10 x 10 the same paint draws 100 tiles and stays quiet. */
    dib_fill(&big, BACK);
    image.tiles_warned = 0;
    HRGN clip = CreateRectRgn(300, 100, 310, 110);
    SelectClipRgn(big.dc, clip);
    logcap_begin();
    image_paint(big.dc, &image, 0, 0, 400, 200, ANCHOR_RIGHT | ANCHOR_BOTTOM, FILL_HTILE | FILL_VTILE);
    log = logcap_end();
    SelectClipRgn(big.dc, NULL);
    DeleteObject(clip);
    EXPECT_EQ(log, "");
    found_t f = find_not(&big, BACK);
    EXPECT_EQ(f.count, 100);
    EXPECT_EQ(f.box.left, 300);
    EXPECT_EQ(f.box.top, 100);
    dib_free(&big);
    box_release(&image);
}

/* box_draw paints the theme's seven values; a bad id is logged and draws nothing. */
TEST_F(Box, ThemeBoxes)
{
    theme_builtin();
    box_draw(dib.dc, 20, 20, 180, 180, BOX_PANEL);
    EXPECT_EQ(dib_pixel(&dib, 100, 100), (COLORREF)0xC9B0B0);
    EXPECT_EQ(dib_pixel(&dib, 20, 100), RGB(0, 0, 0));                    /* outline */
    EXPECT_EQ(dib_pixel(&dib, 21, 21), BACK);                             /* round corner */
    dib_fill(&dib, RGB(1, 2, 3));
    box_draw(dib.dc, 20, 20, 180, 180, 33);                               /* DRVLIST: no fill */
    EXPECT_EQ(dib_pixel(&dib, 100, 100), RGB(1, 2, 3));

    for (int id : {83, -1, 1000}) {
        dib_fill(&dib, BACK);
        logcap_begin();
        box_draw(dib.dc, 0, 0, 200, 200, id);
        std::string log = logcap_end();
        EXPECT_EQ(log, "ERROR in box_draw(): invalid id=" + std::to_string(id) + "\n");
        EXPECT_EQ(find_not(&dib, BACK).count, 0) << id;
    }

    /* Two boxes naming one file paint the same picture. */
    std::wstring path = dir + L"\\themes\\pic.webp";
    ASSERT_TRUE(magick(path, "-size 10x10 xc:blue -define webp:lossless=true"));
    theme_settext(PANEL_BITMAP_FILENAME, L"pic.webp");
    theme_settext(PANEL_BITMAP_FILENAME_H, L"pic.webp");
    box_init(theme_boxes, BOX_PANEL);
    box_init(theme_boxes, BOX_PANEL + 1);
    ASSERT_EQ(theme_boxes[BOX_PANEL + 1].shared, 1);
    for (int id : {BOX_PANEL, BOX_PANEL + 1}) {
        dib_fill(&dib, BACK);
        box_draw(dib.dc, 100, 100, 150, 150, id);
        EXPECT_EQ(dib_pixel(&dib, 105, 105), BLUE) << id;                 /* top left anchor */
        EXPECT_EQ(dib_pixel(&dib, 130, 130), (COLORREF)0xC9B0B0) << id;
    }
}

/* A theme file full of numbers no window could hold: everything is drawn in bounded
   time and nothing outside the canvas is touched. */
TEST_F(Box, HostileThemeDrawsBounded)
{
    std::wstring themes = dir + L"\\themes";
    file_write(themes + L"\\bad.webp", "RIFF\xff\xff\xff\x7fWEBPVP8L");
    std::string text = "THEME_NAME = \"Bad\"\n"
                       "FONT_SIZE = 0x7FFFFFFF\n"
                       "POPUP_WY = -100000\nPOPUP_OFSX = 2147483647\nPOPUP_OFSY = -2147483647\n"
                       "POPUP_WX = 0x7FFFFFFF\nPNLITEM_WY = 99999999\nPNLITEM_OFSX = -99999999\n"
                       "CHKBOX_SIZE = 2147483647\nCHKBOX_TEXT_OFSX = -2147483647\n"
                       "PANEL_OFSX = -2147483647\nPANEL_OFSY = 2147483647\nPANEL_WX = -2147483647\n"
                       "PANEL_WY = 2147483647\nPANEL1_WY = -5\n"
                       "PANEL_OUTLINE_WIDTH = 2147483647\nPANEL_OUTLINE_ROUND = -2147483647\n"
                       "PANEL_BITMAP_FILENAME = \"bad.webp\"\nPANEL_BITMAP_ANCHOR = 0x7FFFFFFF\n"
                       "PANEL_BITMAP_FILL = -1\nBUTTON_BITMAP_CHECKED = \"..\\..\\nothing\"\n";
    for (const char *box : {"MAINWND", "POPUP", "PROGR", "BUTTON", "DRVLIST", "DRVITEM"})
        text += std::string(box) + "_OUTLINE_WIDTH = 0x7FFFFFFF\n" + box + "_OUTLINE_ROUND = 0x7FFFFFFF\n";
    file_write(themes + L"\\bad.txt", text);
    vault_loadfromres(&lang_vault, RES_LANG_ENGLISH);
    theme_list(NULL, L"themes");
    logcap_begin();
    theme_load(0);
    std::string log = logcap_end();
    ASSERT_STREQ(theme_text(THEME_NAME), L"Bad");
    EXPECT_TRUE(has(log, "ERROR in image_load(): failed WebPGetInfo\n")) << log;

    main_width = 880;
    main_height = 675;
    HFONT font = gui_font();
    HGDIOBJ old = SelectObject(dib.dc, font);
    for (int id = 0; id < BOX_COUNT; id++) box_draw(dib.dc, -5, -5, 205, 205, id);
    for (int i = 0; i < PANEL_COUNT; i++) {
        panel_paint(dib.dc, i);
        int panel = 0;
        panels_hittest(10, 10, &panel);
    }
    popup_systeminfo(dib.dc);
    popup_abouttext(dib.dc);
    popup_downloadstatus(dib.dc);
    checkbox_paint(dib.dc, 0, 0, 20, 20, 1, 1);
    SelectObject(dib.dc, old);
    DeleteObject(font);
    /* Reaching this line is the test: a loop driven by one of the numbers above would
       not end before the test's time-out. */
    main_width = main_height = 0;
}
