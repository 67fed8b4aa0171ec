/* box.h: the drawing primitives of every window: the rectangle (filled, outlined,
   rounded), the dotted keyboard-focus rectangle, the image painter with its anchor
   and fill rules, and box_draw, which paints one theme box. Theme values are outside
   input: sizes are clamped here to what can be drawn. Rectangles are left, top,
   right, bottom in device pixels, right and bottom exclusive. */
#ifndef TOLVANE_BOX_H
#define TOLVANE_BOX_H

#include <windows.h>

#include "draw/image.h"

/* Anchor bits of a box's BITMAP_ANCHOR; 0 is the top left corner. */
#define ANCHOR_RIGHT   1
#define ANCHOR_BOTTOM  2
#define ANCHOR_HCENTER 4        /* wins over ANCHOR_RIGHT */
#define ANCHOR_VCENTER 8        /* wins over ANCHOR_BOTTOM */

/* Fill bits of a box's BITMAP_FILL. */
#define FILL_HTILE   1
#define FILL_VTILE   2
#define FILL_HSTRETCH 4         /* the tile is as wide as the area */
#define FILL_VSTRETCH 8         /* the tile is as high as the area */
#define FILL_ASPECT  16         /* with a stretch, the other side follows the picture's ratio */

#define COLOR_NOFILL 0x1000000  /* a fill colour of this or more paints no interior */
#define THEME_COORD_MAX 32767   /* a theme coordinate or size is clamped to +- this */
#define THEME_PEN_MAX 64        /* widest outline drawn */
#define THEME_ROUND_MAX 4096    /* largest corner ellipse drawn */
#define IMAGE_MAX_TILES 65536   /* tiles of one picture drawn in one paint at most */

/* Theme values. */

/* A theme number clamped to lo..hi. */
int theme_clamp(int key, int lo, int hi);
/* A theme coordinate or size: clamped to +-THEME_COORD_MAX. */
int theme_coord(int key);

/* Drawing. Failures of the system calls are logged and drawing goes on. */

/* fill: 0x00BBGGRR, COLOR_NOFILL or more for none; width 0 (or less) for no outline;
   round 0 for square corners, else the corner ellipse's size. */
void drawrect(HDC dc, int x1, int y1, int x2, int y2, int fill, int outline, int width, int round);
/* The dotted focus rectangle: 2 pixels outside the area on the left, top and right,
   its bottom edge 2 pixels above the area's. */
void drawrectsel(HDC dc, int x1, int y1, int x2, int y2, int colour, int width);
/* Places image in the area by anchor and fill, every tile cut to the area; nothing for
   NULL or an empty image. */
void image_paint(HDC dc, image_t *image, int x1, int y1, int x2, int y2, int anchor, int fill);
/* Paints box id (0-82) of the theme over the area; an id out of range is logged and
   nothing is drawn. */
void box_draw(HDC dc, int x1, int y1, int x2, int y2, int id);

#endif
