/* listpaint.cpp: the styles and the painting of the list window's items.

   The items of one device (its pack-name headers and driver items, or its one item)
   stand together in the list, as the rebuild appends them: the walks that look for a
   device's first driver or count its drivers stay inside that run of items, so that a
   paint costs what its visible items cost, not what the list holds. */
#include "draw/listpaint.h"

#include <limits.h>
#include <string.h>
#include <wchar.h>
#include <setupapi.h>

#include "core/log.h"
#include "core/settings.h"
#include "draw/box.h"
#include "draw/canvas.h"
#include "draw/coords.h"
#include "draw/format.h"
#include "draw/image.h"
#include "draw/uistate.h"
#include "draw/vault.h"
#include "gui/listview.h"
#include "install/install.h"
#include "matcher/matcher.h"
#include "update/updstatus.h"

void (*listpaint_progress)(manager_t *list);

#define ITEM_TEXT_MAX 1024      /* characters of one text drawn on an item */
#define COLUMN_HEIGHT 90        /* pixels of a word-wrapped text column */
#define ARROW_SIZE 32           /* pixels of the expand arrow's square */
#define ARROW_OFS 10            /* the arrow starts this far right of 2 icon sizes from the edge */
#define PACKNAME_OFS 240        /* "-showdrpnames1": the pack name starts this far from the edge */
#define PACKNAME_DROP 5         /* a pack-name header's text sits this far below the second line */
#define BLINK_MS 200            /* a finished installation's bar changes form this often */
#define TEXT_GAP 4              /* pixels kept free between a text and what follows it */
#define TEXT_MARGIN 8           /* pixels kept free before the item's right edge */
#define ICON_MAX 256            /* largest class icon drawn */
#define CHECKBOX_MAX 1000       /* largest check box drawn */
#define SCROLL_SPARE 20         /* pixels of scroll range below the lowest item */
#define PAINT_BATCH 1024        /* shown items a paint notes in its walk; more take a
                                   second walk */

/* Styles. */

/* The style of a driver item's installation status; 0 for a status without one. */
static int status_box(int status)
{
    switch (status) {
    case STR_INST_EXTRACT:
    case STR_INST_INSTALL:
        return BOX_STYLE_D0;
    case STR_INST_OK:
    case STR_EXTR_OK:
        return BOX_STYLE_D1;
    case STR_INST_REBOOT:
        return BOX_STYLE_D2;
    case STR_INST_FAILED:
    case STR_EXTR_FAILED:
        return BOX_STYLE_DE;
    }
    return 0;
}

/* The date and score pairs of the status bits, in the order they are tested. */
static const struct {
    int bits;                   /* both must be set */
    int box;
} pair_boxes[] = {
    {0x21, BOX_STYLE_BN}, {0x22, BOX_STYLE_SN}, {0x24, BOX_STYLE_WN},
    {0x41, BOX_STYLE_BC}, {0x42, BOX_STYLE_SC}, {0x44, BOX_STYLE_WC},
    {0x81, BOX_STYLE_BO}, {0x82, BOX_STYLE_SO}, {0x84, BOX_STYLE_WO},
};

/* The style of an item by its own state: a device without candidates by its result,
   a driver by its kind, validity, installation status and status bits. */
static int general_box(const listitem_t *item)
{
    const candidate_t *cand = item->candidate;
    if (!cand) {
        if (!item->devresult) return BOX_DRVITEM;
        switch (item->devresult->status) {
        case DEVRES_STANDARD: return BOX_STYLE_NS;
        case DEVRES_UNKNOWN: return BOX_STYLE_NU;
        case DEVRES_MISSING: return BOX_STYLE_NM;
        }
        return BOX_DRVITEM;
    }
    if (item->kind == LISTITEM_PACKHEADER) return BOX_STYLE_PN;
    if (cand->status & CAND_INVALID) return BOX_STYLE_IN;
    int box = status_box(item->status);
    if (box) return box;
    if (cand->status & CAND_MISSING) return BOX_STYLE_MS;
    if (cand->validity <= VALIDITY_ACCEPTED) return BOX_STYLE_WO;
    for (size_t i = 0; i < sizeof pair_boxes / sizeof pair_boxes[0]; i++)
        if ((cand->status & pair_boxes[i].bits) == pair_boxes[i].bits) return pair_boxes[i].box;
    return BOX_DRVITEM;
}

