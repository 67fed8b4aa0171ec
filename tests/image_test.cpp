/* Tests of the theme's pictures: WebP decoding into premultiplied bitmaps, hostile
   image files, the "RES_" rule, shared box images, and whole theme loads and reloads
   that leave no box pointing at a freed picture. Pictures are made with ImageMagick. */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "draw/box.h"
#include "draw/image.h"
#include "draw/vault.h"
#include "drawtest.h"
#include "e2e.h"

static bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

class Image : public ::testing::Test {
  protected:
    std::wstring dir, themes;
    void SetUp() override
    {
        settings_reset();
        vaults_create();
        verbose = LOG_VERBOSE_LOG_ERR;
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = e2e_workdir(L"image_" + widen(info->name()));
        themes = dir + L"\\themes";
        CreateDirectoryW(themes.c_str(), NULL);
        wcscpy(data_dir, dir.c_str());
    }
    void TearDown() override
    {
        vaults_destroy();
        settings_reset();
    }
    /* A lossless WebP file in the themes folder, made from ImageMagick arguments. */
    std::wstring picture(const std::wstring &name, const std::string &args)
    {
        std::wstring path = themes + L"\\" + name;
        size_t slash = path.rfind(L'\\');
        CreateDirectoryW(path.substr(0, slash).c_str(), NULL);
        EXPECT_TRUE(magick(path, args + " -define webp:lossless=true")) << narrow(name);
        return path;
    }
};

/* The pixels of an image's bitmap as 0xAARRGGBB, rows top down. */
static uint32_t bitmap_pixel(const image_t *image, int x, int y)
{
    DIBSECTION section;
    if (GetObjectW(image->bitmap, sizeof section, &section) != sizeof section) return 0xDEADBEEF;
    GdiFlush();
    const uint32_t *bits = (const uint32_t *)section.dsBm.bmBits;
    return bits[(size_t)y * image->width + x];
}

/* Opaque pictures are copied as they are; a translucent pixel is premultiplied, and
   one pixel of alpha 254 makes the whole picture a blended one. */
TEST_F(Image, DecodesPremultiplied)
{
    struct row_t {
        const char *what;
        std::string args;
        int has_alpha;
        uint32_t expect;         /* pixel (1, 1) */
    } rows[] = {
        {"opaque", "-size 4x3 xc:'#c86432'", 0, 0xFFC86432},
        {"translucent", "-size 4x3 xc:'#c8643280'", 1,
         0x80000000u | ((200 * 128 / 255) << 16) | ((100 * 128 / 255) << 8) | (50 * 128 / 255)},
        {"one pixel 254", "-size 4x3 xc:'#c86432' -alpha set -channel A -fx 'i==3&&j==2?254/255:1' +channel", 1, 0xFFC86432},
        {"transparent", "-size 4x3 xc:'#c8643200'", 1, 0x00000000},
    };
    for (const row_t &row : rows) {
        std::wstring path = picture(L"p.webp", row.args);
        std::string bytes = file_read(path);
        image_t image;
        ASSERT_EQ(image_load(&image, bytes.data(), (int)bytes.size()), 1) << row.what;
        EXPECT_EQ(image.width, 4) << row.what;
        EXPECT_EQ(image.height, 3) << row.what;
        EXPECT_EQ(image.has_alpha, row.has_alpha) << row.what;
        EXPECT_EQ(bitmap_pixel(&image, 1, 1), row.expect) << row.what << std::hex << " " << bitmap_pixel(&image, 1, 1);
        EXPECT_EQ(GetCurrentObject(image.dc, OBJ_BITMAP), (HGDIOBJ)image.bitmap) << row.what;
        box_release(&image);
        EXPECT_EQ(image.pixels, nullptr);
    }
}

/* A lossless WebP header that claims a size, with no picture after it. */
static std::string vp8l_header(int w, int h)
{
    std::string b = "RIFF";
    uint32_t riff = 4 + 8 + 5 + 1;
    b.append((const char *)&riff, 4);
    b += "WEBPVP8L";
    uint32_t chunk = 5;
    b.append((const char *)&chunk, 4);
    uint32_t bits = (uint32_t)(w - 1) | ((uint32_t)(h - 1) << 14);
    b += (char)0x2F;
    b.append((const char *)&bits, 4);
    b += (char)0;
    return b;
}

/* Image files are outside input: each fault is logged, the image stays empty, and the
   box still paints its fill. */
