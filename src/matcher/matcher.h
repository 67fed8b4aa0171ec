/* matcher.h: the candidate drivers of one scan set: every device paired with every
   model line of every pack that names one of its IDs, each with its identifier,
   decoration and path-marker scores, validity, 32-bit score (lower is better) and
   status bits against the installed driver. Ranking and printing: rank.h. */
#ifndef TOLVANE_MATCHER_H
#define TOLVANE_MATCHER_H

#include <stdint.h>
#include <wchar.h>

#include "core/heap.h"
#include "core/datever.h"
#include "index/driverpack.h"
#include "state/state.h"

/* Status of a device without candidates (devresult_t.status). */
#define DEVRES_MISSING  0x100    /* lacks a working driver */
#define DEVRES_UNKNOWN  0x200    /* a driver of an unknown provider that no pack offers */
#define DEVRES_STANDARD 0x400    /* a standard (system's own) driver, or none needed */

/* Status bits of a candidate (candidate_t.status). */
#define CAND_BETTER  0x1         /* score lower than the installed driver's */
#define CAND_SAME    0x2         /* score equal */
#define CAND_WORSE   0x4         /* score higher */
#define CAND_INVALID 0x8         /* validity 0 */
#define CAND_MISSING 0x10        /* the device lacks a working driver; set alone */
#define CAND_NEWER   0x20        /* INF date later than the installed driver's */
#define CAND_CURRENT 0x40        /* same date */
#define CAND_OLDER   0x80        /* earlier date */
#define CAND_DUP     0x800       /* repeats a better-ranked candidate of its device */

/* Validity. */
#define VALIDITY_REJECTED  0
#define VALIDITY_ACCEPTED  1
#define VALIDITY_CONFIRMED 2     /* accepted and confirmed for this system */

#define VENDOR_MARKER_SIZE 64    /* bytes of vendor_marker, NUL included */

/* One device's result. */
typedef struct devresult_t {
    device_t *device;           /* the device, in the state's device array */
    driver_t *driver;           /* its installed driver, NULL for none */
    int32_t first;              /* index in candidates of its first candidate */
    int32_t count;              /* its candidates; 0 leaves one uncounted zeroed record
                                   at first */
    int32_t status;             /* DEVRES_* for a device without candidates, else 0 */
} devresult_t;

/* One candidate driver of one device. A candidate is named outside the matcher by
   pack and hwid_index together: index values repeat across packs. */
typedef struct candidate_t {
    driverpack_t *pack;         /* pack of the matching ID (packs never move); NULL in
                                   the zeroed record of a device without candidates */
    int32_t hwid_index;         /* index of the matching entry in the pack's hwids */
    devresult_t *devresult;     /* its device result; the result array is sized for
                                   every device before the build, so this never moves */
    int32_t identifier_score;   /* how directly the ID matched; lower is better */
    int32_t decoration_score;   /* 0 not for this system, 1 undecorated or unknown, else
                                   the decoration's score */
    int32_t marker_score;       /* path-marker score of the INF's folder */
    int32_t validity;           /* VALIDITY_* */
    int32_t status;             /* CAND_* */
    uint32_t score;             /* rank score; lower is better */
} candidate_t;

/* The matching result of one scan set. */
typedef struct matcher_t {
    state_t *state;             /* the scan set's state (borrowed) */
    collection_t *collection;   /* the scan set's packs (borrowed) */
    devresult_t *devresults;    /* owner base of devresults_heap: one per device, in the
                                   state's device order */
    heap_t devresults_heap;     /* ID_MATCHER */
    candidate_t *candidates;    /* owner base of candidates_heap: grouped by device in
                                   device order, ranked within each device */
    heap_t candidates_heap;     /* ID_MATCHER */
} matcher_t;

/* The notebook-vendor marker of the last build ("HP_nb", "OEM_nb", or empty when the
   state names no maker). Written by matcher_build on the rescan worker; read by the
   notebook rule during the build. */
extern char vendor_marker[VENDOR_MARKER_SIZE];

/* Create and free. */

/* Stores the two references and creates the two empty arrays. Returns 1; 0 when an
   array could not be allocated (logged; the build allocates afresh). */
int matcher_create(matcher_t *matcher, state_t *state, collection_t *collection);
/* Frees the two arrays; the matcher is left zeroed. */
void matcher_destroy(matcher_t *matcher);

/* Build. */

/* Rebuilds both arrays from the state and the collection; matcher_rank follows.
   Never fails as a whole: when memory runs out the arrays hold what could be built
   (logged). */
