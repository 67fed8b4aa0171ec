/* autoclicker.h: the prompt autoclicker. While a driver installation call runs, a
   thread looks every 100 ms through the desktop's windows for a prompt whose geometry
   matches one of five known ones and clicks it, but only in the processes that can show
   installation prompts. F7 in the main window logs the same walk without clicking. */
#ifndef TOLVANE_AUTOCLICKER_H
#define TOLVANE_AUTOCLICKER_H

#include <windows.h>

#include <atomic>

#define AUTOCLICKER_RULES     5
#define AUTOCLICKER_CHILD     0x1   /* walk flag: the window is tested as a child */
#define AUTOCLICKER_LOGONLY   0x2   /* walk flag: log every window, click nothing */
#define AUTOCLICKER_PERIOD_MS 100   /* pause between two walks */
#define AUTOCLICKER_SETTLE_MS 500   /* a match must hold this long before the click */
#define AUTOCLICKER_SEND_MS   1000  /* longest wait for a window to take one message */

/* A window's geometry as a child of its parent, from the screen rectangles of the
   system's window information. In a rule, -1 matches any value. */
typedef struct autoclicker_geometry_t {
    int parent_w;    /* parent's outer width, pixels */
    int parent_h;    /* parent's outer height */
    int parent_cw;   /* parent's client-area width */
    int parent_ch;   /* parent's client-area height */
    int child_x;     /* child's client left minus the parent's client left */
    int child_y;     /* child's client top minus the parent's client top */
    int child_w;     /* child's client-area width */
    int child_h;     /* child's client-area height */
} autoclicker_geometry_t;

extern const autoclicker_geometry_t autoclicker_rules[AUTOCLICKER_RULES];
/* Non-zero while an installation call runs: written only by driver_install, read by
   the loop on every round. */
extern std::atomic<int> autoclicker_enabled;

/* The thread body (_beginthreadex): walks while autoclicker_enabled is set; returns 0. */
unsigned __stdcall autoclicker_loop(void *unused);
/* The enumeration callback; flags are the walk flags. Always TRUE. */
BOOL CALLBACK autoclicker_enumproc(HWND window, LPARAM flags);
/* Fills g from child and its parent. Returns 0 (g zeroed) when either's information
   cannot be read or child has no parent. */
int autoclicker_measure(autoclicker_geometry_t *g, HWND child);
/* 1 when each value of rule is -1 or equals the measured one. */
int autoclicker_rule_matches(const autoclicker_geometry_t *measured, const autoclicker_geometry_t *rule);
/* 1 when windows of process pid may be clicked: this process, the helper it runs (its
   child named "install64.exe"), and the system's device-installation programs
   in the system folder (drvinst.exe, newdev.exe, rundll32.exe running newdev.dll).
   0 for every other program, and when the process cannot be inspected. */
int autoclicker_process_allowed(DWORD pid);
/* One walk over the desktop's windows with flags (AUTOCLICKER_LOGONLY for F7). */
void autoclicker_logwindows(int flags);

#endif
