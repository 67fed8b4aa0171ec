/* sysinfo.h: what a state knows of the machine besides its devices: the fast part
   (Windows version, locale, architecture, battery, monitor sizes from their EDID,
   the inf and TEMP folders), the board identification over WMI, the emulated
   architecture and version, and the laptop decision. */
#ifndef TOLVANE_SYSINFO_H
#define TOLVANE_SYSINFO_H

#include <windows.h>

#include "state/state.h"

/* Process-wide values, written on the worker thread (the board query's timer on
   loader thread 2) between the passes' reads. */
extern int laptop_detected;     /* 1 laptop, 0 desktop; written by state_detectlaptop */
extern long timer_test;         /* tick count at the start of the last state_readsysinfo */

#define EDID_MINSIZE 23         /* an EDID must hold at least bytes 0 to 22 to be read */
#define EDID_READSIZE 256       /* bytes of the first read of an EDID value; a longer one
                                   is read again whole */

/* One known Windows version: major * 10 + minor and its display name. */
typedef struct winver_t {
    int version;                /* major * 10 + minor; 100 for Windows 10 */
    const wchar_t *name;        /* display name, e.g. L"Windows 7" */
} winver_t;

#define WINVER_COUNT 7
extern const winver_t winver_table[WINVER_COUNT];  /* ascending, also the menu's list */

/* Filling. */

/* Empties the text (and the device and driver arrays that referred into it) and
   fills the fast part of the head, then applies the emulation. Never fails: what
   cannot be read is logged and stays 0 or empty. */
void state_readsysinfo(state_t *state);
/* Reads the board and computer identification and the chassis over WMI and appends
   the five texts; what WMI does not give stays empty. */
void state_readboardinfo(state_t *state);
/* Overrides the architecture and the version's major and minor by emul_arch and
   emul_osversion when they are set. */
void state_applyemulation(state_t *state);

/* Monitors. */

/* The size in cm of the monitor of a display adapter from its EDID. Returns 1 when
   found; 0 (both sizes 0) when the adapter has no monitor or no matching EDID. */
int display_edidsize(const wchar_t *adapter, int *vertical, int *horizontal);
/* The adapter's first active and attached monitor, else its last one. Returns 1 when
   the adapter has a monitor at all, 0 otherwise. */
int display_findmonitor(const wchar_t *adapter, DISPLAY_DEVICEW *monitor);
/* The size in cm from the EDID that the registry keeps for a monitor device ID of the
   form "MONITOR\<pnp id>\<driver key>". Returns 1 when found, 0 (sizes 0) when the ID
   has another form, no key matches or its EDID is shorter than EDID_MINSIZE. */
int edid_monitorsize(const wchar_t *device_id, int *vertical, int *horizontal);
/* The plug-and-play ID of an EDID ("DEL1234") into id (8 characters). Returns 1; 0
   (id empty) when the EDID is shorter than 12 bytes. */
int edid_pnpid(const unsigned char *edid, int size, wchar_t *id);
/* True when second / first exceeds 1.35; with (vertical, horizontal), a wide screen. */
int aspect_iswide(int first, int second);

/* Decisions and names. */

/* Sets laptop_detected from the chassis, the monitors, the battery and an AC adapter
   among the devices. */
void state_detectlaptop(state_t *state);
/* Display name of the state's Windows version; "Unknown OS" for any other. */
const wchar_t *state_winvertext(const state_t *state);
/* Board product, or the computer model when the product is a placeholder; address
   into the text. */
const wchar_t *state_productname(state_t *state);
/* Board maker, or the computer maker when the board's is a placeholder. */
const wchar_t *state_makername(state_t *state);
/* Board model, or the computer model when the board's is empty. */
const wchar_t *state_modelname(state_t *state);

#endif
