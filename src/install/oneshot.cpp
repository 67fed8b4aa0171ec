/* oneshot.cpp: the archiver and the driver installation are not part of this build
   yet; both report failure, never success, so a calling script sees the truth. */
#include "install/oneshot.h"

#include "core/log.h"

int main7z(const wchar_t *cmdline)
{
    (void)cmdline;
    log_error("ERROR in main7z(): the archiver is not part of this build\n");
    return 2;
}

void sevenzip_linkcodecs(void)
{
}

void driver_install(const wchar_t *hwid, const wchar_t *inf, unsigned *ret, int *needreboot)
{
    (void)hwid;
    (void)inf;
    log_error("ERROR in driver_install(): driver installation is not part of this build\n");
    *ret = ERROR_CALL_NOT_IMPLEMENTED;
    *needreboot = 0;
}
