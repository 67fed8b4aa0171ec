/* updlist.h: what the update torrent offers, as the rows of the Update dialog: the
   program row, the indexes row and one row per driver pack newer than the newest
   local pack of the same prefix; the check boxes of those rows and their translation
   to and from the torrent's file priorities; the offer that slot 5 of the item list
   shows. The model needs no window: the dialog shows its rows and sends its buttons
   here. Rows are read and written by one thread at a time (the dialog's). */
#ifndef TOLVANE_UPDLIST_H
#define TOLVANE_UPDLIST_H

#include <stdint.h>
#include <wchar.h>

#include "update/btsession.h"
#include "update/packname.h"
#include "update/updpath.h"

#define UPD_ROW_APP     (-2)    /* the program row: the release and its data files */
#define UPD_ROW_INDEXES (-1)    /* the indexes row: every index file of the torrent */

#define UPDLIST_COLUMNS 6       /* name, size, percent, new, current, for this PC */
#define UPDLIST_NAME 1024       /* characters of column 0, terminator included */
#define UPDLIST_CELL 64         /* characters of columns 1 to 5 */

/* File priorities. */
#define UPD_PRIO_NONE 0         /* not wanted */
#define UPD_PRIO_PACK 1         /* a chosen driver pack */
#define UPD_PRIO_FILES 2        /* chosen program or index files */

/* One row. */
typedef struct update_row_t {
    int32_t param;              /* UPD_ROW_APP, UPD_ROW_INDEXES or the pack's file index */
    int32_t checked;            /* the row's check box */
    wchar_t name[UPDLIST_NAME]; /* column 0 */
    wchar_t cells[UPDLIST_COLUMNS][UPDLIST_CELL]; /* columns 1 to 5 at their index; [0] unused */
} update_row_t;

/* The rows of one dialog. */
typedef struct update_list_t {
    update_row_t *rows;         /* malloc'd; addresses valid until the next fill */
    int count;
    int cap;
    int checkedsizemb;          /* sum of column 1 (MiB) of the checked rows */
    int changed;                /* set by every change of a row or cell; the view clears it */
    int thispc;                 /* 1: column 5 asks the shown item list, which only the GUI
                                   thread may read; 0 (a list filled on another thread):
                                   every pack reads STR_UPD_NO there */
} update_list_t;

/* What a fill reads. */
typedef struct updlist_input_t {
    const btfiles_t *files;     /* the torrent's files */
    const localpacks_t *locals; /* the packs of the driver-pack folder */
    updfolders_t folders;       /* the option folders, for destinations */
    int onlyupdates;            /* OPT_ONLYUPDATES: missing packs listed, not counted */
    int (*needed)(const wchar_t *name); /* 1 when a shown driver comes from an index-only
                                   pack whose name contains name; NULL: never */
} updlist_input_t;

/* What a fill found. */
typedef struct updoffer_t {
    int release;                /* the newest release revision above the program's, 0 none */
    int packs;                  /* packs counted as offered (not clamped) */
    int indexes_missing;        /* some index file of the torrent is not here */
} updoffer_t;

void updlist_init(update_list_t *list);
void updlist_free(update_list_t *list);

/* The fill over given inputs. Fill (refresh 0): the rows are made afresh, sorted by
   parameter. Refresh (1): the cells of the rows are rewritten in place; when the rows a
   fill would make are no longer those shown, the list is made afresh, keeping the
   checks of rows whose parameter stays. list may be NULL: only the offer is counted.
   Returns 0 with the offer zeroed when no memory is left for the rows (logged). */
int updlist_build(update_list_t *list, int refresh, const updlist_input_t *in, updoffer_t *offer);

/* The fill of the running program: the torrent's files, the driver-pack folder, the
   options and the shown item list. Without metadata returns 0 and changes nothing.
   Fill mode publishes the offer for slot 5 of the shown list. Returns release × 256
   plus the pack count clamped to 255 (update_offer_value); *offer when not NULL gets
   the unclamped counts. */
int update_list_fill(update_list_t *list, int refresh, updoffer_t *offer);
/* The number of files of the torrent at the last fill; 0 without metadata. */
int update_torrentfilecount(void);

/* Check boxes. */

void updlist_setcheck(update_list_t *list, int row, int checked);
void updlist_checkall(update_list_t *list, int checked);
/* Checks the rows whose column 5 contains STR_UPD_YES (any case); unchecks the rest. */
void updlist_checkthispc(update_list_t *list);
/* Recomputes checkedsizemb. */
void update_list_checkedsize(update_list_t *list);
/* Checks from the files' priorities: pack rows by their file; a first row that is the
   program or indexes row when any file has priority UPD_PRIO_FILES. Nothing while
   download_paused is set. */
void update_list_checksfrompriorities(update_list_t *list, const btfiles_t *files);
/* The priorities the checks ask for, one per file into prio (files->count entries):
   packs 0 unless their row is checked, index files and program files by their row,
   files the program would never take 0. */
void updlist_prioritiesfromchecks(const update_list_t *list, const btfiles_t *files,
                                  const updfolders_t *folders, int *prio);
/* updlist_prioritiesfromchecks over the torrent, applied to it. */
void update_list_prioritiesfromchecks(const update_list_t *list);
/* Sort callback: parameter 1 − parameter 2. */
int update_list_compare(intptr_t param1, intptr_t param2, intptr_t unused);

/* The installer's request: sets priority on every file of the torrent whose path
   contains name (any case) and that the program would take, logging "%ws,%d\n".
   Returns how many files it set. */
int update_torrent_prioritybyname(const wchar_t *name, int priority);

/* The folders of the options and the running program's name. */
void updlist_folders(updfolders_t *folders);

#endif
