/* gui.h: the life of the program's window: the three window classes, the licence
   agreement until it is accepted and the first-run steps after that, the layered main
   window, and the alertable message loop with its keyboard pre-processing (the hint
   keys, Tab between the zones of the window, Up and Down within one, Space to press
   what the keyboard is on). GUI thread only. */
#ifndef TOLVANE_GUI_H
#define TOLVANE_GUI_H

#include <windows.h>

#define CLASS_MAIN  L"classMain"
#define CLASS_POPUP L"classPopup"
#define CLASS_FIELD L"classField"
#define MAINWND_TITLE L"Tolvane v0.2"

/* The spine's show command of the console when nothing asks for more (main.cpp). */
extern int console_showmode;

/* Runs the window until its message loop ends; show is the start-up's show command.
   Returns at once when a class cannot be registered, the licence is declined or the
   main window cannot be created (each logged). */
void gui(int show);

/* Steps of gui, for the tests. */

/* Registers the three classes; 1, or 0 when one fails (logged; the ones registered
   before it are unregistered again). */
int gui_registerclasses(HINSTANCE inst);
void gui_unregisterclasses(HINSTANCE inst);
/* After the first acceptance: the system's language, update checking on, the
   download thread and its first check. */
void gui_firstrun(void);
/* Creates the main window and shows it (hidden with "-nogui"); NULL when it cannot be
   created (logged). */
HWND gui_createmain(int show);
/* The message loop: until WM_QUIT. */
void gui_runloop(void);
/* One message of the loop: the keyboard pre-processing, then translated and
   dispatched; Alt pressed alone is dropped. */
void gui_dispatch(const MSG *msg);
/* The keyboard pre-processing of one message; it never consumes the message. */
void gui_keyboard(const MSG *msg);
/* Moves the keyboard zone by step (+1 Tab, -1 Shift+Tab), passing over the zones that
   are not there (the expert panels outside expert mode, an options panel without
   rows). */
void navigate_focus(int step);

#endif
