/* popupwnd.h: the hint popup window (class "classPopup"), which paints what
   popup_place chose and sizes a text hint to its text, and the licence agreement
   dialog of the first start, which fits itself into the work area. GUI thread only. */
#ifndef TOLVANE_POPUPWND_H
#define TOLVANE_POPUPWND_H

#include <windows.h>

LRESULT CALLBACK popupwnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK licensedlg_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

/* Runs the licence dialog (dialog 301 with the licence text); 1 when the user chose
   Accept, 0 for Decline, closing it, or a dialog that could not be shown (logged). */
int license_ask(void);

#endif
