/* uistate.h: the window handles and the keyboard state that the window code keeps
   and the painters read. All of it lives on the GUI thread only; a null handle means
   that the window does not exist (yet). */
#ifndef TOLVANE_UISTATE_H
#define TOLVANE_UISTATE_H

#include <windows.h>

#define KBD_ZONES 11            /* keyboard zones 0 (none) to 10 */

extern HWND hMain;              /* the main window */
extern HWND hField;             /* the list window */
extern HWND hPopupWnd;          /* the hint popup */
extern HFONT hGuiFont;          /* the font of the window texts, from FONT_NAME and FONT_SIZE */
extern int key_ctrl;            /* 1 while Ctrl is held */
extern int key_space;           /* 1 while Space or Shift is held */
extern int key_shift;           /* 1 while Shift is held */
extern int kbd_zone;            /* the zone under keyboard control, 0 for mouse use */
extern int kbd_focus[KBD_ZONES]; /* the focused row of each zone */

#endif
