/* install.cpp: the extraction progress of the installer. */
#include "install/install.h"

#include "core/settings.h"

std::atomic<int> install_state;
std::atomic<unsigned long long> extract_bytesdone;
std::atomic<unsigned long long> extract_bytestotal;

void extract_progress_total(unsigned long long total)
{
    extract_bytesdone = 0;
    extract_bytestotal = total;
}

HRESULT extract_progress_done(unsigned long long done)
{
    /* "-7z" works without an item list: nothing to show, nobody to stop the run. */
    if (runmode == RUNMODE_STOP) return S_OK;
    /* The install thread adds here its stop request, the check mark of the current
       item and the progress of that item, of the install-progress slot and of the
       taskbar button; until it exists there is nothing to show or to stop. */
    extract_bytesdone = done;
    return S_OK;
}
