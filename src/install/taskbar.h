/* taskbar.h: progress on the main window's taskbar button (ITaskbarList3), set by the
   installer and by the download. */
#ifndef TOLVANE_TASKBAR_H
#define TOLVANE_TASKBAR_H

#include <windows.h>

#define TASKBAR_NOPROGRESS 0   /* TBPF_NOPROGRESS */
#define TASKBAR_NORMAL     2   /* TBPF_NORMAL */

/* Sets value out of total and state (TASKBAR_*) on hwnd's button through a taskbar
   list object made for this call only; callable from any thread, whatever COM
   apartment it is in. Nothing happens when the object cannot be made. */
void taskbar_setprogress(HWND hwnd, int state, int value, int total);

#endif