TEST_F(Image, HostileFilesLeaveNoImage)
{
    std::wstring good = picture(L"good.webp", "-size 40x30 gradient:red-blue");
    std::string bytes = file_read(good);
    file_write(themes + L"\\text.webp", "this is not a picture at all");
    file_write(themes + L"\\cut.webp", bytes.substr(0, bytes.size() * 2 / 3));
    file_write(themes + L"\\header.webp", bytes.substr(0, 12));
    file_write(themes + L"\\empty.webp", "");
    file_write(themes + L"\\huge.webp", vp8l_header(16384, 16384));
    file_write(themes + L"\\wide.webp", vp8l_header(16384, 1100));
    struct row_t {
        const wchar_t *name;
        const char *log;
    } rows[] = {
        {L"text.webp", "ERROR in image_load(): failed WebPGetInfo\n"},
        {L"cut.webp", "ERROR in image_load(): failed WebPDecodeBGRA\n"},
        {L"header.webp", "ERROR in image_load(): failed WebPGetInfo\n"},
        {L"empty.webp", "ERROR in image_loadFile(): cannnot read from file '"},
        {L"missing.webp", "ERROR in image_loadFile(): file '"},
        {L"huge.webp", "ERROR in image_load(): image too large 16384x16384\n"},
        {L"wide.webp", "ERROR in image_load(): image too large 16384x1100\n"},
    };
    theme_builtin();
    dib_t dib;
    ASSERT_TRUE(dib_create(&dib, 80, 60, RGB(0, 0, 0)));
    for (const row_t &row : rows) {
        theme_settext(POPUP_BITMAP_FILENAME, row.name);
        logcap_begin();
        box_init(theme_boxes, BOX_POPUP);
        std::string log = logcap_end();
        EXPECT_TRUE(has(log, row.log)) << narrow(row.name) << ": " << log;
        EXPECT_EQ(theme_boxes[BOX_POPUP].pixels, nullptr) << narrow(row.name);
        dib_fill(&dib, RGB(0, 0, 0));
        box_draw(dib.dc, 0, 0, 80, 60, BOX_POPUP);
        EXPECT_EQ(dib_pixel(&dib, 40, 30), (COLORREF)theme_num(POPUP_INSIDE_COLOR)) << narrow(row.name);
    }
    /* The good file, for contrast, loads. */
    theme_settext(POPUP_BITMAP_FILENAME, L"good.webp");
    box_init(theme_boxes, BOX_POPUP);
    EXPECT_NE(theme_boxes[BOX_POPUP].pixels, nullptr);
    EXPECT_EQ(theme_boxes[BOX_POPUP].width, 40);
    dib_free(&dib);
}

/* A name with "RES_" anywhere is a resource whose number starts at the fifth
   character; an unusable number is logged. */
TEST_F(Image, ResourceNames)
{
    theme_builtin();
    struct row_t {
        const wchar_t *name;
        int loads;
    } rows[] = {
        {L"RES_205", 1},
        {L"RES_206.webp", 1},
        {L"RES_211", 1},
        {L"RES_0", 0},
        {L"RES_99999999999", 0},
        {L"my_RES_205", 0},       /* from its fifth character: "ES_205", no number */
    };
    for (const row_t &row : rows) {
        theme_settext(ITEM_EXPAND_UP, row.name);
        logcap_begin();
        icon_init(&theme_icons[ICON_EXPAND_UP], ITEM_EXPAND_UP);
        std::string log = logcap_end();
        EXPECT_EQ(theme_icons[ICON_EXPAND_UP].pixels != nullptr, row.loads == 1) << narrow(row.name) << log;
        if (!row.loads) {
            EXPECT_TRUE(has(log, "ERROR in image_loadRes(): failed get_resource\n")) << log;
        }
    }
    /* The built-in pictures: 32 x 32 arrows with alpha, a 48 x 48 emblem. */
    for (int id : {205, 206, 207, 208, 211}) {
        image_t image;
        ASSERT_EQ(image_loadRes(&image, id), 1) << id;
        EXPECT_EQ(image.width, id == 211 ? 48 : 32) << id;
        EXPECT_EQ(image.has_alpha, 1) << id;
        box_release(&image);
    }
}

/* Boxes that name the same file share the lower box's picture; reloading a sharing
   box deletes nothing of the lender's. */