void matcher_build(matcher_t *matcher);
/* Sets vendor_marker from the state's maker text (log_console lines). */
void vendor_marker_detect(state_t *state);

/* Scores. */

/* Identifier score of the ID at place k of its list (hardware 1: the hardware IDs,
   0: the compatible IDs) standing at position pos on its model line. Defined for
   every k and pos, -1 included. */
int score_identifier(int k, int hardware, int pos);
/* Catalog presence bits of the candidate's INF: 0x8 CatalogFile, 0x10 .nt, 0x20 .ntx86,
   0x40 .ntia64, 0x80 .ntamd64. 0 for an unbound candidate. */
int score_catalogbits(const candidate_t *cand);
/* The rank score from its parts, as for a candidate and for an installed driver: the
   penalty of an unsigned driver (nt: its install section is an ".nt" one), the
   identifier score and, on Windows 6 and later, the feature score above it. */
uint32_t score_combine(const state_t *state, int catalog_bits, int feature_score,
                       int identifier_score, int nt);
/* Decoration score of decor_table row index (-1: undecorated or unknown) on the state's
   Windows version and architecture. */
int decor_score(int index, const state_t *state);

/* Status. */

/* The status bits of a built candidate (its validity and score set). */
int candidate_status(const candidate_t *cand, state_t *state);
/* The device result status of a device without candidates. */
int devresult_status(const device_t *device, const driver_t *driver, state_t *state);
/* True when the device lacks a working driver. */
int device_needsdriver(const device_t *device, const driver_t *driver, state_t *state);
/* Where the device's installed driver's matching ID stands among the device's own IDs:
   returns its place from 0 in the hardware-ID list (*hardware 1) or else in the
   compatible-ID list (*hardware 0); -1 when absent from both (*hardware 1 when the
   device has no compatible-ID list, else 0). Takes the state's text lock: the device scan calls it. */
int device_matchingidpos(const device_t *device, state_t *state, int *hardware);
/* The place of text among the strings of the multi-string at a text offset, compared
   without regard to case; -1 when absent. Never reads past the state's text. */
int multisz_index(const state_t *state, int offset, const wchar_t *text);

/* The records behind a candidate, for the other files of the matcher; NULL when the
   candidate is unbound or a record index is out of range. */
const hwid_t *candidate_hwidrec(const candidate_t *cand);
const desc_t *candidate_descrec(const candidate_t *cand);
const manufacturer_t *candidate_manufrec(const candidate_t *cand);
const inffile_t *candidate_infrec(const candidate_t *cand);

/* The candidate's pack entry. Texts are narrow unless marked wide; what is absent
   (an unbound candidate, an index out of range) reads as "" or 0. */

/* Makes the candidate a view of entry index of pack; only pack and hwid_index change. */
void candidate_bind(candidate_t *cand, driverpack_t *pack, int index);
const wchar_t *candidate_packdir(const candidate_t *cand);    /* wide */
const wchar_t *candidate_packname(const candidate_t *cand);   /* wide */
/* True when the pack is known only from its index file (not downloaded yet). */
int candidate_isremote(const candidate_t *cand);
const char *candidate_infpath(const candidate_t *cand);       /* folder inside the pack */
const char *candidate_infname(const candidate_t *cand);
/* [Version] text of column i (INF_* order). */
const char *candidate_infcolumn(const candidate_t *cand, int i);
/* OS attribute of the catalog named in column i (catalog columns 3 to 7). */
const char *candidate_infcatalog(const candidate_t *cand, int i);
/* The INF's date and version; a record of zeros for an unbound candidate. */
const datever_t *candidate_infdate(const candidate_t *cand);
int candidate_infsize(const candidate_t *cand);
int candidate_infchecksum(const candidate_t *cand);
const char *candidate_manufname(const candidate_t *cand);
/* The models-section name ("%s.%s" or the base name) into buf (cap bytes). Returns buf. */
char *candidate_modelsection(const candidate_t *cand, char *buf, int cap);
const char *candidate_desc(const candidate_t *cand);
/* The install section as written on the model line, and as found in the INF. */
const char *candidate_installsection(const candidate_t *cand);
const char *candidate_foundsection(const candidate_t *cand);
/* The number after "feature_" in the INF's folder, else the model line's feature
   score (0xFF when the INF gives none). */
int candidate_featurescore(const candidate_t *cand);
/* Position of the matching ID on its model line, 0 for the first. */
int candidate_idpos(const candidate_t *cand);
const char *candidate_hwid(const candidate_t *cand);          /* upper case */

#endif
