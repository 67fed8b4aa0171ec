/* oneshot.cpp: the driver installation is not part of this build yet; it reports
   failure, never success, so a calling script sees the truth. */
#include "install/oneshot.h"

#include "core/log.h"

void driver_install(const wchar_t *hwid, const wchar_t *inf, unsigned *ret, int *needreboot)
{
    (void)hwid;
    (void)inf;
    log_error("ERROR in driver_install(): driver installation is not part of this build\n");
    *ret = ERROR_CALL_NOT_IMPLEMENTED;
    *needreboot = 0;
}