TEST_F(Image, SharedImages)
{
    picture(L"a.webp", "-size 8x8 xc:'#102030'");
    picture(L"b.webp", "-size 6x6 xc:'#405060'");
    theme_builtin();
    theme_settext(PANEL_BITMAP_FILENAME, L"a.webp");
    theme_settext(PANEL_BITMAP_FILENAME_H, L"b.webp");
    theme_settext(PANEL1_BITMAP_FILENAME, L"a.webp");
    theme_settext(PANEL1_BITMAP_FILENAME_H, L"A.webp");     /* names compare with case */
    image_t boxes[BOX_COUNT];
    memset(boxes, 0, sizeof boxes);
    for (int id = 0; id < BOX_COUNT; id++) box_init(boxes, id);
    EXPECT_EQ(boxes[BOX_PANEL].shared, 0);
    EXPECT_EQ(boxes[BOX_PANEL].key, PANEL_INSIDE_COLOR);
    EXPECT_EQ(boxes[BOX_PANEL + 1].width, 6);
    EXPECT_EQ(boxes[5].shared, 1);
    EXPECT_EQ(boxes[5].dc, boxes[BOX_PANEL].dc);
    EXPECT_EQ(boxes[5].key, PANEL1_INSIDE_COLOR);
    EXPECT_EQ(boxes[6].shared, 0);                        /* its own, from "A.webp" */

    HDC lender = boxes[BOX_PANEL].dc;
    box_init(boxes, 5);
    EXPECT_EQ(GetObjectType(lender), (DWORD)OBJ_MEMDC);
    EXPECT_EQ(boxes[5].dc, lender);
    for (int id = 0; id < BOX_COUNT; id++) box_release(&boxes[id]);
    EXPECT_EQ(GetObjectType(lender), 0u);
}

/* A theme file in "themes" names pictures beside it; loading it decodes them, and the
   next load frees the old set whole after the new one is in place. */
TEST_F(Image, ThemeFileWithImagesLoadsAndReloads)
{
    picture(L"wood\\bg.webp", "-size 16x16 pattern:checkerboard");
    picture(L"wood\\on.webp", "-size 12x12 xc:'#00ff0080'");
    file_write(themes + L"\\wood.txt",
               "THEME_NAME = \"Wood\"\n"
               "MAINWND_BITMAP_FILENAME = \"wood\\bg.webp\"\n"
               "DRVLIST_BITMAP_FILENAME = \"wood\\bg.webp\"\n"
               "BUTTON_BITMAP_CHECKED = \"wood\\on.webp\"\n"
               "BUTTON_BITMAP_CHECKED_H = BUTTON_BITMAP_CHECKED\n");
    vault_loadfromres(&lang_vault, RES_LANG_ENGLISH);
    theme_list(NULL, L"themes");
    logcap_begin();
    theme_load(0);
    std::string log = logcap_end();
    EXPECT_STREQ(theme_text(THEME_NAME), L"Wood");
    ASSERT_NE(theme_boxes[BOX_MAINWND].pixels, nullptr) << log;
    EXPECT_EQ(theme_boxes[BOX_DRVLIST].shared, 1);
    EXPECT_NE(theme_icons[ICON_CHECKED].pixels, nullptr);
    EXPECT_NE(theme_icons[ICON_CHECKED_H].pixels, nullptr);
    EXPECT_NE(theme_icons[ICON_CHECKED].dc, theme_icons[ICON_CHECKED_H].dc);  /* icons own theirs */
    EXPECT_NE(theme_icons[ICON_EXPAND_DOWN].pixels, nullptr);                 /* RES_206 */

    std::vector<HGDIOBJ> old;
    for (int id = 0; id < BOX_COUNT; id++)
        if (theme_boxes[id].pixels && !theme_boxes[id].shared) old.push_back(theme_boxes[id].dc);
    for (int i = 0; i < ICON_COUNT; i++)
        if (theme_icons[i].pixels) old.push_back(theme_icons[i].dc);
    ASSERT_EQ(old.size(), 1u + 2u + 4u);

    for (int round = 0; round < 20; round++) {
        logcap_begin();
        theme_load(round % 2 ? -1 : 0);
        log = logcap_end();
        EXPECT_FALSE(has(log, "failed Delete")) << log;
    }
    /* The last load was the built-in theme: no box pictures, the arrows from resources. */
    for (HGDIOBJ dc : old) EXPECT_EQ(GetObjectType(dc), 0u);
    EXPECT_EQ(theme_boxes[BOX_MAINWND].pixels, nullptr);
    EXPECT_EQ(theme_boxes[BOX_DRVLIST].shared, 0);
    for (int i = 0; i < ICON_EXPAND_DOWN_H + 1; i++)
        EXPECT_EQ(GetObjectType(theme_icons[i].dc), (DWORD)OBJ_MEMDC) << i;

    /* Every image left is alive, shared ones included. */
    theme_load(0);
    for (int id = 0; id < BOX_COUNT; id++)
        if (theme_boxes[id].pixels) {
            EXPECT_EQ(GetObjectType(theme_boxes[id].dc), (DWORD)OBJ_MEMDC) << id;
        }
}

/* Without a window ("-nogui") no theme is loaded and no picture decoded. */
TEST_F(Image, NoGuiLoadsNothing)
{
    optflags |= OPT_NOGUI;
    theme_load(-1);
    for (int i = 0; i < ICON_COUNT; i++) EXPECT_EQ(theme_icons[i].pixels, nullptr);
    EXPECT_EQ(theme_text(THEME_NAME)[0], 0);
}
