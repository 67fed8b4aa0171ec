/* fieldwnd.h: the list window (class "classField"), the main window's child that
   shows the shown item list over the main window's background with a vertical scroll
   bar: painting, scrolling by line, page, thumb, wheel and middle-button drag, hover
   hints, clicks that check items, toggle alternatives, start an installation or close
   a bar, and the item menu. GUI thread only. */
#ifndef TOLVANE_FIELDWND_H
#define TOLVANE_FIELDWND_H

#include <windows.h>

#define FIELD_LINE 35           /* pixels of one scroll line (and of one wheel step) */

/* Process-wide, GUI thread only: the item and zone under the mouse at its last move
   (a change of either redraws the list). */
extern int field_hoveritem, field_hoverzone;

LRESULT CALLBACK fieldwnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

#endif
