/* oneshot.h: the runs that an option asks for in place of the program's own: the
   built-in archiver ("-7z") and the installation of one driver ("-install"). Start-up
   runs them before the log opens; each returns the process exit code. */
#ifndef TOLVANE_ONESHOT_H
#define TOLVANE_ONESHOT_H

#include <wchar.h>

/* Runs the archiver as "7za.exe" followed by args ("Executing" and "Ret" lines through
   log_console). Returns the archiver's exit code; 8 when the command line cannot be
   made. */
unsigned oneshot_archive(const wchar_t *args);
/* Installs the driver of inf for hwid with the extraction folder "VNX" under TEMP.
   Returns the installation result (install64.h: 1 installed, else the error), with bit
   31 set when a restart is required. */
unsigned oneshot_install(const wchar_t *hwid, const wchar_t *inf);

#endif
