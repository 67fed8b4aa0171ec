/* carryover.h: what survives a rescan. Every hand-over builds a fresh list; when the
   rescan came from an installation or from the system, each new item takes the check
   mark, status and position of the previous list's item that shows the same driver of
   the same device, and the item being installed is followed to its new index. Also
   the closing of an installation result, the list print of the log and the
   appearance test that shows every status at once. */
#ifndef TOLVANE_CARRYOVER_H
#define TOLVANE_CARRYOVER_H

#include "gui/manager.h"
#include "state/state.h"

/* How surely a and b (of the lists over states sa and sb) show the same thing: 0 not
   the same; 3 the same driver (pack, hardware-ID entry and device); the driver key's
   length + 10, or the description's length + 100, when a's device matches b's by its
   driver key or else its description. */
int listitem_similarity(const listitem_t *a, const listitem_t *b, state_t *sa, state_t *sb);
/* Carries item states from prev into list (after its rebuild and filter), moves
   install_curitem along, and logs added and deleted items with LOG_VERBOSE_DEVSYNC.
   With the carry-over flag clear it only sets the flag. */
void manager_carryover(manager_t *list, manager_t *prev);
/* Clears every installation status, hides slot 10, filters and lays out, and asks for
   a fresh rescan. */
void manager_closeresult(manager_t *list);
/* With LOG_VERBOSE_MANAGER: every visible device and driver item with its status, its
   device, the installed and the available driver (log_tofile). */
void manager_print(manager_t *list);
/* The appearance test: the items shown for newer and current drivers take every
   status in turn (in the matcher's records, until the next rescan). */
void manager_demostatuses(manager_t *list);

#endif