int listitem_boxidof(const manager_t *list, int index)
{
    if (!list || !list->items || index < 0 || index >= list->items_heap.count) return BOX_DRVITEM;
    const listitem_t *item = &list->items[index];
    switch (index) {
    case SLOT_AUTORUN:
    case SLOT_RECYCLER:
    case SLOT_HIDDEN:
        return BOX_STYLE_VR;
    case SLOT_EMPTYDRP:
    case SLOT_DRPEXT:
    case SLOT_SNAPSHOT:
        return BOX_STYLE_IF;
    case SLOT_UPDATES:
    case SLOT_NOTHING:
        return list->items_heap.count > SLOT_COUNT ? BOX_STYLE_IU : BOX_STYLE_IF;
    case SLOT_INSTALL:
        switch (item->status) {
        case STR_INST_INSTALLING:
        case STR_EXTR_EXTRACTING:
            return BOX_STYLE_D0;
        case STR_INST_COMPLITED: return BOX_STYLE_D1;
        case STR_INST_COMPLITED_RB: return BOX_STYLE_D2;
        case STR_INST_STOPPING: return BOX_STYLE_DE;
        }
        break;
    case SLOT_RESTORE:
        switch (item->status) {
        case STR_REST_CREATING: return BOX_STYLE_D0;
        case STR_REST_CREATED: return BOX_STYLE_D1;
        case STR_REST_FAILED: return BOX_STYLE_DE;
        }
        break;
    }
    return general_box(item);
}

int listitem_boxid(int index)
{
    return listitem_boxidof(manager_cur, index);
}

/* Text colour k (0 first line, 1 second) of a style: the 15th and 16th key of its
   block, after the box and its hover form. */
static COLORREF style_text(int box, int k)
{
    int key = box_firstkey(box);
    if (key < 0 || key + 15 >= THEME_KEY_COUNT) return 0;
    return (COLORREF)theme_num(key + 14 + k);
}

COLORREF style_text1(int box) { return style_text(box, 0); }
COLORREF style_text2(int box) { return style_text(box, 1); }

/* Texts. */

/* The height of one text line's rectangle, with room below the font's baseline. */
static int line_box(void)
{
    return 2 * theme_clamp(FONT_SIZE, 1, 1000) + 4;
}

/* True when text is one line (no line break) no wider than width: such a text is
   drawn as it is, without the layout work of the cutting and wrapping calls, which
   costs most of a paint. */
static int text_fits(HDC dc, const wchar_t *text, int n, int width)
{
    for (int i = 0; i < n; i++)
        if (text[i] == L'\n' || text[i] == L'\r') return 0;
    SIZE size;
    return GetTextExtentPoint32W(dc, text, n, &size) && size.cx <= width;
}

/* One line from x to right, cut with an ellipsis; drawn as it stands (an "&" is not a
   prefix), whoever wrote it. Nothing when there is no room. */
static void text_line(HDC dc, int x, int y, int right, const wchar_t *text, COLORREF colour)
{
    if (!text || !text[0] || right <= x) return;
    SetTextColor(dc, colour);
    int n = (int)wcslen(text);
    if (text_fits(dc, text, n, right - x)) {
        TextOutW(dc, x, y, text, n);
        return;
    }
    RECT rect = {x, y, right, y + line_box()};
    DrawTextW(dc, text, -1, &rect, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_LEFT | DT_TOP);
}

/* A word-wrapped column of width pixels; a word wider than the column is broken, and
   nothing is drawn outside the column. */
static void text_column(HDC dc, int x, int y, int width, const wchar_t *text, COLORREF colour)
{
    if (!text || !text[0] || width <= 0) return;
    SetTextColor(dc, colour);
    int n = (int)wcslen(text);
    if (text_fits(dc, text, n, width)) {
        TextOutW(dc, x, y, text, n);
        return;
    }
    RECT rect = {x, y, x + width, y + COLUMN_HEIGHT};
    DrawTextW(dc, text, -1, &rect, DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_LEFT | DT_TOP);
}

