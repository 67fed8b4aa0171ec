/* listpaint.h: the list window's painting. Every item of an item list is a rounded bar
   in the theme style that its state chooses: the twelve fixed slots (warnings, notices,
   progress bars, the restore point) and the device and driver items with their check
   box, class icon, two texts, progress fill, tree line to the device's first driver
   and expand arrow. Texts from packs, INF files and snapshots are drawn as text and cut
   to the space they are given. GUI thread only; the install thread writes the status,
   per mille and values of the items it works on meanwhile (a paint may mix them). */
#ifndef TOLVANE_LISTPAINT_H
#define TOLVANE_LISTPAINT_H

#include <windows.h>

#include "gui/manager.h"

/* Hover zone of an item that the mouse is not over. */
#define ZONE_NONE -1

/* Box ids of the item styles (the hover form of each is the next id). */
#define BOX_STYLE_BN 36         /* better, newer */
#define BOX_STYLE_SN 38         /* same score, newer */
#define BOX_STYLE_WN 40         /* worse, newer */
#define BOX_STYLE_BC 42         /* better, same date */
#define BOX_STYLE_SC 44         /* same score and date */
#define BOX_STYLE_WC 46         /* worse, same date */
#define BOX_STYLE_BO 48         /* better, older */
#define BOX_STYLE_SO 50         /* same score, older */
#define BOX_STYLE_WO 52         /* worse, older, or not signed */
#define BOX_STYLE_MS 54         /* for a device without a driver */
#define BOX_STYLE_IN 56         /* invalid */
#define BOX_STYLE_NM 60         /* device without candidates that lacks a driver */
#define BOX_STYLE_NU 62         /* ... with a driver no pack knows */
#define BOX_STYLE_NS 64         /* ... with a standard driver */
#define BOX_STYLE_VR 66         /* drive warning */
#define BOX_STYLE_IF 68         /* information */
#define BOX_STYLE_D0 70         /* being extracted or installed */
#define BOX_STYLE_D1 72         /* done */
#define BOX_STYLE_D2 74         /* done, restart required */
#define BOX_STYLE_DE 76         /* failed or stopped */
#define BOX_STYLE_IU 79         /* update offer */
#define BOX_STYLE_PN 81         /* pack-name header */

/* The installer's progress update (the current item's per mille, then slot 10 and the
   taskbar button of the list it is given), run first on every paint of the list; NULL
   while no installer is built in. Set once by the installer's start-up. */
extern void (*listpaint_progress)(manager_t *list);

/* Styles. */

/* The style box (BOX_STYLE_* or BOX_DRVITEM) of item index of the shown list
   (manager_cur); BOX_DRVITEM for an index outside it. */
int listitem_boxid(int index);
/* The same for item index of list. */
int listitem_boxidof(const manager_t *list, int index);
/* The first and second text colours of a style box (its TEXT1 and TEXT2 keys). */
COLORREF style_text1(int box);
COLORREF style_text2(int box);

/* Painting. */

/* The two text lines of fixed item index of the shown list in its style's colours,
   line 1 at (x + ITEM_TEXT_OFS_X, y + ITEM_TEXT_OFS_Y), line 2 ITEM_TEXT_DIST_Y lower;
   each cut to the item's right edge. A NULL line is not drawn. */
void slot_painttext(HDC dc, int x, int y, int index, const wchar_t *line1, const wchar_t *line2);
/* Paints item index of list scrolled by scroll; zone is the mouse's zone on it (ZONE_*)
   or ZONE_NONE; top is the bottom edge of the fixed items, above which scrolled items
   are clipped. Returns 1 when painted, 0 when it lies outside the viewport (or the
   index outside the list). The DC's clip region is as it was afterwards. */
int listitem_paint(manager_t *list, HDC dc, int index, int scroll, int zone, int top);
/* True for an item of index 11 or more whose y (unscrolled, pixels) is outside the
   viewport when scrolled, or equals the previous item's y (a hidden item resting under
   the one before it). */
int listitem_offscreen(const manager_t *list, int y, int scroll, int index);
/* The y of the last shown fixed item among 0 to 10; 0 when none is shown. */
int manager_slotsbottom(const manager_t *list);
/* Paints the list window into dc (its canvas): the background, the items sliding out,
   then the shown items with the hovered one in its hover form; sets the scroll range
   to the content's height. */
void manager_paint(manager_t *list, HDC dc, int scroll);

#endif
