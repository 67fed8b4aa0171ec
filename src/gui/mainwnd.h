/* mainwnd.h: the main window (class "classMain"): a layered, owner-painted window with
   the thirteen panels, holding the list window, the hint popup and the language and
   theme combo boxes. It takes every finished scan pass from the worker, the device
   changes that ask for the next one, dropped folders and snapshots, the commands of
   the panels, menus and shortcuts, and turns the autoinstall loop. GUI thread only. */
#ifndef TOLVANE_MAINWND_H
#define TOLVANE_MAINWND_H

#include <wchar.h>
#include <windows.h>

#include "matcher/bundle.h"

#define TIMER_CLOSEWAIT    2    /* polls for the end of the install thread before a close */
#define TIMER_CLOSEWAIT_MS 100

/* Command ids besides the panels' (panel.h) and the menus' (menus.h). */
#define CMD_LANGCOMBO  17       /* the language combo box */
#define CMD_THEMECOMBO 18       /* the theme combo box */

/* What mainwnd_drop did with a dropped path. */
#define DROP_IGNORED  0
#define DROP_FOLDER   1         /* the custom driver folder of the next pass */
#define DROP_SNAPSHOT 2         /* the snapshot of the next pass */

/* Process-wide, GUI thread only. */
extern int mainwnd_outer_width, mainwnd_outer_height; /* the window rectangle's size */
extern int hover_panelrow;      /* panel * 256 + row under the mouse; 0 for none */
extern int close_pending;       /* 1 while a close waits for the install thread's end */

LRESULT CALLBACK mainwnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

/* The hand-over of a finished pass (WM_BUNDLE_READY): the shown list switched to the
   new set's matcher under sync_lock, the update offer, the autoinstall step. */
void mainwnd_handover(matcher_t *matcher);
/* A command of the panels, menus or shortcuts (WM_COMMAND with notification 0). */
void mainwnd_command(int id);
/* Acts on one dropped path: an existing folder, or a file whose name holds ".snp"
   that loads as a snapshot; anything else is ignored with a log line. */
int mainwnd_drop(const wchar_t *path);
/* WM_CLOSE: destroys the window, or asks, or (with "-autoclose" while the install
   thread runs) asks the thread to stop and closes once it has ended. */
void mainwnd_close(void);
/* 1 once no install thread can still use the item lists or sync_lock. */
int mainwnd_installgone(void);

/* The install command (button, Ctrl+I, Shift+click): while no installation runs,
   an install job into the extraction folder. */
void mainwnd_install(void);
/* Asks a running installation to stop at its next check; nothing otherwise. */
void mainwnd_stopinstall(void);
/* After the user changed the shown list: the list print of the log. */
void mainwnd_listchanged(void);

#endif
