/* packname.h: versions and names of driver packs, and the packs that lie in the
   driver-pack folder. A pack is named by its prefix and its version: "DP_LAN_15.7z"
   is prefix "DP_LAN", version 15 (the number after the first "_" that a digit
   follows). A newer pack replaces an older one of exactly the same prefix, so that
   "DP_LAN" never touches "DP_LAN_Realtek_14.7z". */
#ifndef TOLVANE_PACKNAME_H
#define TOLVANE_PACKNAME_H

#include <wchar.h>

#define PACKNAME_MAX 1024       /* characters of a pack's path, terminator included */

/* A pack found in the driver-pack folder. */
typedef struct localpack_t {
    wchar_t path[PACKNAME_MAX]; /* the folder option, "\", its path below the folder */
    const wchar_t *name;        /* its file name, inside path (set when the scan ends) */
    int name_at;                /* characters of path before the file name */
    int version;                /* packname_version of name */
} localpack_t;

/* The archives (".7z") of the driver-pack folder and its sub-folders. */
typedef struct localpacks_t {
    localpack_t *packs;         /* malloc'd; NULL when count is 0 */
    int count;
} localpacks_t;

/* The version of a pack name (wide or narrow); 0 when no "_" is followed by a digit.
   Saturates at 2147483647. */
int packname_version(const char *name);
int packname_wversion(const wchar_t *name);
/* Length of the prefix of name: the characters before its first "_" that a digit
   follows; -1 when there is no such "_". */
int packname_prefixlen(const wchar_t *name);
/* 1 when the two names have the same prefix (any case), each having one. */
int packname_sameprefix(const wchar_t *a, const wchar_t *b);

/* Lists the packs of folder (its sub-folders too, not through links or junctions).
   Returns the count; 0 with an empty list when the folder is missing or memory runs
   out (logged). */
int localpacks_scan(localpacks_t *list, const wchar_t *folder);
void localpacks_free(localpacks_t *list);
/* The newest pack (largest version) with the same prefix as name; NULL when none. */
const localpack_t *localpacks_newest(const localpacks_t *list, const wchar_t *name);
/* The local version of pack name: that of localpacks_newest, 0 when none. */
int packname_localversion(const localpacks_t *list, const wchar_t *name);

#endif