/* A narrow text of a pack widened into out (cap characters, cut). */
static const wchar_t *widen(wchar_t *out, int cap, const char *text)
{
    wformat(out, cap, L"%S", text ? text : "");
    return out;
}

/* The language text of a status key; "" for none. */
static const wchar_t *status_text(int status)
{
    return status > 0 ? lang_text(status) : L"";
}

/* Fills a language pattern with one number; a pattern that asks for anything else is
   shown as it stands. */
static const wchar_t *fill_number(wchar_t *out, int cap, const wchar_t *pattern, int number)
{
    fillarg_t arg = fill_int(number);
    format_fill(out, cap, pattern, &arg, 1);
    return out;
}

/* Geometry shared by the painters. */

typedef struct itemgeom_t {
    int x;                      /* left edge */
    int w;                      /* width */
    int right;                  /* where texts end: TEXT_MARGIN before the right edge */
    int text_x;                 /* ITEM_TEXT_OFS_X */
    int text_y;                 /* ITEM_TEXT_OFS_Y */
    int dist_y;                 /* ITEM_TEXT_DIST_Y */
} itemgeom_t;

/* The text offsets and the texts' right end of an item whose x and w are set. */
static void geom_texts(itemgeom_t *g)
{
    g->right = g->x + g->w - TEXT_MARGIN;
    g->text_x = theme_coord(ITEM_TEXT_OFS_X);
    g->text_y = theme_coord(ITEM_TEXT_OFS_Y);
    g->dist_y = theme_coord(ITEM_TEXT_DIST_Y);
}

/* The left edge and width of an item that is not indented. */
static void geom_item(itemgeom_t *g)
{
    g->x = field_absx(theme_coord(DRVITEM_OFSX));
    long long w = field_abswx(theme_coord(DRVITEM_WX), g->x);
    /* Theme values and window sizes are bounded, the extent stays drawable. */
    g->w = w > 4 * THEME_COORD_MAX ? 4 * THEME_COORD_MAX : w < -4 * THEME_COORD_MAX ? -4 * THEME_COORD_MAX : (int)w;
    geom_texts(g);
}

/* The two lines of a fixed item of list in its style's colours. */
static void slot_text(const manager_t *list, HDC dc, const itemgeom_t *g, int y, int index,
                      const wchar_t *line1, const wchar_t *line2)
{
    int box = listitem_boxidof(list, index);
    int tx = g->x + g->text_x, ty = y + g->text_y;
    text_line(dc, tx, ty, g->right, line1, style_text1(box));
    text_line(dc, tx, ty + g->dist_y, g->right, line2, style_text2(box));
}

void slot_painttext(HDC dc, int x, int y, int index, const wchar_t *line1, const wchar_t *line2)
{
    itemgeom_t g;
    geom_item(&g);
    g.x = x;
    slot_text(manager_cur, dc, &g, y, index, line1, line2);
}

/* The device's run of items. */

/* The shown first driver of the device of item index, when that item is one of its
   other items (an alternative or a pack-name header); -1 otherwise. */
static int parent_of(const manager_t *list, int index)
{
    const listitem_t *items = list->items;
    int group = items[index].group;
    for (int i = index - 1; i > 0 && items[i].group == group; i--)
        if (items[i].kind == LISTITEM_FIRST && items[i].shown) return i;
    return -1;
}

/* True when the device of item index has two or more drivers that are not invalid. */
static int has_alternatives(const manager_t *list, int index)
{
    const listitem_t *items = list->items;
    int n = list->items_heap.count, group = items[index].group, found = 0;
    int first = index;
    while (first > 0 && items[first - 1].group == group) first--;
    for (int i = first; i < n && items[i].group == group; i++) {
        const listitem_t *item = &items[i];
        if (item->kind == LISTITEM_PACKHEADER || !item->candidate) continue;
        if (item->candidate->status & CAND_INVALID) continue;
        if (++found >= 2) return 1;
    }
    return 0;
}

/* Clipping. */

typedef struct itemclip_t {
    HRGN saved;                 /* the caller's clip region, when had */
    int had;                    /* 1 when the caller had one */
    HRGN rect;                  /* the list's area for this item */
    HRGN rounded;               /* the item's shape inside rect */
} itemclip_t;

