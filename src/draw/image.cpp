/* image.cpp: decoding of the theme's WebP pictures and the sets of box images and icons. */
#include "draw/image.h"

#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <webp/decode.h>

#include "core/log.h"
#include "core/settings.h"
#include "core/resource.h"
#include "draw/vault.h"

image_t theme_boxes[BOX_COUNT];
image_t theme_icons[ICON_COUNT];

/* The first theme key of each box, by box id. */
static const int box_keys[BOX_COUNT] = {
    MAINWND_INSIDE_COLOR, POPUP_INSIDE_COLOR, PROGR_INSIDE_COLOR,
    PANEL_INSIDE_COLOR, PANEL_INSIDE_COLOR_H,
    PANEL1_INSIDE_COLOR, PANEL1_INSIDE_COLOR_H, PANEL2_INSIDE_COLOR, PANEL2_INSIDE_COLOR_H,
    PANEL3_INSIDE_COLOR, PANEL3_INSIDE_COLOR_H, PANEL4_INSIDE_COLOR, PANEL4_INSIDE_COLOR_H,
    PANEL5_INSIDE_COLOR, PANEL5_INSIDE_COLOR_H, PANEL6_INSIDE_COLOR, PANEL6_INSIDE_COLOR_H,
    PANEL7_INSIDE_COLOR, PANEL7_INSIDE_COLOR_H, PANEL8_INSIDE_COLOR, PANEL8_INSIDE_COLOR_H,
    PANEL9_INSIDE_COLOR, PANEL9_INSIDE_COLOR_H, PANEL10_INSIDE_COLOR, PANEL10_INSIDE_COLOR_H,
    PANEL11_INSIDE_COLOR, PANEL11_INSIDE_COLOR_H, PANEL12_INSIDE_COLOR, PANEL12_INSIDE_COLOR_H,
    PANEL13_INSIDE_COLOR, PANEL13_INSIDE_COLOR_H,
    BUTTON_INSIDE_COLOR, BUTTON_INSIDE_COLOR_H,
    DRVLIST_INSIDE_COLOR,
    DRVITEM_INSIDE_COLOR, DRVITEM_INSIDE_COLOR_H,
    DRVITEM_INSIDE_COLOR_BN, DRVITEM_INSIDE_COLOR_BN_H, DRVITEM_INSIDE_COLOR_SN, DRVITEM_INSIDE_COLOR_SN_H,
    DRVITEM_INSIDE_COLOR_WN, DRVITEM_INSIDE_COLOR_WN_H, DRVITEM_INSIDE_COLOR_BC, DRVITEM_INSIDE_COLOR_BC_H,
    DRVITEM_INSIDE_COLOR_SC, DRVITEM_INSIDE_COLOR_SC_H, DRVITEM_INSIDE_COLOR_WC, DRVITEM_INSIDE_COLOR_WC_H,
    DRVITEM_INSIDE_COLOR_BO, DRVITEM_INSIDE_COLOR_BO_H, DRVITEM_INSIDE_COLOR_SO, DRVITEM_INSIDE_COLOR_SO_H,
    DRVITEM_INSIDE_COLOR_WO, DRVITEM_INSIDE_COLOR_WO_H, DRVITEM_INSIDE_COLOR_MS, DRVITEM_INSIDE_COLOR_MS_H,
    DRVITEM_INSIDE_COLOR_IN, DRVITEM_INSIDE_COLOR_IN_H, DRVITEM_INSIDE_COLOR_DP, DRVITEM_INSIDE_COLOR_DP_H,
    DRVITEM_INSIDE_COLOR_NM, DRVITEM_INSIDE_COLOR_NM_H, DRVITEM_INSIDE_COLOR_NU, DRVITEM_INSIDE_COLOR_NU_H,
    DRVITEM_INSIDE_COLOR_NS, DRVITEM_INSIDE_COLOR_NS_H,
    DRVITEM_INSIDE_COLOR_VR, DRVITEM_INSIDE_COLOR_VR_H,
    DRVITEM_INSIDE_COLOR_IF, DRVITEM_INSIDE_COLOR_IF_H,
    DRVITEM_INSIDE_COLOR_D0, DRVITEM_INSIDE_COLOR_D0_H, DRVITEM_INSIDE_COLOR_D1, DRVITEM_INSIDE_COLOR_D1_H,
    DRVITEM_INSIDE_COLOR_D2, DRVITEM_INSIDE_COLOR_D2_H, DRVITEM_INSIDE_COLOR_DE, DRVITEM_INSIDE_COLOR_DE_H,
    PROGR_S_INSIDE_COLOR,
    DRVITEM_INSIDE_COLOR_IU, DRVITEM_INSIDE_COLOR_IU_H,
    DRVITEM_INSIDE_COLOR_PN, DRVITEM_INSIDE_COLOR_PN_H,
};

