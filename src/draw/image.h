/* image.h: the theme's pictures: the 83 box images and the 8 icons (expand arrows
   and check boxes), decoded from WebP into premultiplied 32-bit DIB sections, each
   selected into a memory device context of its own so that painting is one blit.
   Image files and resources are outside input: what cannot be decoded, or is too
   large, is logged and leaves its box without a picture. */
#ifndef TOLVANE_IMAGE_H
#define TOLVANE_IMAGE_H

#include <stdint.h>
#include <windows.h>

#define BOX_COUNT 83            /* box ids 0 to 82 */
#define ICON_COUNT 8            /* theme icons 0 to 7 */
#define IMAGE_MAX_SIDE 16384    /* pixels of a side beyond which an image is refused */
#define IMAGE_MAX_PIXELS (16 * 1024 * 1024) /* pixels of an image beyond which it is
                                   refused: 64 MiB decoded, as much again in the DIB */
#define IMAGE_MAX_FILE (64 * 1024 * 1024)   /* bytes of an image file beyond which it
                                   is refused */

/* Box ids with a name of their own; the item styles follow the table in image.cpp. */
#define BOX_MAINWND   0
#define BOX_POPUP     1
#define BOX_PROGR     2
#define BOX_PANEL     3         /* 4 its hover form; PANELn is 5 + 2(n - 1), hover + 1 */
#define BOX_BUTTON    31        /* 32 its hover form */
#define BOX_DRVLIST   33
#define BOX_DRVITEM   34        /* 35 its hover form */
#define BOX_PROGR_S   78

/* Theme icons. */
#define ICON_EXPAND_UP      0
#define ICON_EXPAND_UP_H    1
#define ICON_EXPAND_DOWN    2
#define ICON_EXPAND_DOWN_H  3
#define ICON_UNCHECKED      4
#define ICON_UNCHECKED_H    5
#define ICON_CHECKED        6
#define ICON_CHECKED_H      7

/* One decoded image. */
typedef struct image_t {
    uint8_t *pixels;            /* the decoder's buffer (B, G, R, A, not premultiplied),
                                   NULL for no image; its presence makes a box draw one */
    HBITMAP bitmap;             /* top-down 32-bit DIB section, premultiplied */
    HDC dc;                     /* memory DC holding bitmap */
    HGDIOBJ oldbitmap;          /* what dc held before bitmap, selected back on release */
    int width, height;          /* pixels */
    int key;                    /* a box's first theme key (its INSIDE_COLOR), 0 for an icon */
    int shared;                 /* 1 when pixels, bitmap and dc belong to a lower box that
                                   named the same file; this image owns nothing */
    int has_alpha;              /* 1 when a pixel's alpha is below 255 */
    int tiles_warned;           /* 1 once a paint was cut for too many tiles (logged once) */
} image_t;

/* The set that painting uses; replaced as a whole by theme_images_load (GUI thread). */
extern image_t theme_boxes[BOX_COUNT];
extern image_t theme_icons[ICON_COUNT];

/* The first of the seven theme keys of box id (0-82); -1 for any other id. */
int box_firstkey(int id);
/* The theme key of icon i (0-7); -1 for any other. */
int icon_key(int i);

/* Decoding; each clears the image first and leaves it empty on failure (logged). */

/* Decodes a WebP buffer. Returns 1; 0 when it is not WebP, cut off, too large, or no
   DC or DIB section could be made. */
int image_load(image_t *image, const void *bytes, int size);
/* Decodes "%s\themes\%s" (data_dir, name). Nothing and 0 for a NULL or empty name;
   0 when the file is missing, empty, too large or undecodable. */
int image_loadFile(image_t *image, const wchar_t *name);
/* Decodes the type-100 resource id. Returns 0 when it is missing or undecodable. */
int image_loadRes(image_t *image, int id);

/* Loading the theme's pictures. */

/* (Re)loads boxes[id] (boxes: an array of BOX_COUNT) from the box's BITMAP_FILENAME:
   shared with the first lower box of the same array that names the same file, else a
   "RES_" resource or a file of the themes folder. An empty name, a bad id or a
   failed decode leaves the box without an image. */
void box_init(image_t *boxes, int id);
/* (Re)loads one icon from theme key key; icons are never shared. */
void icon_init(image_t *image, int key);
/* Release what an image owns (nothing when shared); the record is left cleared. */
void box_release(image_t *image);
void icon_release(image_t *image);
/* Loads every box image and icon of the theme store into a new set, makes it the
   painting set, and only then releases the old one, so nothing that paints can meet
   a freed picture. */
void theme_images_load(void);
/* Releases the painting set (exit). */
void theme_images_free(void);

#endif
