/* updmove.h: moving a completed download out of "update" into the program's folders:
   packs into the driver-pack folder, index files into the index folder as packs known
   only by their index, language and theme files into the data folder, the release
   beside the running program. A file is moved only when it is complete and of a kind
   the program takes; nothing that is moved is ever started. An older pack of the
   same prefix is deleted only after its successor is in place and reads as a 7z
   archive; old downloaded index files only after all new ones are in place. */
#ifndef TOLVANE_UPDMOVE_H
#define TOLVANE_UPDMOVE_H

#include "update/btsession.h"
#include "update/updpath.h"

#define UPDATE_DIR L"update"    /* the torrent's save folder, in the working folder */

/* What a move did. */
typedef struct updmove_result_t {
    int moved;                  /* files moved into place */
    int skipped;                /* wanted files left in "update" (refused or incomplete) */
    int failed;                 /* moves that failed */
    int deleted;                /* older packs and old index files deleted */
} updmove_result_t;

/* Moves the wanted files (priority other than 0) of files from update_dir, then
   removes update_dir with everything left in it. Every step is logged; a failure of
   one file never stops the others. */
void updmove_run(const btfiles_t *files, const updfolders_t *folders, const wchar_t *update_dir,
                 updmove_result_t *result);
/* The end of a completed download: the torrent's files read, the torrent taken out of
   the session (which closes its files), updmove_run with the option folders and
   "update", then the torrent added afresh with no file wanted, so that the library
   forgets the moved files and the next request starts from nothing. */
void update_files_moveintoplace(void);
/* 1 when path opens as a 7z archive whose headers read (the 7z reader's own check). */
int updmove_is7z(const wchar_t *path);
/* Deletes folder and everything in it; links and junctions inside are removed, not
   followed. Returns 1 when the folder is gone. */
int updmove_rmtree(const wchar_t *folder);

#endif
