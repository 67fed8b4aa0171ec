/* indexfile.h: binary index files, one ".bin" per pack in the index folder: "VNW",
   version 516, then the pack's five arrays and its HWID index, LZMA86-compressed.
   A later load reads them instead of the archive. Index files are outside input
   (index-only packs arrive by download), so a load checks every table against the
   decoded bytes before the pack uses it. */
#ifndef TOLVANE_INDEXFILE_H
#define TOLVANE_INDEXFILE_H

#include <wchar.h>

#include "index/driverpack.h"

#define INDEX_MAGIC "VNW"
#define INDEX_VERSION 516
#define INDEX_HEADER 7                       /* magic and version */
#define INDEX_MAX_UNPACKED (256 * 1024 * 1024) /* largest payload a load accepts */
#define INDEX_PATH 4096                      /* characters of an index path */

/* The indexing progress that the collection load and collection_save show in fixed
   slot 9 of the shown item list. The collection loader and the rescan worker write
   it, the window reads it: one lock of its own guards it, so a reader always gets
   one whole state (never a text being rewritten). */
typedef struct index_progress_t {
    int shown;                  /* 0 hidden, 1 indexing, 2 saving */
    int value1;                 /* packs done */
    int value2;                 /* packs in all (saving: less one) */
    int permille;               /* progress, 0 to 1000 */
    wchar_t text[INDEX_PATH];   /* the pack being indexed or saved, "%ws\%ws" */
} index_progress_t;

/* Sets the whole progress; the text is "folder\name". */
void index_progress_set(int shown, int value1, int value2, int permille, const wchar_t *folder,
                        const wchar_t *name);
/* Hides it (shown 0), the other values kept. */
void index_progress_hide(void);
/* Copies the progress as it is now into out. */
void index_progress_get(index_progress_t *out);

/* Builds "folder\file part" for a pack: its file name less ".7z", its sub-folder
   below the collection's driver-pack folder, "." and ext, blanks and backslashes of
   the file part made "_". out holds INDEX_PATH characters. */
void driverpack_indexpath(const driverpack_t *pack, const wchar_t *folder, const wchar_t *ext,
                          wchar_t *out);

/* Writes the pack's index file (one LZMA86 pass without the x86 filter). Returns 1;
   0 when nothing was written (write-protected, not creatable, encoding failed;
   logged), a partial file being removed. Packs may be saved on several threads. */
int driverpack_saveindex(driverpack_t *pack);
/* Loads the pack's index file into it. The file must have been made for this pack:
   for an archive, its saved file name, its folder below the driver-pack folder and
   (when recorded) the archive's size must be the pack's; the file name rule alone
   gives two packs one file. Returns 1; 0 when there is none or it is refused (logged
   for a file that exists but is damaged or another pack's), the pack then empty. */
int driverpack_readindex(driverpack_t *pack);
/* 1 when an index file with the right magic and version exists and no custom driver
   folder is in use (whose pack it is shows only when it is read). */
int driverpack_indexvalid(const driverpack_t *pack);
/* Checks the decoded tables of an index file (payload bytes at data) and loads them
   into the pack. Returns 1; 0 when refused (logged with why), the pack then empty. */
int driverpack_loadtables(driverpack_t *pack, const char *data, int size);
/* Serialises the six tables into one new buffer (the caller frees it). Returns it and
   its size; NULL when out of memory (logged). */
char *driverpack_savetables(const driverpack_t *pack, int *size);

/* After a pass: saves the packs indexed in it, several side by side on helper
   threads that touch only those packs and slot 9 (under the save's own lock), and
   returns when all are written; then deletes the index files that belong to no pack
   (only this program's ".bin" files; "_" files are kept). */
void collection_save(collection_t *col);

#endif
