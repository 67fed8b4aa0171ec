/* textindex.h: human-readable text indexes ("-index_hr"): one ".txt" per pack in
   the text-index folder listing every INF file with its [version] data, its
   manufacturers, models sections, model lines and IDs, and the decorations used.
   Nothing reads them back; they are for people who check driver packs. */
#ifndef TOLVANE_TEXTINDEX_H
#define TOLVANE_TEXTINDEX_H

#include <stdio.h>

#include "index/driverpack.h"

/* Writes the text index of every pack in array order; the time goes into
   timer_indexprint. */
void collection_writetxt(collection_t *col);
/* Writes one pack's text index; a file that cannot be created is skipped. */
void driverpack_writetxt(const driverpack_t *pack);
/* Writes the text index of a pack to an open file (text mode). Returns 0 when out
   of memory (logged), the file then incomplete. */
int driverpack_printtxt(const driverpack_t *pack, FILE *f);

#endif
