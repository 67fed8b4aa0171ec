/* updstatus.cpp: the published status block and the update offer. */
#include "update/updstatus.h"

#include <string.h>
#include <windows.h>

#include "core/log.h"
#include "core/settings.h"
#include "core/sysutil.h"

update_status_t update_laststatus;
std::atomic<int> download_paused;
std::atomic<int> update_offer_release;
std::atomic<int> update_offer_packs;
std::atomic<int> update_offer_seq;

/* Guards update_laststatus; a static SRW lock needs no creation, so readers may come
   before the download thread exists. */
static SRWLOCK status_lock = SRWLOCK_INIT;

void update_status_publish(const update_status_t *status)
{
    AcquireSRWLockExclusive(&status_lock);
    memcpy(&update_laststatus, status, sizeof update_laststatus);
    update_laststatus.error_text[UPDATE_ERRTEXT - 1] = 0;
    download_paused = status->session_paused;
    ReleaseSRWLockExclusive(&status_lock);
}

void update_status_get(update_status_t *out)
{
    AcquireSRWLockShared(&status_lock);
    memcpy(out, &update_laststatus, sizeof *out);
    ReleaseSRWLockShared(&status_lock);
}

int update_offer_value(int release, int packs)
{
    if (packs > 255) packs = 255;
    if (packs < 0) packs = 0;
    if (release < 0) release = 0;
    return release * 256 + packs;
}

int update_status_permille(const update_status_t *status)
{
    if (status->bytes_wanted <= 0) return 0;
    int64_t done = status->bytes_done < 0 ? 0 : status->bytes_done;
    if (done > status->bytes_wanted) done = status->bytes_wanted;
    return (int)(done * 1000 / status->bytes_wanted);
}

void *downloadmangar_event;

void update_check_signal(void)
{
    if (!(optflags & OPT_CHECKUPDATES) || timer_chkupdate != 0 || !downloadmangar_event) return;
    if (!volume_writable(L"update")) return;
    log_console("Event 1\n");
    SetEvent(downloadmangar_event);
}
