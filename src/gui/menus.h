/* menus.h: the two context menus and what their entries do. The system menu of the
   system-information panel (emulated architecture and Windows version, the device
   manager, disabling installation and restore points) and the menu of a list item
   (schedule, alternatives, search or copy one of its device's IDs, open or locate its
   installed INF file), which for the restore-point slot is the restore-point menu.
   Texts that reach the shell come from the shown state, which may be a snapshot from
   elsewhere: each is checked or escaped before it is used. GUI thread only. */
#ifndef TOLVANE_MENUS_H
#define TOLVANE_MENUS_H

#include <wchar.h>
#include <windows.h>

#include "gui/manager.h"

/* Command ids of the menus (the main window receives them). */
#define CMD_SCHEDULE     23     /* schedule the item, or the restore point */
#define CMD_ALTERNATIVES 24     /* show the alternatives, or roll back (restore point) */
#define CMD_OPENINF      25
#define CMD_LOCATEINF    26
#define CMD_ARCH32       27
#define CMD_ARCH64       28
#define CMD_DEVMGR       29
#define CMD_DISINSTALL   30
#define CMD_DISRESTPNT   31
#define CMD_WINVER       32     /* 32 to 38: the versions of the list below */
#define CMD_COPYID       100    /* 100 + n: copy ID n */
#define CMD_SEARCHID     200    /* 200 + n: search ID n */
#define MENU_IDS         100    /* IDs offered in each submenu: the id ranges stay apart */
#define MENU_TEXT        512    /* characters of a menu entry's text */
#define MENU_IDCHARS     255    /* characters of an ID shown in a menu entry */

/* The versions of the system menu, by position; ids CMD_WINVER + position. */
#define MENU_VERSIONS 7
extern const int menu_versions[MENU_VERSIONS];

/* Where an ID is searched: the OS vendor's driver catalogue (host, then the path
   with its query key); and the project's web page of the logo and about panels. */
extern const wchar_t *catalog_host;
#define CATALOG_PATH L"/v7/site/search.aspx?q="
extern const wchar_t *homepage_url;

/* How the window's commands run programs and open documents: shell_run, replaced by
   tests that must not start anything. */
typedef DWORD (*shellrun_t)(const wchar_t *program, const wchar_t *params, int show, int wait);
extern shellrun_t gui_shellrun;

/* Menus. */

/* Builds the system menu from the shown state and the options; the caller destroys
   it. NULL when the system refuses (logged). */
HMENU menu_buildsysinfo(void);
/* Builds the menu of item index of list (the restore-point menu for slot 11); NULL for
   the other fixed slots, an index outside the list or a refusal of the system. */
HMENU menu_builditem(manager_t *list, int index);
/* Show them at client point (x, y) of the main window and of the list window, owned by
   the main window, which receives the chosen command. */
void popupmenu_sysinfo(int x, int y);
void popupmenu_item(int x, int y);

/* Texts. */

/* The n-th ID of item index's device in the shown state (its hardware IDs, then its
   compatible IDs); the empty text when there is none. */
const wchar_t *listitem_nthid(int index, int n);
/* Percent-encodes src for a query value: every character outside A-Z, a-z, 0-9 and
   "-._~" becomes %XX of each of its UTF-8 bytes. Writes at most cap characters with
   the terminator, cutting before a character that does not fit whole; returns the
   length written. */
int url_escape(wchar_t *dst, int cap, const wchar_t *src);
/* Copies src with every "&" doubled (a menu would underline the next character);
   dst holds at least twice src's length plus one. */
void menu_escapeamp(wchar_t *dst, const wchar_t *src);
/* 1 when name is a bare INF file name: no folder, no drive, ends in ".inf". */
int infname_isbare(const wchar_t *name);

/* Commands on item popup_id of the shown list. Each returns 1 when it acted; 0 when
   there was nothing to act on or the text was refused (logged). */

/* CMD_COPYID + n: the ID as Unicode text on the clipboard. */
int itemcmd_copyid(int n);
/* CMD_SEARCHID + n: the catalogue's search for the ID, opened by the shell's default
   handler of web addresses. */
int itemcmd_searchid(int n);
/* CMD_OPENINF: the installed INF file opened as a document; CMD_LOCATEINF: shown in
   its folder by explorer. */
int itemcmd_openinf(void);
int itemcmd_locateinf(void);

#endif
