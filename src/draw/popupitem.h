/* popupitem.h: the contents of the hint popup that belong to a list item: the
   comparison of a device's installed driver with one candidate (Ctrl held over the
   item) and the table of every candidate of the device (Space held). Both draw with the
   primitives of popuptext.h into the popup canvas (the GUI font already selected) and
   end by handing their measured size to the popup. GUI thread only. */
#ifndef TOLVANE_POPUPITEM_H
#define TOLVANE_POPUPITEM_H

#include <windows.h>

#include "gui/manager.h"
#include "state/state.h"

/* The horizontal scroll of the alternatives table, 0 or negative pixels; the main
   window's wheel handling changes it while Space is held. GUI thread only. */
extern int popup_scrollx;

/* HINTKIND_COMPARE for item index of list; client is the popup's client rectangle.
   Nothing is drawn for a fixed slot (below 12) or an index that the list does not hold
   (a hint left over from the list before a rescan). */
void popup_compare(manager_t *list, HDC dc, const RECT *client, int index);
/* HINTKIND_ALTERNATIVES for item index of list: the installed driver and every
   candidate of the item's device, one table row each, the item's own row marked.
   Nothing for a fixed slot or an index outside the list. */
void popup_alttable(manager_t *list, HDC dc, const RECT *client, int index);
/* One table row of cand at y, numbered row, in the row's colour by its validity and
   status; widths are the table's POPUP_COLUMNS column widths, raised to the cells'
   widths; draw 0 only measures. Dates in the short form of state's locale. */
void popup_altrow(const state_t *state, const candidate_t *cand, int *widths, HDC dc, int y, int draw, int row);

#endif
