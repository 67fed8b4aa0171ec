/* uistate.cpp: the window handles and the keyboard state. */
#include "draw/uistate.h"

HWND hMain, hField, hPopupWnd;
HFONT hGuiFont;
int key_ctrl, key_space, key_shift;
int kbd_zone;
int kbd_focus[KBD_ZONES];