/* The theme key of each icon: expand arrows up, up hover, down, down hover, then the
   check box unchecked, unchecked hover, checked, checked hover. */
static const int icon_keys[ICON_COUNT] = {
    ITEM_EXPAND_UP, ITEM_EXPAND_UP_H, ITEM_EXPAND_DOWN, ITEM_EXPAND_DOWN_H,
    BUTTON_BITMAP_UNCHECKED, BUTTON_BITMAP_UNCHECKED_H, BUTTON_BITMAP_CHECKED, BUTTON_BITMAP_CHECKED_H,
};

int box_firstkey(int id)
{
    return id >= 0 && id < BOX_COUNT ? box_keys[id] : -1;
}

int icon_key(int i)
{
    return i >= 0 && i < ICON_COUNT ? icon_keys[i] : -1;
}

/* The bitmap file name of a box, "" for none. */
static const wchar_t *box_filename(int id)
{
    int key = box_firstkey(id);
    return key < 0 ? L"" : theme_text(key + 4);
}

int image_load(image_t *image, const void *bytes, int size)
{
    memset(image, 0, sizeof *image);
    int w = 0, h = 0;
    if (!bytes || size <= 0 || !WebPGetInfo((const uint8_t *)bytes, (size_t)size, &w, &h)) {
        log_error("ERROR in image_load(): failed WebPGetInfo\n");
        return 0;
    }
    /* The header is outside input: refuse sizes whose buffers cannot be had. */
    if (w <= 0 || h <= 0 || w > IMAGE_MAX_SIDE || h > IMAGE_MAX_SIDE ||
        (long long)w * h > IMAGE_MAX_PIXELS) {
        log_error("ERROR in image_load(): image too large %dx%d\n", w, h);
        return 0;
    }
    uint8_t *pixels = WebPDecodeBGRA((const uint8_t *)bytes, (size_t)size, &w, &h);
    if (!pixels) {
        log_error("ERROR in image_load(): failed WebPDecodeBGRA\n");
        return 0;
    }
    HDC dc = CreateCompatibleDC(NULL);
    if (!dc) {
        log_error("ERROR in image_load(): failed CreateCompatibleDC\n");
        WebPFree(pixels);
        return 0;
    }
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;           /* top-down rows */
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = (DWORD)w * h * 4;
    void *bits = NULL;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (!bitmap || !bits) {
        log_error("ERROR in image_load(): failed CreateDIBSection\n");
        if (bitmap) DeleteObject(bitmap);
        DeleteDC(dc);
        WebPFree(pixels);
        return 0;
    }
    /* Premultiplied, as AlphaBlend expects; truncation as the division suggests. */
    const uint8_t *src = pixels;
    uint8_t *dst = (uint8_t *)bits;
    int has_alpha = 0;
    for (long long i = 0, n = (long long)w * h; i < n; i++, src += 4, dst += 4) {
        int a = src[3];
        if (a != 255) has_alpha = 1;
        double f = a / 255.0;
        dst[0] = (uint8_t)(src[0] * f);
        dst[1] = (uint8_t)(src[1] * f);
        dst[2] = (uint8_t)(src[2] * f);
        dst[3] = (uint8_t)a;
    }
    image->pixels = pixels;
    image->bitmap = bitmap;
    image->dc = dc;
    image->oldbitmap = SelectObject(dc, bitmap);
    image->width = w;
    image->height = h;
    image->has_alpha = has_alpha;
    return 1;
}

int image_loadFile(image_t *image, const wchar_t *name)
{
    memset(image, 0, sizeof *image);
    if (!name || !name[0]) return 0;
    wchar_t path[OPT_TEXT + 600];
    wformat(path, OPT_TEXT + 600, L"%s\\themes\\%s", data_dir, name);
    FILE *file = _wfopen(path, L"rb");
    if (!file) {
        log_error("ERROR in image_loadFile(): file '%ws' not found\n", path);
        return 0;
    }
    int ok = 0;
    long long length = _filelengthi64(_fileno(file));
    if (length > IMAGE_MAX_FILE) {
        log_error("ERROR in image_loadFile(): file '%ws' too large\n", path);
    } else {
        int cap = length > 0 ? (int)length : 1;
        uint8_t *bytes = (uint8_t *)malloc(cap);
        int got = bytes ? (int)fread(bytes, 1, cap, file) : 0;
        if (!bytes) log_error("No mem %d\n", cap);
        else if (got <= 0) log_error("ERROR in image_loadFile(): cannnot read from file '%ws'\n", path);
        else ok = image_load(image, bytes, got);
        free(bytes);
    }
    fclose(file);
    return ok;
}

