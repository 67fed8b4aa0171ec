/* oneshot.cpp: the one-shot runs of the archiver and of one driver installation. The
   driver installation itself is not part of this build yet; it reports failure, never
   success, so a calling script sees the truth. */
#include "install/oneshot.h"

#include <stdlib.h>

#include "core/log.h"
#include "core/settings.h"
#include "core/sysutil.h"
#include "install/install.h"
#include "install/sevenzip.h"

unsigned oneshot_archive(const wchar_t *args)
{
    size_t n = wcslen(args) + 16;
    wchar_t *line = (wchar_t *)malloc(n * sizeof(wchar_t));
    if (!line) {
        log_error("ERROR in oneshot_archive(): malloc(%d)\n", (int)(n * sizeof(wchar_t)));
        return SEVENZIP_NOMEM;
    }
    wformat(line, (int)n, L"7za.exe %s", args);
    log_console("Executing '%ws'\n", line);
    sevenzip_linkcodecs();
    int ret = main7z(line);
    log_console("Ret: %d\n", ret);
    free(line);
    return (unsigned)ret;
}

unsigned oneshot_install(const wchar_t *hwid, const wchar_t *inf)
{
    log_console("Install '%ws','%ws'\n", hwid, inf);
    wchar_t temp[OPT_TEXT];
    tempdir_get(temp, OPT_TEXT);
    wformat(extractdir, OPT_TEXT, L"%s\\VNX", temp);
    install_state = INSTALL_RUNNING;
    install_needreboot = 0;
    unsigned ret = 0;
    driver_install(hwid, inf, &ret, &install_needreboot);
    log_console("Ret: %X,%d\n", ret, install_needreboot);
    if (install_needreboot) ret |= 0x80000000u;
    return ret;
}

void driver_install(const wchar_t *hwid, const wchar_t *inf, unsigned *ret, int *needreboot)
{
    (void)hwid;
    (void)inf;
    log_error("ERROR in driver_install(): driver installation is not part of this build\n");
    *ret = ERROR_CALL_NOT_IMPLEMENTED;
    *needreboot = 0;
}
