/* driver.h: installation of one driver for one hardware ID through the system's
   installation call, with the x86-64 helper where the system refuses that call to a
   32-bit process, while the prompt autoclicker runs; and the INF path of an indexed
   driver, checked before it reaches the installation. */
#ifndef TOLVANE_DRIVER_H
#define TOLVANE_DRIVER_H

#include <wchar.h>
#include <windows.h>

#include "install64/install64.h"

/* The system's answer to a 32-bit caller on 64-bit Windows (ERROR_IN_WOW64). */
#define DRIVER_ERROR_IN_WOW64 0xE0000235u
/* How long a simulated installation ("-disableinstall") takes, in milliseconds. */
#define DRIVER_SIMULATE_MS 2000

/* The installation call, UpdateDriverForPlugAndPlayDevicesW; the helper's run, which
   starts a program with parameters hidden, waits for it and returns its exit code (0
   when it cannot be started). Tests put their own in place of either: under Wine the
   real call reports success for any hardware ID. Set before installations start. */
typedef BOOL (WINAPI *driver_updatefn_t)(HWND parent, LPCWSTR hwid, LPCWSTR inf_path, DWORD flags, PBOOL restart);
typedef DWORD (*driver_runfn_t)(const wchar_t *program, const wchar_t *params);
extern driver_updatefn_t driver_update_call;
extern driver_runfn_t driver_helper_run;

/* Installs the driver of inf_path (full path) for hwid. On return *result is 1 when it
   installed, else the error (install64.h: error 1 reads INSTALL64_ERROR1, never 1) and
   *restart is 1 when the system asks for a restart, else 0. With OPT_DISABLEINSTALL
   nothing is installed: after DRIVER_SIMULATE_MS the result is 1 with a restart. When
   the call answers DRIVER_ERROR_IN_WOW64 the helper is written from resource 209 into
   extractdir, run, and removed again with the folders made for it (0 when it cannot
   be written or run). An installed hwid is appended to the installed-ID file. Runs
   on the calling thread (the install thread without sync_lock, or start-up for
   "-install"); never twice at once. */
void driver_install(const wchar_t *hwid, const wchar_t *inf_path, unsigned *result, int *restart);

/* The helper's path, extractdir and "\install64.exe", into out (cap characters).
   Returns 0 when it does not fit. */
int driver_helperpath(wchar_t *out, int cap);

/* The INF path of an indexed driver: folder, a backslash, infpath (the INF file's
   folder inside its pack, narrow, ending with a backslash or empty) and infname (narrow),
   into out (cap characters). The two parts come from packs and index files: a part with
   a quote, a drive, a leading backslash or a component of dots and blanks, a name with
   a folder in it, or a text that does not convert is refused. Returns 1; 0 with a log
   line when refused or too long. */
int driver_infpath(const wchar_t *folder, const char *infpath, const char *infname, wchar_t *out, int cap);

#endif
