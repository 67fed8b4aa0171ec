/* driver.h: the scores of installed drivers. A device's installed INF file in the
   Windows inf folder is parsed with the pack parser into a pack of the scan's own,
   so that the matching ID's place on its model line, the line's feature score and
   the INF's catalog bits compare with the candidates' on equal terms; the OS
   attribute comes from the INF's catalog file. The values of each INF and matching
   ID are kept for the rest of the scan, so devices that share both parse it once. */
#ifndef TOLVANE_DRIVER_H
#define TOLVANE_DRIVER_H

#include <stdint.h>
#include <wchar.h>

#include "core/hash.h"
#include "index/driverpack.h"
#include "state/state.h"

#define DRIVER_PATH 4096          /* characters of an INF or catalog path, terminator included */
#define DRIVER_FILE_MAX (256 << 20) /* largest INF or catalog file read */
#define INFCACHE_BUCKETS 200

/* The values of one installed INF for one matching ID. */
typedef struct infcache_t {
    int32_t catalog_bits;         /* catalog presence bits of the INF */
    int32_t feature_score;        /* feature score of the model line */
    int32_t position;             /* smallest position of the matching ID on a model line
                                     of the install section; -1 none */
    int32_t cat_attr;             /* offset in the state's text of the narrow catalog OS
                                     attribute; 0 none */
} infcache_t;

/* What one device scan keeps while it scores the installed drivers; loader thread 0
   only. */
typedef struct driverlookup_t {
    wchar_t inf_dir[DRIVER_PATH]; /* the state's inf folder, copied: the text moves */
    collection_t collection;      /* over inf_dir, no index folders, option flags 0 */
    driverpack_t *pack;           /* "windir.7z": every INF parsed in this scan; NULL
                                     when it could not be made (nothing is parsed) */
    hashtable_t cache;            /* ID_INF_LIST: inf folder, INF name and matching ID
                                     (narrow) -> infcache_t, owned */
    int failsafe;                 /* 1 with "-failsafe": no INF or catalog is read */
    int parses;                   /* INF files parsed so far */
} driverlookup_t;

/* Create and free. */

/* Prepares the lookup over the state's inf folder. Returns 1; 0 when the pack or the
   cache could not be made (logged): every driver then keeps position -1. */
int driverlookup_create(driverlookup_t *lookup, state_t *state, int failsafe);
/* Frees the pack, its collection and the cache; the lookup is left zeroed. */
void driverlookup_destroy(driverlookup_t *lookup);

/* Scoring. */

/* Scores the installed driver of device index (which must have one, its key values
   read): identifier score, catalog bits, feature score, catalog attribute, parsed
   date and version. A missing, unreadable or refused INF is logged and leaves
   position -1 and the other scores 0. */
void driver_score(driverlookup_t *lookup, state_t *state, int device_index);
/* Appends the OS attribute of the driver's catalog to the state's text. Returns its
   offset; 0 when the catalog cannot be read, has none or the INF name is refused. */
int driver_readcat(state_t *state, driver_t *driver);
/* 1 when an INF name from the registry or a snapshot names a file of the inf folder
   itself: not empty, no folder part, no "..", no drive or stream, no quote. */
int driver_infnameok(const wchar_t *name);

#endif
