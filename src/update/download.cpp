/* download.cpp: the download thread, the session start and the download passes.

   States of the thread (all transitions on the thread itself unless named):
   - waiting for the first signal: no session; update_check_signal (end of a scan
     pass) or the licence dialog sets the event;
   - checking: update_session_start, then one status refresh;
   - idle: the session paused, the thread waits on the event (or, once, "-autoupdate"
     chooses every offered row);
   - downloading: update_download_resume (dialog, installer, any thread) resumed the
     session and set the event; the pass polls every 500 ms;
   - finishing: session paused, cache flushed, files moved, priorities cleared, offer
     recounted, finish command started;
   - then idle again, with a fresh rescan asked of the main window.
   Shut-down sets update_quitflag and the event: every wait ends, a running pass ends
   without its finishing steps. */
#include "update/download.h"

#include <process.h>
#include <stdlib.h>
#include <string.h>

#include "core/log.h"
#include "core/settings.h"
#include "core/sysutil.h"
#include "draw/vault.h"
#include "draw/vaultkeys.h"
#include "gui/listview.h"
#include "update/btsession.h"
#include "update/updfetch.h"
#include "update/updlist.h"
#include "update/updmove.h"
#include "update/updstatus.h"

update_view_t update_view;
HANDLE thandle_download;
std::atomic<int> update_quitflag;
std::atomic<int> update_roundstopped;
std::atomic<int> update_torrentfinished;
std::atomic<uint32_t> update_resumetick;

/* The smoothed download rate in bytes/s; download thread only. */
static int update_avgrate;

#define PASS_POLL_MS 500
#define METADATA_TURNS 100
#define FLUSH_TIMEOUT_MS 120000

/* Tests run the session on 127.0.0.1 only: TOLVANE_UPDATE_LOOPBACK=1. */
static int loopback_only(void)
{
    wchar_t v[8];
    DWORD n = GetEnvironmentVariableW(L"TOLVANE_UPDATE_LOOPBACK", v, 8);
    return n > 0 && n < 8 && v[0] == L'1';
}

void downloadthread_start(void)
{
    if (downloadmangar_event) return;
    download_paused = 1;
    downloadmangar_event = CreateEventW(NULL, TRUE, FALSE, NULL);
    if (!downloadmangar_event) {
        log_syserror(GetLastError(), L"CreateEvent(downloadmangar_event)");
        return;
    }
    thandle_download = (HANDLE)_beginthreadex(NULL, 0, thread_download, NULL, 0, NULL);
    if (!thandle_download) log_error("ERROR in downloadthread_start(): cannot start thread_download\n");
}

void downloadthread_stop(void)
{
    if (!thandle_download) return;
    update_quitflag = 1;
    SetEvent(downloadmangar_event);
    WaitForSingleObject(thandle_download, INFINITE);
    handle_close_checked(thandle_download, L"thandle_download", L"thr");
    handle_close_checked(downloadmangar_event, L"downloadmangar_event", L"event");
    thandle_download = NULL;
    downloadmangar_event = NULL;
}

int update_torrent_hasmetadata(void)
{
    return btsession_exists() && btsession_hasmetadata();
}

