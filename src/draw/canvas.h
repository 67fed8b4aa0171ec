/* canvas.h: flicker-free painting (a window paints into a memory bitmap of its client
   size, clipped to the update rectangle, and the result reaches the screen in one
   blit), the check-box painter, and popup_place, which decides what the hint popup
   shows and where, and arms the mouse tracking whose hover time is the hint delay. */
#ifndef TOLVANE_CANVAS_H
#define TOLVANE_CANVAS_H

#include <windows.h>

/* What the hint popup shows. */
#define HINTKIND_NONE         0   /* hidden */
#define HINTKIND_TEXT         1   /* the language text whose id is popup_id */
#define HINTKIND_SYSINFO      2
#define HINTKIND_COMPARE      3   /* for list item popup_id */
#define HINTKIND_ALTERNATIVES 4   /* for list item popup_id */
#define HINTKIND_ABOUT        5
#define HINTKIND_DOWNLOAD     6

/* One painted window's back buffer. */
typedef struct canvas_t {
    int width, height;          /* size of the back bitmap; 0 until the first paint */
    HDC memdc;                  /* memory DC painted into; background mode transparent */
    HDC paintdc;                /* the window's DC of the current paint */
    HBITMAP bitmap;             /* back bitmap selected into memdc; NULL until the first paint */
    HGDIOBJ oldbitmap;          /* what memdc held before bitmap */
    HGDIOBJ oldfont, oldpen, oldbrush; /* memdc's own objects, selected back after every
                                   paint so no painter's font or pen stays in it */
    HRGN clip;                  /* the update rectangle of the current paint */
    PAINTSTRUCT ps;             /* the current paint */
    HWND window;                /* the window being painted */
} canvas_t;

/* The three canvases of the program (main window, list window, hint popup). */
extern canvas_t canvas_main, canvas_field, canvas_popup;

/* Hint popup state (GUI thread). */
extern int popup_kind;          /* HINTKIND_* shown */
extern int popup_id;            /* a language id or a list item; -1 at first */

/* Creates the memory DC (window creation). Returns 1; 0 when it cannot (logged). */
int canvas_init(canvas_t *canvas);
/* Deletes the memory DC and the back bitmap (window destruction); leaves it zeroed. */
void canvas_free(canvas_t *canvas);
/* Starts a paint of window with its client size; returns the DC to draw into (the
   memory DC), NULL when there is none. The back bitmap is kept while the size stays. */
HDC canvas_begin(canvas_t *canvas, HWND window, int width, int height);
/* Copies the update rectangle to the window and ends the paint. */
void canvas_end(canvas_t *canvas);

/* A check box over x, y, x + width, y + height: the theme's picture for the state
   (checked, hover), or the system's check box when the theme has none. */
void checkbox_paint(HDC dc, int x, int y, int width, int height, int checked, int hover);

/* Shows hint kind (HINTKIND_*) for id at the client point (x, y) of window, which
   also receives the hover and leave notifications; kind 0, or a kind with nothing to
   show, hides the popup. */
void popup_place(int id, int kind, int x, int y, HWND window);

#endif
