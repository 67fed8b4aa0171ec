/* oneshot.h: the installation of one driver ("-install"), a run that an option
   starts and that ends the program at once. */
#ifndef TOLVANE_ONESHOT_H
#define TOLVANE_ONESHOT_H

#include <wchar.h>

/* Installs the driver of inf for hwid; ret receives the result (1 installed, else the
   system's error code), needreboot whether a restart is required. */
void driver_install(const wchar_t *hwid, const wchar_t *inf, unsigned *ret, int *needreboot);

#endif