int image_loadRes(image_t *image, int id)
{
    memset(image, 0, sizeof *image);
    const void *bytes = NULL;
    int size = 0;
    if (!get_resource(id, &bytes, &size) || !bytes || size <= 0) {
        log_error("ERROR in image_loadRes(): failed get_resource\n");
        return 0;
    }
    return image_load(image, bytes, size);
}

/* Loads a picture named by a theme value: "RES_" anywhere names a resource whose
   number starts at the fifth character, anything else a file of the themes folder. */
static void image_loadnamed(image_t *image, const wchar_t *name)
{
    if (wcsstr(name, L"RES_")) {
        long id = wcstol(name + 4, NULL, 10);
        image_loadRes(image, id > 0x7FFFFFFF || id < 0 ? 0 : (int)id);
    } else {
        image_loadFile(image, name);
    }
}

/* Releases what an image owns; owner names the caller in the log lines. The bitmap is
   selected out of its DC first, since a selected bitmap cannot be deleted. */
static void image_release(image_t *image, const char *owner, int log_dc)
{
    if (!image->shared) {
        if (image->dc && image->oldbitmap) SelectObject(image->dc, image->oldbitmap);
        if (image->bitmap && !DeleteObject(image->bitmap))
            log_error("ERROR in %s(): failed DeleteObject\n", owner);
        if (image->dc && !DeleteDC(image->dc) && log_dc)
            log_error("ERROR in %s(): failed DeleteDC\n", owner);
        if (image->pixels) WebPFree(image->pixels);
    }
    memset(image, 0, sizeof *image);
}

void box_release(image_t *image)
{
    image_release(image, "box_init", 1);
}

void icon_release(image_t *image)
{
    image_release(image, "icon_init", 0);
}

void box_init(image_t *boxes, int id)
{
    if (id < 0 || id >= BOX_COUNT) return;
    image_t *image = &boxes[id];
    box_release(image);
    image->key = box_firstkey(id);
    const wchar_t *name = box_filename(id);
    if (!name[0]) return;
    for (int lower = 0; lower < id; lower++) {
        if (wcscmp(box_filename(lower), name)) continue;
        const image_t *lender = &boxes[lower];
        image->pixels = lender->pixels;
        image->bitmap = lender->bitmap;
        image->dc = lender->dc;
        image->width = lender->width;
        image->height = lender->height;
        image->has_alpha = lender->has_alpha;
        image->shared = 1;
        return;
    }
    int key = image->key;
    image_loadnamed(image, name);
    image->key = key;
}

void icon_init(image_t *image, int key)
{
    icon_release(image);
    if (key < 0) return;
    const wchar_t *name = theme_text(key);
    if (name[0]) image_loadnamed(image, name);
}

void theme_images_load(void)
{
    image_t boxes[BOX_COUNT], icons[ICON_COUNT];
    memset(boxes, 0, sizeof boxes);
    memset(icons, 0, sizeof icons);
    for (int id = 0; id < BOX_COUNT; id++) box_init(boxes, id);
    for (int i = 0; i < ICON_COUNT; i++) icon_init(&icons[i], icon_keys[i]);

    image_t oldboxes[BOX_COUNT], oldicons[ICON_COUNT];
    memcpy(oldboxes, theme_boxes, sizeof oldboxes);
    memcpy(oldicons, theme_icons, sizeof oldicons);
    memcpy(theme_boxes, boxes, sizeof boxes);
    memcpy(theme_icons, icons, sizeof icons);
    for (int id = 0; id < BOX_COUNT; id++) box_release(&oldboxes[id]);
    for (int i = 0; i < ICON_COUNT; i++) icon_release(&oldicons[i]);
}

void theme_images_free(void)
{
    for (int id = 0; id < BOX_COUNT; id++) box_release(&theme_boxes[id]);
    for (int i = 0; i < ICON_COUNT; i++) icon_release(&theme_icons[i]);
}
