/* panel.h: the 13 panels of the main window: framed groups of rows (a text, a check
   box or a button each) from a static table, placed by the theme's panel blocks. The
   hit test answers the row under the mouse or under the keyboard focus; the painter
   draws a panel into the main window's canvas, with the system information lines,
   the revision line and the install button's count. GUI thread only, but for the
   reboot check box that the install thread reads. */
#ifndef TOLVANE_PANEL_H
#define TOLVANE_PANEL_H

#include <windows.h>

#define PANEL_COUNT 13

/* Row types. */
#define PANELROW_HIDDEN 0       /* not drawn, takes no height */
#define PANELROW_HEADER 1       /* element 0 of a panel */
#define PANELROW_TEXT   2
#define PANELROW_CHECK  3
#define PANELROW_BUTTON 4
#define PANELROW_EXPERT 5       /* element 0 of a panel shown only in expert mode */

/* Hit-test results besides a row number. */
#define PANELHIT_NOROWS  -1     /* the panel's row height is 0 */
#define PANELHIT_EXPERT  -2     /* an expert-only panel while expert mode is off */
#define PANELHIT_OUTSIDE -3
#define PANELHIT_BELOW   -4     /* below the last row */

/* Commands that rows post (besides the filters, 1 to 12, which are filter bits). */
#define PANELCMD_INSTALL      13
#define PANELCMD_SELECTALL    14
#define PANELCMD_SELECTNONE   15
#define PANELCMD_EXPERT       16
#define PANELCMD_OPENLOGS     19
#define PANELCMD_SNAPSHOT     20
#define PANELCMD_EXTRACT      21
#define PANELCMD_DRVDIR       22
#define PANELCMD_RESTOREPOINT 39
#define PANELCMD_REBOOT       40

/* One row; element 0 of a panel is its header. */
typedef struct panelitem_t {
    int type;                   /* PANELROW_* */
    int text;                   /* language key; in the header: the keyboard zone (0 none) */
    int action;                 /* command a click posts; in the header: the row count */
    int checked;                /* 0 or 1 for a check box */
} panelitem_t;

/* One panel. */
typedef struct panel_t {
    panelitem_t *items;         /* header and rows */
    int block;                  /* theme block b (0-12): its keys are PANEL(b + 1)'s */
} panel_t;

extern panel_t panels[PANEL_COUNT];

/* Geometry of panel i (0-12) from its theme block, in main-window client pixels. */
int panel_x(int i);
int panel_y(int i);
int panel_wx(int i);
int panel_wy(int i);

/* The row of panel i under the client point (x, y), or its keyboard-focused row while
   kbd_zone is its zone; else a PANELHIT_* value. -3 for a bad panel index. */
int panel_hittest(int i, int x, int y);
/* The row of the first panel with a visible row under the point (or the keyboard
   focus), its index in *panel; -1 and *panel -1 for none. */
int panels_hittest(int x, int y, int *panel);
/* Invalidates panel i's rectangle in the main window without erasing. */
void panel_invalidate(int i);
/* Paints panel i into dc (the main window's canvas, the GUI font selected); the DC's
   clip region is as it was afterwards. */
void panel_paint(HDC dc, int i);

/* Check states. */

/* The filter check boxes (actions 1 to 12) from the bits of filters. */
void panels_applyfilters(int filters);
/* The expert-mode check box of both layouts of the language and theme panel. */
void panels_setexpert(int on);
/* Picks the language and theme panel's layout after a theme load: three rows beside
   the combo boxes when PANEL_LIST_OFSX is not 0, else five. */
void panels_chooselayout(void);

#endif
