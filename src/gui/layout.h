/* layout.h: the item list in motion. A layout gives every item a new target; the
   animation moves each item from where it stands to its target within 500 ms, one
   step per tick of the main window's 16 ms timer, computed from the move's start and
   the time elapsed, so a late tick only makes a longer step. Also the expanding of a
   device's alternatives and the one-check-per-device rule. */
#ifndef TOLVANE_LAYOUT_H
#define TOLVANE_LAYOUT_H

#include "gui/manager.h"

#define LAYOUT_MOVE_MS 500      /* duration of a move */

/* New targets for all items from the theme's spacing, then starts the animation
   (the window's timer) with layout_tick the current tick. */
void manager_layout(manager_t *list);
/* Starts the item's move to y pixels: start, target and speed. */
void listitem_moveto(listitem_t *item, long long y);
/* One animation step: true while something moves or scrolls (redraw), false when all
   is at rest (stop the timer). */
int manager_animstep(manager_t *list);
/* Expands or collapses the alternatives of item index's device, then lays out. */
void manager_togglealt(manager_t *list, int index);
/* Toggles item index's check mark; the device's other drivers lose theirs. */
void manager_togglecheck(manager_t *list, int index);
/* Driver items of group whose candidate is not invalid. */
int manager_validcount(const manager_t *list, int group);

#endif
