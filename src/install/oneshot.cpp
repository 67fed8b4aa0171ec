/* oneshot.cpp: the one-shot runs of the archiver and of one driver installation. */
#include "install/oneshot.h"

#include <stdlib.h>

#include "core/log.h"
#include "core/prestart.h"
#include "core/settings.h"
#include "core/sysutil.h"
#include "install/driver.h"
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
    /* Without a temporary folder there is no place for the helper: it then stays
       unwritten rather than landing in a folder of the user's. */
    wchar_t temp[OPT_TEXT];
    if (tempdir_get(temp, OPT_TEXT))
        wformat(extractdir, OPT_TEXT, L"%s\\VNX", temp);
    else
        extractdir[0] = 0;
    /* "-save-installed-id" before "-install": the list is prepared as in a normal run
       (the parse ended before the pre-start actions could run). */
    if (installedid_opts.save) {
        installedid_opts.help = 0;
        installedid_run(&installedid_opts);
    }
    install_state = INSTALL_RUNNING;
    unsigned ret = 0;
    int restart = 0;
    driver_install(hwid, inf, &ret, &restart);
    install_needreboot = restart;
    log_console("Ret: %X,%d\n", ret, restart);
    if (restart) ret |= INSTALL64_REBOOT;
    /* The extraction folder keeps nothing of this run (driver_install removes the
       helper and a folder it made), and whatever else lies there is not this run's. */
    return ret;
}