void update_session_start(void)
{
    DWORD start = GetTickCount();
    timer_chkupdate = (long)start ? (long)start : 1;

    btsession_config_t config;
    config.port = port;
    config.loopback = loopback_only();
    if (!btsession_create(&config)) {
        timer_chkupdate = (long)(GetTickCount() - start);
        return;
    }
    int listening = 0;
    int listened = btsession_listenport(&listening);
    log_console("Listen port: %d (%s)\nDownload limit: %dKb\nUpload limit: %dKb\n", listened & 0xFFFF,
                listening ? "connected" : "disconnected", downlimit, uplimit);

    wchar_t host[512];
    updfetch_host(host, 512);
    char *bytes = NULL, why[1024];
    int size = 0;
    if (updfetch_get(host, &bytes, &size, why, sizeof why)) {
        btsession_addtorrent(bytes, size, downlimit * 1024, uplimit * 1024);
        free(bytes);
    } else {
        log_console("failed to add torrent: %s\n", why);
    }

    btsession_pause();
    btsession_torrent_resume();

    log_console("Waiting for torrent");
    for (int i = 0; i < METADATA_TURNS; i++) {
        log_console(".");
        if (btsession_hasmetadata()) {
            log_console("DONE\n");
            break;
        }
        if (update_quitflag) break;
        Sleep(100);
    }
    if (!btsession_hasmetadata()) log_console("FAILED\n");

    updoffer_t offer;
    update_list_fill(NULL, 0, &offer);
    /* The two parts of the offer are logged apart: more than 255 packs stay packs. */
    log_console("Latest version: R%d\nUpdated driverpacks available: %d\n", offer.release, offer.packs);

    int count = update_torrentfilecount();
    if (count > 0) {
        int *zero = (int *)calloc((size_t)count, sizeof(int));
        if (zero) {
            btsession_setpriorities(zero, count);
            free(zero);
        } else {
            for (int i = 0; i < count; i++) btsession_setpriority(i, 0);
        }
    }
    timer_chkupdate = (long)(GetTickCount() - start);
}

void update_session_close(void)
{
    if (!btsession_exists()) return;
    log_console("Closing torrent session...");
    btsession_destroy();
    log_console("DONE\n");
}

void update_download_resume(void)
{
    if (btsession_exists() && btsession_hasmetadata()) {
        /* The last pass removed the save folder; the library makes the files' folders
           but not that one. */
        CreateDirectoryW(UPDATE_DIR, NULL);
        if (btsession_ispaused()) {
            btsession_recheck();
            log_console("torrent_resume\n");
            SetEvent(downloadmangar_event);
        }
        btsession_resume();
        update_torrentfinished = 0;
        update_roundstopped = 0;
        update_resumetick = GetTickCount();
    } else {
        update_torrentfinished = 1;
        update_roundstopped = 1;
    }
}

int update_download_waitidle(int (*keep_waiting)(void))
{
    for (;;) {
        if (update_roundstopped) return 1;
        if (keep_waiting && !keep_waiting()) return 0;
        Sleep(PASS_POLL_MS);
    }
}

void update_status_refresh(void)
{
    update_status_t st;
    memset(&st, 0, sizeof st);
    if (!btsession_exists()) {
        /* No session, so no download runs. */
        st.session_paused = 1;
        wcsncpy(st.error_text, lang_text(STR_DWN_ERRSES), UPDATE_ERRTEXT - 1);
        update_status_publish(&st);
        return;
    }
    btstatus_t bt;
    int paused = btsession_ispaused();
    if (!btsession_status(&bt)) {
        st.session_paused = paused;
        wcsncpy(st.error_text, lang_text(STR_DWN_ERRTOR), UPDATE_ERRTEXT - 1);
        update_status_publish(&st);
        return;
    }
    st.bytes_done = bt.bytes_done;
    st.bytes_wanted = bt.bytes_wanted;
    st.bytes_uploaded = bt.bytes_uploaded;
    st.elapsed_ms = 13;
    int state = bt.state < 0 || bt.state > 7 ? 0 : bt.state;
    st.state_text = lang_text(paused ? STR_TR_ST4 : STR_TR_ST0 + state);
    /* A request's priorities reach the library's piece picker only after its disk
       thread took them; while the recheck that every request starts runs, "finished"
       still describes the old choice and would end the new pass before it began. */
    int checking = bt.state == 0 || bt.state == 1 || bt.state == 7;
    update_torrentfinished = bt.finished && !checking;
    st.upload_rate = bt.upload_rate;
    st.download_rate = bt.download_rate;
    st.seeds_known = bt.seeds_known;
    st.seeds_connected = bt.seeds_connected;
    st.peers_known = bt.peers_known;
    st.peers_connected = bt.peers_connected;
    st.bytes_redundant = (int32_t)bt.bytes_redundant;
    st.bytes_failed = (int32_t)bt.bytes_failed;
    uint32_t resumed = update_resumetick;
    if (resumed) st.elapsed_ms = (int32_t)(GetTickCount() - resumed);
    if (st.download_rate) {
        update_avgrate = (int)(0.005 * st.download_rate + 0.995 * update_avgrate);
        if (update_avgrate) st.remaining_ms = (int32_t)(((st.bytes_wanted - st.bytes_done) / update_avgrate) * 1000);
    }
    st.session_paused = paused;
    st.torrent_paused = bt.torrent_paused;
    update_status_publish(&st);
    listview_redrawfield();
}