/* Selects region over the caller's clip (NULL: the caller's alone). */
static void clip_select(HDC dc, const itemclip_t *c, HRGN region)
{
    SelectClipRgn(dc, c->had ? c->saved : NULL);
    if (region) ExtSelectClipRgn(dc, region, c->had ? RGN_AND : RGN_COPY);
}

/* Keeps the caller's clip and makes the item's two regions: the list's area from top
   down, and the rounded bar inside it. A region that cannot be made is logged and the
   item is drawn with the caller's clip alone. */
static void clip_make(HDC dc, itemclip_t *c, int left, int top, int right, int bottom, int y, int wy,
                      int round)
{
    c->saved = CreateRectRgn(0, 0, 0, 0);
    c->had = c->saved && GetClipRgn(dc, c->saved) == 1;
    c->rect = CreateRectRgn(0, top, right, bottom);
    c->rounded = CreateRoundRectRgn(left, y > top ? y : top, right, y + wy, round, round);
    if (!c->rect || !c->rounded) log_error("ERROR in listitem_paint(): failed CreateRectRgn\n");
    if (c->rect && c->rounded) CombineRgn(c->rounded, c->rounded, c->rect, RGN_AND);
}

/* Puts the caller's clip back and deletes the regions. */
static void clip_free(HDC dc, itemclip_t *c)
{
    SelectClipRgn(dc, c->had ? c->saved : NULL);
    if (c->saved) DeleteObject(c->saved);
    if (c->rect) DeleteObject(c->rect);
    if (c->rounded) DeleteObject(c->rounded);
}

/* Contents. */

/* Slot 5: the update offer, or the download's progress once it runs. */
static void paint_updates(const manager_t *list, HDC dc, const itemgeom_t *g, int y, const listitem_t *item)
{
    wchar_t line1[ITEM_TEXT_MAX], a[64], b[64];
    unsigned offer = (unsigned)item->value1;
    int release = (int)(offer >> 8), packs = (int)(offer & 0xFF);
    fillarg_t args[3];
    if (release == 0) {
        args[0] = fill_int(packs);
        format_fill(line1, ITEM_TEXT_MAX, lang_text(STR_UPD_AVAIL2), args, 1);
    } else if (packs == 0) {
        args[0] = fill_int(release);
        format_fill(line1, ITEM_TEXT_MAX, lang_text(STR_UPD_AVAIL1), args, 1);
    } else {
        args[0] = fill_int(release);
        args[1] = fill_int(packs);
        format_fill(line1, ITEM_TEXT_MAX, lang_text(STR_UPD_AVAIL3), args, 2);
    }
    const wchar_t *line2 = lang_text(STR_UPD_START);
    if (!download_paused) {
        /* The download thread rewrites the block meanwhile: each count is read once. */
        long long done = update_laststatus.bytes_done, wanted = update_laststatus.bytes_wanted;
        a[0] = b[0] = 0;
        format_bytes(a, 64, done);
        format_bytes(b, 64, wanted);
        args[0] = fill_text(a);
        args[1] = fill_text(b);
        args[2] = fill_int(wanted ? (int)(done * 100 / wanted) : 0);
        format_fill(line1, ITEM_TEXT_MAX, lang_text(STR_UPD_PROGRES), args, 3);
        line2 = lang_text(STR_UPD_MODIFY);
    }
    slot_text(list, dc, g, y, SLOT_UPDATES, line1, line2);
}

