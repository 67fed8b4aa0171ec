/* popuptext.h: the text cursor that the hint popup's painters share, its four drawing
   primitives (a line, a label with its value, a table cell, a measured text) and the
   size feedback: a painter measures while it draws and hands the size it needs to the
   popup, which is resized and placed again for the next paint. */
#ifndef TOLVANE_POPUPTEXT_H
#define TOLVANE_POPUPTEXT_H

#include <windows.h>

#define POPUPTEXT_MAX 4096      /* characters of one formatted text; longer ones are cut */
#define POPUP_COLUMNS 30        /* columns of a popup table */

/* The painters' text cursor. */
typedef struct popuptext_t {
    HDC dc;                     /* the popup canvas's DC, the GUI font selected */
    int x;                      /* left edge of the next text, pixels */
    int y;                      /* top of the next line, pixels */
    int line_height;            /* pixels a line moves y down (POPUP_WY) */
    int widest;                 /* largest text width measured so far, pixels */
    COLORREF colour;            /* colour of labels, values and cells */
    int column;                 /* the next table column */
    int *widths;                /* POPUP_COLUMNS column widths kept by a table's painter,
                                   or NULL when the cursor draws no table */
    int draw;                   /* 0: measure only, else measure and draw */
} popuptext_t;

/* The size that the last paint measured (both 1 at start); popup_place sizes the
   popup from it. GUI thread only. */
extern int popup_width, popup_height;

/* Starts a cursor at (x, y) with the theme's line height and text colour. */
void popuptext_init(popuptext_t *cur, HDC dc, int x, int y);
/* The pixel offset of a label's value: FONT_SIZE x 9.5. */
int popuptext_valueofs(void);

/* A formatted line in colour at (x, y); widest takes its width; y moves one line.
   A text with line feeds is drawn as that many lines, one under the other. */
void popuptext_line(popuptext_t *cur, COLORREF colour, const wchar_t *format, ...);
/* label at (x, y) and the formatted value at (x + the value offset, y) in the cursor's
   colour; widest takes the larger of the two widths; y moves one line (more for a
   value with line feeds). */
void popuptext_label(popuptext_t *cur, const wchar_t *label, const wchar_t *format, ...);
/* One table cell: the current column's width takes the text's width; drawn at (x, y)
   when the cursor draws; x moves by the column's width and the column advances. */
void popuptext_col(popuptext_t *cur, const wchar_t *format, ...);
/* Measures text, raises *widest to its width and draws it at (x, y) when draw is set;
   returns the width. */
int textout_measure(HDC dc, int x, int y, const wchar_t *text, COLORREF colour, int *widest, int draw);
/* Stores a newly measured size and nudges the mouse cursor so that the popup is placed
   again at once; nothing when the size is unchanged. */
void popup_fitsize(int width, int height);

#endif