static void taskbar(int state, int value, int total)
{
    if (update_view.taskbar) update_view.taskbar(state, value, total);
}

/* "-autoupdate" without a dialog window: every offered row chosen and accepted. */
static void autoupdate_accept(void)
{
    update_list_t list;
    updlist_init(&list);
    update_list_fill(&list, 0, NULL);
    updlist_checkall(&list, 1);
    optflags &= ~OPT_AUTOUPDATE;
    update_list_prioritiesfromchecks(&list);
    updlist_free(&list);
    update_download_resume();
}

/* One download pass until the wanted files are complete or the program quits. */
static void download_pass(void)
{
    for (;;) {
        if (!btsession_exists()) return;
        update_status_refresh();
        update_status_t st;
        update_status_get(&st);
        taskbar(TASKBAR_NORMAL, update_status_permille(&st), 1000);
        if (update_view.popup_invalidate) update_view.popup_invalidate();
        Sleep(PASS_POLL_MS);
        btsession_logalerts();
        if (update_quitflag) return;
        if (update_torrentfinished) break;
    }

    log_console("-torrent_finished\n");
    btsession_pause();
    log_console("Flushing cache...");
    btsession_flushcache(FLUSH_TIMEOUT_MS);

    if (update_view.mute_watches) update_view.mute_watches(1);
    /* The library forgets the moved files, and the priorities of this request: a
       pass downloads what its own request asked for. */
    update_files_moveintoplace();
    if (!update_view.dialog_refill || !update_view.dialog_refill()) update_list_fill(NULL, 0, NULL);

    if (finish_upd_cmd[0]) {
        wchar_t params[OPT_TEXT + 8];
        wformat(params, OPT_TEXT + 8, L" /c %ws", finish_upd_cmd);
        shell_run(L"cmd", params, SW_HIDE, 0);
    }
    if ((optflags & OPT_AUTOCLOSE) && update_view.close_main) update_view.close_main();
    taskbar(TASKBAR_NOPROGRESS, 0, 0);
    if (update_view.flash) update_view.flash();
}

unsigned __stdcall thread_download(void *unused)
{
    (void)unused;
    log_console("{thread_download\n");
    WaitForSingleObject(downloadmangar_event, INFINITE);
    if (update_quitflag) return 0;

    update_session_start();
    update_status_refresh();
    for (;;) {
        ResetEvent(downloadmangar_event);
        if (update_quitflag) break;
        if ((optflags & OPT_AUTOUPDATE) && volume_writable(UPDATE_DIR)) {
            log_console("Event 1\n");
            if (update_view.autoupdate_dialog) {
                update_view.autoupdate_dialog();
                optflags &= ~OPT_AUTOUPDATE;
            } else {
                autoupdate_accept();
            }
        } else {
            WaitForSingleObject(downloadmangar_event, INFINITE);
        }
        if (update_quitflag) break;

        log_console("{torrent_start\n");
        download_pass();
        update_roundstopped = 1;
        btsession_pause();
        update_status_refresh();
        if (update_view.mute_watches) update_view.mute_watches(0);
        listview_rescan(RESCAN_FRESH);
        log_console("}torrent_stop\n");
    }
    log_console("}thread_download\n");
    return 0;
}