/* Slot 10: the installation's progress, its result, or the stop. */
static void paint_install(const manager_t *list, HDC dc, const itemgeom_t *g, int y, const listitem_t *item)
{
    int box = listitem_boxidof(list, SLOT_INSTALL);
    wchar_t line1[ITEM_TEXT_MAX], line2[ITEM_TEXT_MAX];
    const wchar_t *status = status_text(item->status);
    line1[0] = line2[0] = 0;
    int state = install_state;
    if (state == INSTALL_RUNNING)
        wformat(line1, ITEM_TEXT_MAX, L"%s (%d%s%d)", status, item->value1 + 1, lang_text(STR_OF), item->value2);
    else if (state == INSTALL_STOPPING || state == INSTALL_FINISHED)
        fill_number(line1, ITEM_TEXT_MAX, status, item->permille);
    else
        wformat(line1, ITEM_TEXT_MAX, L"%s", status);
    if (state == INSTALL_IDLE) {
        wformat(line2, ITEM_TEXT_MAX, L"%s", lang_text(STR_INST_CLOSE));
    } else {
        /* The item being worked on may be gone from a list rebuilt meanwhile. */
        int cur = install_curitem;
        if (cur >= SLOT_COUNT && cur < list->items_heap.count && list->items[cur].candidate)
            widen(line2, ITEM_TEXT_MAX, candidate_desc(list->items[cur].candidate));
    }
    int tx = g->x + g->text_x, ty = y + g->text_y;
    text_line(dc, tx, ty, g->right, line1, style_text1(box));
    text_line(dc, tx, ty + g->dist_y, g->right, line2, style_text2(box));
}

/* The pack of a candidate as "-showdrpnames1" names it: its folder relative to the
   driver-pack folder, a backslash, its file name. */
static void pack_relname(wchar_t *out, int cap, const candidate_t *cand, const collection_t *col)
{
    const wchar_t *dir = candidate_packdir(cand);
    const wchar_t *base = col && col->driverpack_dir ? col->driverpack_dir : L"";
    size_t n = wcslen(base);
    /* Only a folder inside the driver-pack folder loses that prefix. */
    if (n && _wcsnicmp(dir, base, n) == 0 && (dir[n] == 0 || dir[n] == L'\\')) {
        dir += n;
        if (*dir == L'\\') dir++;
    }
    wformat(out, cap, *dir ? L"%s\\%s" : L"%s%s", dir, candidate_packname(cand));
}

/* The second line of a device item: its status, or its installation status. */
static void device_line2(wchar_t *out, int cap, const listitem_t *item)
{
    int status = item->status;
    if (status <= 0) {
        format_status(out, cap, item);
        return;
    }
    const wchar_t *text = lang_text(status);
    if (status == STR_INST_EXTRACT)
        fill_number(out, cap, text, (item->permille + 100) / 10);
    else if (status == STR_INST_FAILED || status == STR_EXTR_FAILED)
        wformat(out, cap, L"%s %X", text, (unsigned)item->value1);
    else if (status == STR_EXTR_EXTRACTING)
        wformat(out, cap, L"%s %d%%", text, item->permille / 10);
    else
        wformat(out, cap, L"%s", text);
}

/* Items 0 and 12 on: a pack-name header, a driver, or a device without candidates,
   with its class icon and expand arrow. */
