/* box.cpp: rectangles, the focus rectangle, the image painter and theme boxes. */
#include "draw/box.h"

#include "core/log.h"
#include "draw/vault.h"

int theme_clamp(int key, int lo, int hi)
{
    int v = theme_num(key);
    return v < lo ? lo : v > hi ? hi : v;
}

int theme_coord(int key)
{
    return theme_clamp(key, -THEME_COORD_MAX, THEME_COORD_MAX);
}

static int clamp_width(int width)
{
    return width < 0 ? 0 : width > THEME_PEN_MAX ? THEME_PEN_MAX : width;
}

static int clamp_round(int round)
{
    return round < 0 ? 0 : round > THEME_ROUND_MAX ? THEME_ROUND_MAX : round;
}

void drawrect(HDC dc, int x1, int y1, int x2, int y2, int fill, int outline, int width, int round)
{
    int filled = (unsigned)fill < COLOR_NOFILL;
    HGDIOBJ oldbrush = SelectObject(dc, GetStockObject(filled ? DC_BRUSH : NULL_BRUSH));
    if (!oldbrush) log_error("ERROR in drawrect(): failed SelectObject(GetStockObject)\n");
    if (filled && SetDCBrushColor(dc, (COLORREF)fill) == CLR_INVALID)
        log_error("ERROR in drawrect(): failed SetDCBrushColor\n");
    width = clamp_width(width);
    HPEN pen = CreatePen(width ? PS_SOLID : PS_NULL, width, (COLORREF)outline);
    if (!pen) log_error("ERROR in drawrect(): failed CreatePen\n");
    HGDIOBJ oldpen = pen ? SelectObject(dc, pen) : NULL;
    if (pen && !oldpen) log_error("ERROR in drawrect(): failed SelectObject(newpen)\n");
    round = clamp_round(round);
    /* Without a pen the system fills one pixel less to the right and below: a box
       without an outline still covers its whole area. */
    int grow = width ? 0 : 1;
    if (round) RoundRect(dc, x1, y1, x2 + grow, y2 + grow, round, round);
    else Rectangle(dc, x1, y1, x2 + grow, y2 + grow);
    if (oldpen && !SelectObject(dc, oldpen)) log_error("ERROR in drawrect(): failed SelectObject(oldpen)\n");
    if (oldbrush && !SelectObject(dc, oldbrush)) log_error("ERROR in drawrect(): failed SelectObject(oldbrush)\n");
    if (pen) DeleteObject(pen);
}

void drawrectsel(HDC dc, int x1, int y1, int x2, int y2, int colour, int width)
{
    HGDIOBJ oldbrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    if (!oldbrush) log_error("ERROR in drawrectsel(): failed SelectObject(GetStockObject)\n");
    HPEN pen = CreatePen(PS_DOT, clamp_width(width), (COLORREF)colour);
    if (!pen) log_error("ERROR in drawrectsel(): failed CreatePen\n");
    HGDIOBJ oldpen = pen ? SelectObject(dc, pen) : NULL;
    if (pen && !oldpen) log_error("ERROR in drawrectsel(): failed SelectObject(newpen)\n");
    Rectangle(dc, x1 - 2, y1 - 2, x2 + 2, y2 - 2);
    if (oldpen && !SelectObject(dc, oldpen)) log_error("ERROR in drawrectsel(): failed SelectObject(oldpen)\n");
    if (oldbrush && !SelectObject(dc, oldbrush)) log_error("ERROR in drawrectsel(): failed SelectObject(oldbrush)\n");
    if (pen) DeleteObject(pen);
}

