/* infindex.h: turns the text of one INF file into records of a driver pack: its
   inffile_t with the [version] data and a content checksum, its [manufacturer]
   lines, model lines with the install section each names (searched as the system
   would, trying decorated names) and feature score, and the hardware IDs. */
#ifndef TOLVANE_INFINDEX_H
#define TOLVANE_INFINDEX_H

#include <wchar.h>

#include "index/driverpack.h"

#define MODELS_NAME 2304           /* bytes of a models-section name, NUL included */
/* Model lines and IDs kept of one INF file. A few hundred bytes can name one models
   section from thousands of manufacturer lines, each getting all of its lines: far
   above any real driver, and without a bound they would fill the memory. */
#define INF_RECORDS_MAX 2000000

/* Appends the records of one ANSI INF text (size bytes, writable: case changes are
   made in place; no NUL needed) to the pack. folder (ends in '\') and name are
   UTF-16. Needs the pack to itself. A models section named again with the same
   decoration is not read again: its records are copied. Of an INF file with more
   than INF_RECORDS_MAX model lines and IDs the first are kept (logged once).
   Returns 1; 0 when a record or text could not be stored (no memory, logged;
   nothing more is read): the pack's records are then incomplete. */
int driverpack_parseinf(driverpack_t *pack, const wchar_t *folder, const wchar_t *name, char *text, int size);
/* The same for a raw INF file that may be UTF-16 (converted into a temporary
   buffer first). Returns 0 when nothing was parsed ("ERROR in driverpack_indexinf:
   malloc(%d)\n" logged). */
int driverpack_indexinf(driverpack_t *pack, const wchar_t *folder, const wchar_t *name, char *text, int size);

#endif