static void paint_device(const manager_t *list, HDC dc, const itemgeom_t *g, int y, int index,
                         int box, int zone, int child)
{
    const listitem_t *item = &list->items[index];
    const candidate_t *cand = item->candidate;
    COLORREF text1 = style_text1(box), text2 = style_text2(box);
    wchar_t line1[ITEM_TEXT_MAX], line2[ITEM_TEXT_MAX];
    if (cand && item->kind == LISTITEM_PACKHEADER) {
        text_line(dc, g->x + theme_coord(ITEM_CHECKBOX_OFS_X), y + g->dist_y + PACKNAME_DROP, g->right,
                  candidate_packname(cand), text2);
        return;
    }
    if (!item->devresult) return;
    const device_t *device = item->devresult->device;
    const state_t *state = list->matcher ? list->matcher->state : NULL;
    int icon_size = theme_clamp(ITEM_ICON_SIZE, 0, ICON_MAX);
    int arrow = item->kind == LISTITEM_FIRST && item->group >= SLOT_COUNT && has_alternatives(list, index);
    int arrow_x = g->x + g->w - 2 * icon_size + ARROW_OFS;
    int right = arrow ? arrow_x - TEXT_GAP : g->right;

    if (cand) {
        int size = theme_clamp(ITEM_CHECKBOX_SIZE, 0, CHECKBOX_MAX);
        checkbox_paint(dc, g->x + theme_coord(ITEM_CHECKBOX_OFS_X), y + theme_coord(ITEM_CHECKBOX_OFS_Y), size, size,
                       item->checked, zone >= 0);
        y += g->text_y;
        widen(line1, ITEM_TEXT_MAX, candidate_desc(cand));
    } else {
        wformat(line1, ITEM_TEXT_MAX, L"%s", device && state ? state_wtext(state, device->desc) : L"");
    }
    device_line2(line2, ITEM_TEXT_MAX, item);

    unsigned flags = optflags;
    int drpnames = (flags & OPT_SHOWDRPNAMES1) && cand;
    if (flags & (OPT_OLDSTYLE | OPT_SHOWDRPNAMES1)) {
        int tx = g->x + g->text_x;
        if (drpnames) {
            int pack_x = g->x + g->w - PACKNAME_OFS;
            if (pack_x - TEXT_GAP < right) right = pack_x - TEXT_GAP;
            wchar_t pack[ITEM_TEXT_MAX];
            pack_relname(pack, ITEM_TEXT_MAX, cand, list->matcher ? list->matcher->collection : NULL);
            text_line(dc, pack_x, y + g->dist_y, arrow ? arrow_x - TEXT_GAP : g->right, pack, 0);
        }
        text_line(dc, tx, y, right, line1, text1);
        text_line(dc, tx, y + g->dist_y, right, line2, text2);
    } else {
        long long c = ((long long)g->w - g->text_x - theme_coord(ITEM_ICON_OFS_X) -
                       (child && cand ? theme_coord(DRVITEM_LINE_INTEND) : 0)) / 2;
        if (c > 0) {
            int tx = g->x + g->text_x;
            text_column(dc, tx, y, (int)c - TEXT_GAP, line1, text1);
            text_column(dc, tx + (int)c, y, (int)c - TEXT_GAP, line2, text2);
        }
    }

    if (device && icon_size > 0) {
        HICON icon = NULL;
        GUID guid = device->devinfo.ClassGuid;
        if (SetupDiLoadClassIcon(&guid, &icon, NULL) && icon) {
            DrawIconEx(dc, g->x + theme_coord(ITEM_ICON_OFS_X), y + theme_coord(ITEM_ICON_OFS_Y), icon, icon_size,
                       icon_size, 0, NULL, DI_NORMAL);
            DestroyIcon(icon);
        }
    }
    if (arrow) {
        int i = (item->shown & LISTITEM_EXPANDED) ? ICON_EXPAND_UP : ICON_EXPAND_DOWN;
        if (zone == ZONE_EXPAND) i++;
        image_paint(dc, &theme_icons[i], arrow_x, y, arrow_x + ARROW_SIZE, y + ARROW_SIZE, 0,
                    FILL_HSTRETCH | FILL_VSTRETCH);
    }
}

/* True when an item whose y is y paints no pixel of the window: its top, a step above
   its y and scrolled when it is 11 or more, lies a step or more above the window or
   below it. dist0 is DRVITEM_DIST_Y0. */
static int outside_window(long long y, int scroll, int index, long long dist0)
{
    long long top = y - dist0 - (index >= SLOT_RESTORE ? scroll : 0);
    return top <= -dist0 || top > field_height;
}

/* listitem_offscreen with the step read once by the caller. */
static int offscreen(const manager_t *list, int y, int scroll, int index, long long dist0)
{
    if (index < SLOT_RESTORE) return 0;
    if (outside_window(y, scroll, index, dist0)) return 1;
    return list && list->items && index <= list->items_heap.count && listitem_y(&list->items[index - 1]) == y;
}

/* One item. */

