/* oneshot.h: the two runs that options start and that end the program at once:
   the built-in archiver ("-7z") and the installation of one driver ("-install"). */
#ifndef TOLVANE_ONESHOT_H
#define TOLVANE_ONESHOT_H

#include <wchar.h>

/* Runs the archiver over cmdline (its first word stands for the program name);
   returns the archiver's exit code. */
int main7z(const wchar_t *cmdline);
/* Keeps the archiver's self-registering formats and codecs in the program. */
void sevenzip_linkcodecs(void);
/* Installs the driver of inf for hwid; ret receives the result (1 installed, else the
   system's error code), needreboot whether a restart is required. */
void driver_install(const wchar_t *hwid, const wchar_t *inf, unsigned *ret, int *needreboot);

#endif
