/* shown.h: what the painters read of the scan set and the item list that the window
   shows. The item list fills in the source; until it does (and with no scan set) the
   painters show no system values and an install count of 0. */
#ifndef TOLVANE_SHOWN_H
#define TOLVANE_SHOWN_H

#include "state/state.h"

/* Where the shown values come from; either function may be NULL. */
typedef struct shown_source_t {
    state_t *(*state)(void);    /* the state of the shown list's matcher, NULL for none */
    int (*checked)(void);       /* checked items of the shown list from item 12 on */
} shown_source_t;

extern shown_source_t shown_source;   /* GUI thread only */

/* The shown state; NULL when there is none. */
state_t *shown_state(void);
/* The number of checked items of the shown list beyond the 12 fixed ones; 0 for none. */
int shown_checkedcount(void);

#endif