int listitem_paint(manager_t *list, HDC dc, int index, int scroll, int zone, int top)
{
    if (!list || !list->items || index < 0 || index >= list->items_heap.count) return 0;
    const listitem_t *item = &list->items[index];
    int dist0 = theme_coord(DRVITEM_DIST_Y0), wy = theme_coord(DRVITEM_WY);
    if (outside_window(listitem_y(item), scroll, index, dist0)) return 0;
    int y = (int)((long long)listitem_y(item) - dist0 - (index >= SLOT_RESTORE ? scroll : 0));

    itemgeom_t g;
    geom_item(&g);
    int parent = -1, intend = theme_coord(DRVITEM_LINE_INTEND);
    if (item->kind != LISTITEM_FIRST) parent = parent_of(list, index);
    if (parent >= 0) {
        g.x += intend;
        g.w -= intend;
        geom_texts(&g);
    }
    if (g.w < 0) return 0;

    int box = listitem_boxidof(list, index);
    int round = theme_clamp(box_firstkey(box) + 3, 0, THEME_ROUND_MAX);
    if (hGuiFont) SelectObject(dc, hGuiFont);
    int clip_top = index < SLOT_RESTORE ? theme_coord(DRVITEM_OFSY) : top;
    /* Wholly above the top of its clip (a hidden slot resting at the top, an item under
       the fixed ones): nothing of it can show. */
    if ((long long)y + wy <= clip_top) return 1;
    itemclip_t clip;
    clip_make(dc, &clip, g.x, clip_top, g.x + g.w, field_height, y, wy, round);

    int hover = zone >= 0;
    if (index == SLOT_INSTALL && item->status && install_state == INSTALL_IDLE)
        hover = ((DWORD)(listview_tick() - (DWORD)list->layout_tick) / BLINK_MS) & 1;

    clip_select(dc, &clip, clip.rect);
    int line_w = theme_clamp(DRVITEM_LINE_WIDTH, 0, THEME_PEN_MAX);
    if (parent >= 0 && item->kind != LISTITEM_PACKHEADER && line_w) {
        HPEN pen = CreatePen(PS_SOLID, line_w, (COLORREF)theme_num(DRVITEM_LINE_COLOR));
        if (pen) {
            HGDIOBJ old = SelectObject(dc, pen);
            long long from = (long long)listitem_y(&list->items[parent]) - dist0 - scroll + wy;
            /* A parent far above the window: the line starts above it, at a drawable y. */
            if (from < -4 * THEME_COORD_MAX) from = -4 * THEME_COORD_MAX;
            int lx = g.x - intend / 2, mid = y + wy / 2;
            MoveToEx(dc, lx, (int)from, NULL);
            LineTo(dc, lx, mid);
            LineTo(dc, g.x, mid);
            SelectObject(dc, old);
            DeleteObject(pen);
        } else {
            log_error("ERROR in listitem_paint(): failed CreatePen\n");
        }
    }
    box_draw(dc, g.x, y, g.x + g.w, y + wy, box + (hover ? 1 : 0));

    clip_select(dc, &clip, clip.rounded);
    if (item->permille)
        box_draw(dc, g.x, y, g.x + (int)((long long)item->permille * g.w / 1000), y + wy, BOX_PROGR);

    SetTextColor(dc, 0);
    wchar_t text[ITEM_TEXT_MAX];
    switch (index) {
    case SLOT_AUTORUN:
    case SLOT_RECYCLER:
    case SLOT_HIDDEN: {
        static const int warnings[3] = {STR_VIRUS_AUTORUN, STR_VIRUS_RECYCLER, STR_VIRUS_HIDDEN};
        slot_text(list, dc, &g, y, index, lang_text(STR_VIRUS), lang_text(warnings[index - SLOT_AUTORUN]));
        break;
    }
    case SLOT_EMPTYDRP: {
        const collection_t *col = list->matcher ? list->matcher->collection : NULL;
        slot_text(list, dc, &g, y, index, lang_text(STR_EMPTYDRP),
                  col && col->driverpack_dir ? col->driverpack_dir : L"");
        break;
    }
    case SLOT_UPDATES:
        paint_updates(list, dc, &g, y, item);
        break;
    case SLOT_NOTHING:
        text_line(dc, g.x + g.text_x, y + g.text_y + g.dist_y / 2, g.right,
                  lang_text(list->items_heap.count > SLOT_COUNT ? STR_NOUPDATES : STR_INITIALIZING),
                  style_text1(box));
        break;
    case SLOT_DRPEXT:
        slot_text(list, dc, &g, y, index, drpext_dir, lang_text(STR_CLOSE_DRPEXT));
        break;
    case SLOT_SNAPSHOT:
        slot_text(list, dc, &g, y, index, snapshot_name, lang_text(STR_CLOSE_SNAPSHOT));
        break;
    case SLOT_INDEXING:
        wformat(text, ITEM_TEXT_MAX, L"%s (%d%s%d)", lang_text(item->shown == 2 ? STR_INDEXLZMA : STR_INDEXING),
                item->value1, lang_text(STR_OF), item->value2);
        text_line(dc, g.x + g.text_x, y, g.right, text, 0);
        /* The indexer rewrites the text meanwhile: a bounded copy is drawn. */
        wcsncpy(text, item->text, ITEM_TEXT_MAX - 1);
        text[ITEM_TEXT_MAX - 1] = 0;
        text_line(dc, g.x + g.text_x, y + g.dist_y, g.right, text, 0);
        break;
    case SLOT_INSTALL:
        paint_install(list, dc, &g, y, item);
        break;
    case SLOT_RESTORE: {
        int size = theme_clamp(ITEM_CHECKBOX_SIZE, 0, CHECKBOX_MAX);
        checkbox_paint(dc, g.x + theme_coord(ITEM_CHECKBOX_OFS_X), y + theme_coord(ITEM_CHECKBOX_OFS_Y), size, size,
                       item->checked, zone >= 0);
        text_line(dc, g.x + g.text_x, y + g.dist_y / 2, g.right, status_text(item->status), 0);
        break;
    }
    default:
        paint_device(list, dc, &g, y, index, box, zone, parent >= 0);
        break;
    }
    clip_free(dc, &clip);
    return 1;
}

