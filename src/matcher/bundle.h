/* bundle.h: one scan set, the complete picture of one pass: the scanned state, the
   driver packs and the matcher's ranked candidates over both. A pass fills a set
   with three loader threads at once (device scan or snapshot, packs, board query),
   then matches; its tail prints, saves the index files and the snapshot. */
#ifndef TOLVANE_BUNDLE_H
#define TOLVANE_BUNDLE_H

#include <windows.h>

#include "index/driverpack.h"
#include "matcher/matcher.h"
#include "state/state.h"

/* One scan set; created and freed as a whole. */
typedef struct bundle_t {
    state_t state;              /* the scanned system of this pass */
    collection_t collection;    /* the driver packs of this pass */
    matcher_t matcher;          /* the candidates; refers to the two members above */
} bundle_t;

/* Create and free. */

/* Creates the state, the collection over the option folders with the option flags
   as they stand now, and the matcher over both. A failed allocation is logged by the
   member; the set is still safe to load and to destroy. */
void bundle_create(bundle_t *set);
/* Frees the collection, the matcher and the state; the set is left zeroed. */
void bundle_destroy(bundle_t *set);

/* A pass. */

/* The fast system information into the set's state. */
void bundle_fastinfo(bundle_t *set);
/* Runs the three loaders on the set and waits for them, decides laptop or desktop,
   builds and ranks the candidates. A loader thread that cannot be started runs on
   the caller instead (logged), so matching always has all three results. */
void bundle_load(bundle_t *set);
/* The tail of a pass, under sync_lock: the prints of the verbose flags, the signal
   of the first update check, the index files, the snapshot, the text indexes once. */
void bundle_finish(bundle_t *set);

/* The loaders; each takes the set and returns 0. */
unsigned __stdcall thread_statescan(void *param);
unsigned __stdcall thread_collectionload(void *param);
unsigned __stdcall thread_sysinfoquery(void *param);

#endif
