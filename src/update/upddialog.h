/* upddialog.h: the Update dialog (dialog 302): the update list's rows with check
   boxes and the size of what is checked; OK and Accept turn the checks into the
   torrent's file priorities and start the download. Modal, on the thread that opens
   it: the GUI thread (update offer, menu), the download thread ("-autoupdate"). */
#ifndef TOLVANE_UPDDIALOG_H
#define TOLVANE_UPDDIALOG_H

#include <windows.h>

#include <atomic>

/* Process-wide values of the dialog.
   update_dialog_hwnd: the open dialog that language changes and the end of a download
   pass reach; set when a dialog initialises, cleared by OK, Cancel and its
   destruction; written by the dialog's thread, read by any thread.
   update_checkedsizemb: the size column (MiB) summed over the checked rows of the
   dialog that changed last; written by the dialog's thread.
   update_hintbutton_oldproc, update_hintbutton_tracking: the procedure that button
   307 had before the dialog took its mouse moves, and 1 while its leave tracking is
   armed; the dialog's thread only. */
extern std::atomic<HWND> update_dialog_hwnd;
extern std::atomic<int> update_checkedsizemb;
extern WNDPROC update_hintbutton_oldproc;
extern int update_hintbutton_tracking;

/* Opens the dialog modally over owner (the list window, or NULL) on this thread and
   returns when it has closed: IDOK (1) or IDCANCEL (2); 0 when it could not be shown
   (logged) or went with its owner. Column 5 reads the shown item list, so the GUI
   thread opens it. */
INT_PTR upddialog_open(HWND owner);
/* Fills the dialog's entries of update_view: the "-autoupdate" dialog that the
   download thread opens over the main window (hMain at that moment), and the refill
   of an open dialog at the end of a download pass. GUI thread, before the download
   thread starts. */
void upddialog_viewfill(void);

/* Sets every text of the open dialog from the language store (unset texts show
   empty), on the dialog's own thread; nothing when no dialog is open. Any thread
   (the GUI thread after a language change). */
void update_dialog_settexts(void);

/* The dialog procedure of dialog 302. */
INT_PTR CALLBACK update_dialog_dlgproc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
/* The subclass procedure of button 307: the hover hint STR_UPD_BTN_THISPC_H. */
LRESULT CALLBACK update_hintbutton_wndproc(HWND button, UINT msg, WPARAM wp, LPARAM lp);

#endif