/* Rounds a quotient toward minus infinity (b > 0). */
static long long floordiv(long long a, long long b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

static long long ceildiv(long long a, long long b)
{
    return -floordiv(-a, b);
}

/* The tiles of one direction: tile k starts at first + step * k for k from kmin up
   to kmax (exclusive); only tiles that reach into the clip range lo..hi are kept. */
typedef struct tilerun_t {
    long long first;            /* start of tile 0 */
    long long step;             /* +size, -size, or 0 for a single tile */
    long long kmin, kmax;       /* the tiles to draw */
} tilerun_t;

/* a1..a2: the area; size: the tile's size; end, centre: the anchor's bits for this
   direction; tiled: the fill's tiling bit for it. */
static void tiles_plan(tilerun_t *run, long long a1, long long a2, long long size, int end,
                       int centre, int tiled, long long lo, long long hi)
{
    if (centre) run->first = a1 + (a2 - a1 - size) / 2;
    else if (end) run->first = a2 - size;
    else run->first = a1;
    run->kmin = 0;
    /* A centred picture repeats at the same place: one tile shows the same. */
    if (!tiled || size <= 0 || centre) {
        run->step = 0;
        run->kmax = 1;
        return;
    }
    run->step = end ? -size : size;
    /* As many tiles as a counter from a1 in steps of size stays below a2. */
    long long n = a2 > a1 ? ceildiv(a2 - a1, size) : 0;
    long long kmin, kmax;
    if (!end) {
        kmin = floordiv(lo - run->first, size);
        kmax = ceildiv(hi - run->first, size);
    } else {
        kmin = floordiv(run->first - hi, size) + 1;
        kmax = ceildiv(run->first + size - lo, size);
    }
    run->kmin = kmin > 0 ? kmin : 0;
    run->kmax = kmax < n ? kmax : n;
}

/* One tile at (x, y) of size w x h, cut to the area a: the part of the picture that
   falls inside it is drawn, so that no tile reaches out of its box (a right-anchored
   row of tiles, a centred picture larger than its area). */
static void tile_draw(HDC dc, image_t *image, long long x, long long y, long long w, long long h,
                      const RECT *a)
{
    if (w <= 0 || h <= 0) return;
    long long vx1 = x > a->left ? x : a->left, vx2 = x + w < a->right ? x + w : a->right;
    long long vy1 = y > a->top ? y : a->top, vy2 = y + h < a->bottom ? y + h : a->bottom;
    long long dw = vx2 - vx1, dh = vy2 - vy1;
    if (dw <= 0 || dh <= 0) return;
    /* The tile maps the whole picture onto w x h: take the same share of it. */
    long long sx = (vx1 - x) * image->width / w, sy = (vy1 - y) * image->height / h;
    long long sw = (vx2 - x) * image->width / w - sx, sh = (vy2 - y) * image->height / h - sy;
    if (sw < 1) sw = 1;
    if (sh < 1) sh = 1;
    if (sx + sw > image->width) sx = image->width - sw;
    if (sy + sh > image->height) sy = image->height - sh;
    if (image->has_alpha) {
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(dc, (int)vx1, (int)vy1, (int)dw, (int)dh, image->dc, (int)sx, (int)sy, (int)sw, (int)sh, blend);
    } else if (dw == sw && dh == sh) {
        BitBlt(dc, (int)vx1, (int)vy1, (int)dw, (int)dh, image->dc, (int)sx, (int)sy, SRCCOPY);
    } else {
        StretchBlt(dc, (int)vx1, (int)vy1, (int)dw, (int)dh, image->dc, (int)sx, (int)sy, (int)sw, (int)sh, SRCCOPY);
    }
}

void image_paint(HDC dc, image_t *image, int x1, int y1, int x2, int y2, int anchor, int fill)
{
    if (!image || !image->pixels || !image->dc || image->width <= 0 || image->height <= 0) return;
    long long area_w = (long long)x2 - x1, area_h = (long long)y2 - y1;
    long long w = fill & FILL_HSTRETCH ? area_w : image->width;
    long long h = fill & FILL_VSTRETCH ? area_h : image->height;
    if (fill & FILL_ASPECT) {
        if (fill & FILL_HSTRETCH) h = (long long)(image->height * ((double)w / image->width));
        if (fill & FILL_VSTRETCH) w = (long long)(image->width * ((double)h / image->height));
    }
    /* Only the tiles that reach into the clip box are drawn. */
    RECT clip;
    if (GetClipBox(dc, &clip) == ERROR) SetRect(&clip, x1, y1, x2, y2);
    tilerun_t cols, rows;
    tiles_plan(&cols, x1, x2, w, anchor & ANCHOR_RIGHT, anchor & ANCHOR_HCENTER, fill & FILL_HTILE,
               clip.left, clip.right);
    tiles_plan(&rows, y1, y2, h, anchor & ANCHOR_BOTTOM, anchor & ANCHOR_VCENTER, fill & FILL_VTILE,
               clip.top, clip.bottom);
    RECT area = {x1, y1, x2, y2};
    long long drawn = 0;
    for (long long r = rows.kmin; r < rows.kmax; r++) {
        for (long long c = cols.kmin; c < cols.kmax; c++) {
            if (++drawn > IMAGE_MAX_TILES) {
                /* A tiny picture tiled over a large area: bounded, and said once. */
                if (!image->tiles_warned)
                    log_error("ERROR in image_paint(): more than %d tiles, cut\n", IMAGE_MAX_TILES);
                image->tiles_warned = 1;
                return;
            }
            tile_draw(dc, image, cols.first + cols.step * c, rows.first + rows.step * r, w, h, &area);
        }
    }
}

void box_draw(HDC dc, int x1, int y1, int x2, int y2, int id)
{
    if ((unsigned)id >= BOX_COUNT) {
        log_error("ERROR in box_draw(): invalid id=%d\n", id);
        return;
    }
    int key = box_firstkey(id);
    if (key < 0 || key + 6 >= THEME_KEY_COUNT) {
        log_error("ERROR in box_draw(): invalid index=%d\n", key);
        return;
    }
    drawrect(dc, x1, y1, x2, y2, theme_num(key), theme_num(key + 1), theme_num(key + 2),
             theme_num(key + 3));
    image_t *image = &theme_boxes[id];
    if (image->pixels)
        image_paint(dc, image, x1, y1, x2, y2, theme_num(key + 5), theme_num(key + 6));
}
