/* dialogs.h: the three dialogs of the expert panel's buttons: open a snapshot to show
   instead of the running system, copy the program and the checked drivers to a
   folder ("Extract to"), and choose a custom driver folder. GUI thread only. */
#ifndef TOLVANE_DIALOGS_H
#define TOLVANE_DIALOGS_H

#include <wchar.h>

/* Runs the file-open dialog on snapshot_name; on OK the next pass loads it. */
void dialog_opensnapshot(void);
/* While no installation runs: a folder dialog, then the program copied there as
   "drv.exe" and an extract-only job into its "drivers" sub-folder. */
void extractto(void);
/* A folder dialog on drpext_dir; on a choice the next pass uses that folder. */
void dialog_selectdrpdir(void);

/* The folder dialog with STR_EXTRACTFOLDER as its title; 1 with the chosen folder in
   path (MAX_PATH characters), 0 on Cancel. */
int dialog_folder(wchar_t *path);

#endif