/* The list. */

int listitem_offscreen(const manager_t *list, int y, int scroll, int index)
{
    return offscreen(list, y, scroll, index, theme_coord(DRVITEM_DIST_Y0));
}

int manager_slotsbottom(const manager_t *list)
{
    if (!list || !list->items) return 0;
    int last = list->items_heap.count < SLOT_RESTORE ? list->items_heap.count : SLOT_RESTORE;
    for (int i = last - 1; i >= 0; i--)
        if (list->items[i].shown) return listitem_y(&list->items[i]);
    return 0;
}

void manager_paint(manager_t *list, HDC dc, int scroll)
{
    /* Where the mouse is: far outside when the list window does not exist. */
    POINT p = {-4 * THEME_COORD_MAX, -4 * THEME_COORD_MAX};
    if (hField && GetCursorPos(&p)) ScreenToClient(hField, &p);
    int zone = ZONE_BODY, hovered = -1;
    if (list && list->items) hovered = manager_hittest(list, p.x, p.y, &zone);
    box_draw(dc, 0, 0, field_width, field_height, BOX_DRVLIST);
    if (!list || !list->items) {
        listview_setscrollrange(SCROLL_SPARE);
        return;
    }
    int top = manager_slotsbottom(list);
    if (listpaint_progress) listpaint_progress(list);

    int n = list->items_heap.count;
    /* One walk over the items: each is a large record, so the walk costs what the list
       is long; it paints the items sliding out and notes the shown ones inside the
       window, which are painted after all of them so that they cover them. */
    long long dist0 = theme_coord(DRVITEM_DIST_Y0);
    int shown[PAINT_BATCH], count = 0, overflow = 0, lowest = INT_MIN;
    for (int i = n - 1; i >= 0; i--) {
        const listitem_t *item = &list->items[i];
        int y = listitem_y(item);
        if (item->shown) {
            if (y > lowest) lowest = y;
            if (outside_window(y, scroll, i, dist0)) continue;
            if (count < PAINT_BATCH) shown[count++] = i;
            else overflow = 1;
            continue;
        }
        if (i > SLOT_INSTALL && offscreen(list, y, scroll, i, dist0)) continue;
        if (!outside_window(y, scroll, i, dist0)) listitem_paint(list, dc, i, scroll, ZONE_NONE, top);
    }
    if (!overflow) {
        for (int k = 0; k < count; k++)
            listitem_paint(list, dc, shown[k], scroll, shown[k] == hovered ? zone : ZONE_NONE, top);
    } else {
        /* More shown items inside the window than noted (the first frames of a long list
           sliding in): a second walk paints them all. */
        for (int i = n - 1; i >= 0; i--)
            if (list->items[i].shown)
                listitem_paint(list, dc, i, scroll, i == hovered ? zone : ZONE_NONE, top);
    }
    listview_setscrollrange(lowest == INT_MIN ? SCROLL_SPARE : lowest + SCROLL_SPARE);
}
