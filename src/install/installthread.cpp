/* installthread.cpp: the install thread.

   A run: install_thread_start sets install_state to INSTALL_RUNNING on the caller's
   thread and starts thread_install, which takes sync_lock and keeps it except while it
   waits for the download of packs, around the restore-point call, around each archiver
   run and around each driver installation. After every release it reads manager_cur
   and its item again (install_current): a hand-over may have switched the list and
   moved or dropped the item; it keeps no address into a list across a release. A stop
   (INSTALL_STOPPING, from the window) ends the walk at the next check and an archiver
   run at its next progress report. At its end the run turns INSTALL_STOPPING into
   INSTALL_IDLE and INSTALL_RUNNING into INSTALL_FINISHED, under the lock.

   Where it extracts: an extract-only job into its folder. An install job into a
   folder that it makes for itself and removes at the end: the job folder when it does
   not exist yet, else a new numbered folder inside it. So the removal never takes
   what was there before (the extraction folder may be a folder of the user's), and
   the archiver, which overwrites, never writes over a file that it did not write. */
#include "install/installthread.h"

#include <errno.h>
#include <process.h>
#include <stdlib.h>
#include <string.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <objbase.h>

#include "core/fileutil.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/sysutil.h"
#include "draw/coords.h"
#include "draw/panel.h"
#include "draw/vault.h"
#include "gui/listview.h"
#include "gui/manager.h"
#include "index/infpath.h"
#include "install/driver.h"
#include "install/install.h"
#include "install/restorepoint.h"
#include "install/sevenzip.h"
#include "install/taskbar.h"
#include "matcher/rank.h"
#include "matcher/rescan.h"
#include "update/download.h"
#include "update/updlist.h"

#define METADATA_LOOKS 100      /* looks for the torrent's file list */
#define PACK_LOOKS     61       /* looks for a missing pack's folder, per item */
#define RUN_FOLDERS    1000     /* numbered run folders tried inside an existing one */

/* Opens folder in the shell's "explore" window. */
static void open_explore(const wchar_t *folder)
{
    /* The shell may hand the verb to extensions that want an apartment. */
    HRESULT init = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ShellExecuteW(NULL, L"explore", folder, NULL, NULL, SW_SHOWNORMAL);
    if (SUCCEEDED(init)) CoUninitialize();
}

install_archivefn_t install_archive_call = main7z;
install_openfn_t install_open_call = open_explore;
install_waits_t install_waits = {100, 1000};

/* The last thread started; written and read on the GUI thread. */
static HANDLE install_thread_handle;

/* One run. */
typedef struct run_t {
    install_job_t *job;         /* the request (owned) */
    int install;                /* 1 for an install job */
    wchar_t dir[OPT_TEXT];      /* where the run extracts */
    int made;                   /* 1 when the run makes dir (removed at the end) */
    size_t existed;             /* characters of dir's deepest folder that existed */
    manager_t *list;            /* manager_cur as last read under the lock */
    int index;                  /* the item's index in list */
    int installed, failed;      /* installations made with result 1, with another */
    unsigned long long extract_ms, install_ms; /* time totals */
    DWORD start;                /* tick count at the start of the current item */
    wchar_t packdir[OPT_TEXT];  /* the current item's pack folder */
    wchar_t inf[OPT_TEXT];      /* its INF path; "" when refused */
    wchar_t cmd[INSTALL_CMDLINE]; /* the archiver's command line */
} run_t;

static int still_running(void)
{
    return install_state == INSTALL_RUNNING;
}

static int folder_exists(const wchar_t *path)
{
    DWORD a = GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

static int file_present(const wchar_t *path)
{
    DWORD a = GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

/* Characters of path that name its deepest folder that exists (0 for none). */
static size_t existing_prefix(const wchar_t *path)
{
    wchar_t buf[OPT_TEXT];
    wcsncpy(buf, path, OPT_TEXT - 1);
    buf[OPT_TEXT - 1] = 0;
    for (;;) {
        if (GetFileAttributesW(buf) != INVALID_FILE_ATTRIBUTES) return wcslen(buf);
        wchar_t *slash = wcsrchr(buf, L'\\');
        if (!slash) return 0;
        *slash = 0;
    }
}

/* A driver item that the run works on. */
static int item_workable(const listitem_t *item)
{
    return item->checked && item->shown && item->candidate && item->kind != LISTITEM_PACKHEADER;
}

/* The restart check box of the options panel (panel 11, row 3). */
static int reboot_checked(void)
{
    const panelitem_t *row = &panels[11].items[3];
    return row->action == PANELCMD_REBOOT && row->checked;
}

/* After the lock was taken again: the shown list and the item being worked on, which
   a hand-over may have moved or dropped. NULL when it is gone; install_curitem is
   then 0, so that nothing reads another item as this one. */
static listitem_t *item_again(run_t *run)
{
    run->list = manager_cur;
    listitem_t *item = install_current(run->list);
    if (item) {
        run->index = install_curitem;
    } else if (install_curitem) {
        log_console("Item $%04d is no longer in the list\n", run->index);
        install_curitem = 0;
    }
    return item;
}

/* Item index of the run's list; the caller knows it is there. */
static listitem_t *slot(run_t *run, int index)
{
    return &run->list->items[index];
}

/* 1 when the list holds its fixed slots, which the run writes without looking again
   (only a failed creation leaves a list without them). */
static int list_ok(const manager_t *list)
{
    return list && list->items && list->items_heap.count >= SLOT_COUNT;
}

/* Packs known only from their index: asks the updater for them and waits for the
   download round, with the lock released. */
static void remote_packs(run_t *run)
{
    int asked = 0;
    for (int i = SLOT_COUNT; i < run->list->items_heap.count && still_running(); i++) {
        listitem_t *item = slot(run, i);
        if (!item_workable(item) || !candidate_isremote(item->candidate)) continue;
        if (!update_torrent_hasmetadata()) {
            log_console("Waiting for torrent");
            for (int n = 0; n < METADATA_LOOKS && still_running(); n++) {
                log_console("*");
                if (update_torrent_hasmetadata()) {
                    log_console("DONE\n");
                    break;
                }
                Sleep((DWORD)install_waits.metadata_ms);
            }
            if (!update_torrent_hasmetadata()) break;
        }
        update_torrent_prioritybyname(candidate_packname(item->candidate), 1);
        asked++;
    }
    if (!asked) return;
    update_download_resume();
    log_console("{{{{{{{{\n");
    LeaveCriticalSection(&sync_lock);
    update_download_waitidle(still_running);
    EnterCriticalSection(&sync_lock);
    run->list = manager_cur;
    log_console("{}}}}}}}}}\n");
}

/* The restore point, when slot 11 is checked. */
static void restore_point(run_t *run)
{
    if (!slot(run, SLOT_RESTORE)->checked) return;
    restorepoint_t rp;
    if (!restorepoint_open(&rp)) {
        slot(run, SLOT_RESTORE)->status = STR_REST_FAILED;
        install_view_request(INSTALLVIEW_REDRAW);
    } else {
        install_setcurrent(run->list, SLOT_RESTORE);
        slot(run, SLOT_RESTORE)->permille = 500;
        slot(run, SLOT_RESTORE)->status = STR_REST_CREATING;
        install_view_request(INSTALLVIEW_REDRAW);
        LeaveCriticalSection(&sync_lock);
        int ok = restorepoint_set(&rp);
        EnterCriticalSection(&sync_lock);
        run->list = manager_cur;
        listitem_t *item = slot(run, SLOT_RESTORE);
        item->permille = ok ? 1000 : item->permille;
        item->status = ok ? STR_REST_CREATED : STR_REST_FAILED;
        install_view_request(INSTALLVIEW_REDRAW);
    }
    restorepoint_close(&rp);
    /* The list's check at once, the panel's box by the window. */
    slot(run, SLOT_RESTORE)->checked = 0;
    slot(run, SLOT_RESTORE)->permille = 0;
    install_view_request(INSTALLVIEW_RESTOREOFF);
}

/* The pack's path into out: its folder and file name. The name of a pack known only
   from its index comes from that index: neither part may hold a quote, which would
   end the archiver's argument, and the name must be a plain file name. Returns 0
   (logged) when refused. */
static int pack_path(const candidate_t *cand, wchar_t *out, int cap)
{
    const wchar_t *dir = candidate_packdir(cand), *name = candidate_packname(cand);
    const char *why = NULL;
    if (wcschr(dir, L'"')) why = "a quote in its folder";
    else if (!name[0] || wcschr(name, L'\\') || wcschr(name, L'/') || wcschr(name, L':')) why = "no plain file name";
    else why = infpath_unsafe(name);
    int n = why ? 0 : wformat(out, cap, L"%s\\%s", dir, name);
    if (!why && (n <= 0 || n >= cap - 1)) why = "too long a path";
    if (why) {
        log_error("ERROR in thread_install(): refused the pack '%ws\\%ws': %s\n", dir, name, why);
        return 0;
    }
    return 1;
}

/* Appends the INF folder of cand as one more archiver argument, unless it is there
   already. Returns 1 when the folder is on the command line; 0 when it does not fit
   or may not go there: a folder of a pack's records that the archiver would read as a
   list file ('@') or that could lead elsewhere. */
static int cmd_addfolder(run_t *run, const candidate_t *cand)
{
    const char *folder = candidate_infpath(cand);
    if (folder[0] == '@' || infpath_unsafe_narrow(folder)) return 0;
    wchar_t arg[OPT_TEXT];
    arg[0] = L' ';
    arg[1] = L'"';
    int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, folder, -1, arg + 2, OPT_TEXT - 4);
    if (n <= 1) return 0;
    wcscpy(arg + 2 + n - 1, L"\"");
    if (wcsstr(run->cmd, arg + 1)) return 1;
    size_t used = wcslen(run->cmd), len = wcslen(arg);
    if (used + len >= INSTALL_CMDLINE) return 0;
    wcscpy(run->cmd + used, arg);
    return 1;
}

/* The archiver's command line for the item at index and every later checked item of
   the same pack whose folder fits (the others get a run of their own at their turn).
   A driver at the root of its pack names no folder: the whole pack is extracted,
   which the other items of the pack then find. Returns 0 (logged) when the item's
   pack, its folder or the run's folder cannot go on a command line. */
static int cmd_build(run_t *run, int index)
{
    const candidate_t *cand = slot(run, index)->candidate;
    wchar_t pack[OPT_TEXT];
    if (!pack_path(cand, pack, OPT_TEXT)) return 0;
    if (wcschr(run->dir, L'"')) {
        log_error("ERROR in thread_install(): refused the extraction folder '%ws': a quote\n", run->dir);
        return 0;
    }
    /* "--" ends the switches: a folder of a pack that begins with '-' stays a name. */
    int n = wformat(run->cmd, INSTALL_CMDLINE, L"app x -y \"%s\" -o\"%s\" --", pack, run->dir);
    if (n <= 0 || n >= INSTALL_CMDLINE - 1) {
        log_error("ERROR in thread_install(): too long a command line for '%ws'\n", pack);
        return 0;
    }
    if (!candidate_infpath(cand)[0]) return 1;
    if (!cmd_addfolder(run, cand)) {
        log_error("ERROR in thread_install(): refused the folder '%s' of '%ws'\n", candidate_infpath(cand), pack);
        return 0;
    }
    const wchar_t *dir = candidate_packdir(cand), *name = candidate_packname(cand);
    for (int j = index + 1; j < run->list->items_heap.count; j++) {
        const listitem_t *other = slot(run, j);
        if (!other->checked || !other->candidate || other->kind == LISTITEM_PACKHEADER) continue;
        if (wcscmp(candidate_packdir(other->candidate), dir) || wcscmp(candidate_packname(other->candidate), name))
            continue;
        if (candidate_infpath(other->candidate)[0]) (void)cmd_addfolder(run, other->candidate);
    }
    return 1;
}

/* An extraction that failed. */
static void extract_failed(listitem_t *item, int r)
{
    item->status = STR_EXTR_FAILED;
    item->checked = 0;
    item->value1 = r;
    log_error("ERROR: extraction failed\n");
}

/* Extracts the current item: the archiver's runs with their retries. Returns the
   item again (NULL when it is gone). */
static listitem_t *extract_item(run_t *run, listitem_t *item)
{
    int r = SEVENZIP_BREAK;   /* a run that never started was stopped */
    int built = cmd_build(run, run->index);
    if (!built) r = SEVENZIP_CMDLINE;
    if (built) {
        log_console("Extracting via '%ws'\n", run->cmd);
        item->status = run->install ? STR_INST_EXTRACT : STR_EXTR_EXTRACTING;
        install_view_request(INSTALLVIEW_REDRAW);
        int k = 0, quick = 0;
        while (item && item->checked && still_running() && k <= PACK_LOOKS - 1) {
            LeaveCriticalSection(&sync_lock);
            r = install_archive_call(run->cmd);
            EnterCriticalSection(&sync_lock);
            item = item_again(run);
            if (r == SEVENZIP_OK || !item) break;
            if (r == SEVENZIP_FATAL) {
                log_console("Error, checking for driverpack availability...");
                if (folder_exists(run->packdir)) break;
                log_console("Waiting for driverpacks to become available.");
                do {
                    log_console(".");
                    k++;
                    Sleep((DWORD)install_waits.pack_ms);
                } while (item->checked && still_running() && k < PACK_LOOKS && !folder_exists(run->packdir) &&
                         !candidate_isremote(item->candidate));
                log_console("OK\n");
                if (candidate_isremote(item->candidate)) break;
                continue;
            }
            if (candidate_isremote(item->candidate)) break;
            /* The same failure at once, again and again (a console break stays in
               force for every later run of the process): the item has failed. */
            if (++quick >= INSTALL_ARCHIVE_TRIES) {
                log_console("Giving up after %d archiver runs that ended with %d\n", quick, r);
                break;
            }
        }
    }
    if (install_state == INSTALL_STOPPING) {
        slot(run, SLOT_INSTALL)->status = STR_INST_STOPPING;
        if (item) item->status = STR_INST_STOPPING;
    } else if (item && !item->checked) {
        slot(run, SLOT_INSTALL)->status = STR_INST_STOPPING;
    }
    DWORD ms = GetTickCount() - run->start;
    run->extract_ms += ms;
    log_console("Ret %d, %ld secs\n", r, (long)(ms / 1000));
    if (r != SEVENZIP_OK && item && item->status != STR_INST_STOPPING) extract_failed(item, r);
    return item;
}

/* Shows the other drivers of the item's device, as expanding the device does. */
static void alternatives_show(run_t *run, int index)
{
    int group = slot(run, index)->group;
    for (int i = SLOT_COUNT; i < run->list->items_heap.count; i++) {
        listitem_t *item = slot(run, i);
        if (item->group != group || item->kind == LISTITEM_PACKHEADER) continue;
        if (item->candidate && !(item->candidate->status & CAND_INVALID)) item->shown |= LISTITEM_EXPANDED;
    }
    install_view_request(INSTALLVIEW_LAYOUT);
}

/* Installs the current item from run->inf. Returns the item again. */
static listitem_t *install_item(run_t *run, listitem_t *item)
{
    unsigned result = INSTALL64_OK;
    int restart = 0;
    wchar_t hwid[OPT_TEXT];
    const char *id = candidate_hwid(item->candidate);
    if (!id[0] || MultiByteToWideChar(CP_ACP, 0, id, -1, hwid, OPT_TEXT) <= 0) hwid[0] = 0;
    log_console("Install32 '%ws','%ws'\n", hwid, run->inf);
    item->status = STR_INST_INSTALL;
    install_view_request(INSTALLVIEW_REDRAW);
    DWORD start = GetTickCount();
    LeaveCriticalSection(&sync_lock);
    int made = 0;
    if (still_running()) {
        driver_install(hwid, run->inf, &result, &restart);
        made = 1;
    }
    EnterCriticalSection(&sync_lock);
    item = item_again(run);
    DWORD ms = GetTickCount() - start;
    run->install_ms += ms;
    if (made && result == INSTALL64_OK) run->installed++;
    else if (made) run->failed++;
    log_console("Ret %d(0x%X),%s,%ld secs\n\n", (int)result, result, restart ? "rb" : "norb", (long)(ms / 1000));
    /* A driver that installed asks for its restart also when a stop came meanwhile:
       the exit code must not tell a deployment that none is needed. */
    if (made && restart) install_needreboot = 1;
    if (install_state == INSTALL_STOPPING) {
        if (item) item->status = STR_INST_STOPPING;
        slot(run, SLOT_INSTALL)->status = STR_INST_STOPPING;
        install_view_request(INSTALLVIEW_UNCHECKALL);
    } else if (result == INSTALL64_OK) {
        if (item) item->status = restart ? STR_INST_REBOOT : STR_INST_OK;
    } else {
        if (item) {
            if (!(item->shown & LISTITEM_EXPANDED)) alternatives_show(run, run->index);
            item->value1 = (int)result;
            item->status = STR_INST_FAILED;
        }
        log_error("ERROR: installation failed\n");
    }
    return item;
}

/* One workable item at index. Returns the index the walk continues after. */
static int work_item(run_t *run, int index)
{
    listitem_t *item = slot(run, index);
    const candidate_t *cand = item->candidate;
    install_setcurrent(run->list, index);
    run->index = index;
    extract_bytesdone = 0;
    log_console("Installing $%04d\n", index);
    candidate_print(cand);
    run->list->layout_tick = (int32_t)listview_tick();
    scroll_target = listitem_y(item) - field_height + theme_num(DRVITEM_DIST_Y0) - 3;
    install_view_request(INSTALLVIEW_ANIMATE);
    run->start = GetTickCount();
    wcsncpy(run->packdir, candidate_packdir(cand), OPT_TEXT - 1);
    run->packdir[OPT_TEXT - 1] = 0;

    int inplace = 0;
    const char *infpath = candidate_infpath(cand), *infname = candidate_infname(cand);
    int loose = wcsstr(candidate_packname(cand), L"unpacked.7z") != NULL;
    run->inf[0] = 0;
    if (!run->dir[0] && !loose) {
        log_error("ERROR in thread_install(): nowhere to extract to\n");
        extract_failed(item, SEVENZIP_CMDLINE);
    } else if (!driver_infpath(loose && !run->dir[0] ? run->packdir : run->dir, infpath, infname, run->inf,
                               OPT_TEXT)) {
        extract_failed(item, SEVENZIP_CMDLINE);
    } else if (run->dir[0] && file_present(run->inf)) {
        log_console("Already unpacked(%ws)\n", run->inf);
    } else if (loose) {
        /* A loose INF file of the driver-pack folder: used where it lies. */
        log_console("Unpacked '%ws'\n", run->packdir);
        inplace = 1;
        driver_infpath(run->packdir, infpath, infname, run->inf, OPT_TEXT);
        extract_bytesdone = 0;
        extract_bytestotal = 100;
        extract_progress_done(100);
        install_view_request(INSTALLVIEW_REDRAW);
    } else {
        item = extract_item(run, item);
    }

    if (item && !run->install && item->checked) item->status = STR_EXTR_OK;
    if (item && run->install && item->checked) item = install_item(run, item);
    if ((optflags & OPT_DELEXTRAINFS) && !inplace && run->inf[0]) install_delete_extra_infs(run->inf);
    if (item) {
        if (run->install) item->permille = 0;
        item->checked = 0;
    }
    install_view_request(INSTALLVIEW_REPAINT);
    return run->index;
}

/* A driver item that is still to be worked on. */
static int any_workable(const manager_t *list)
{
    for (int i = SLOT_COUNT; i < list->items_heap.count; i++)
        if (item_workable(&list->items[i])) return 1;
    return 0;
}

/* The walks over the list, while checked drivers remain. */
static void walks(run_t *run)
{
    for (;;) {
        for (int i = SLOT_COUNT; still_running(); i++) {
            run->list = manager_cur;
            if (i >= run->list->items_heap.count) break;
            if (item_workable(slot(run, i))) i = work_item(run, i);
        }
        if (!still_running() || !any_workable(manager_cur)) break;
    }
}

/* The system's device-installation log into the log folder. A snapshot names the
   folders of the machine it was taken on: the log is always this system's. */
static void copy_setuplog(run_t *run)
{
    wchar_t infdir[OPT_TEXT], src[OPT_TEXT], dst[OPT_TEXT];
    infdir[0] = 0;
    const state_t *state = run->list->matcher ? run->list->matcher->state : NULL;
    if (runmode != RUNMODE_SNAPSHOT && state) {
        wcsncpy(infdir, state_wtext(state, state->inf_dir), OPT_TEXT - 1);
        infdir[OPT_TEXT - 1] = 0;
    } else {
        UINT n = GetWindowsDirectoryW(infdir, OPT_TEXT - 8);
        if (n == 0 || n >= OPT_TEXT - 8) return;
        wcscat(infdir, L"\\inf\\");
    }
    if (!infdir[0]) return;
    wformat(src, OPT_TEXT, L"%sSetupAPI.dev.log", infdir);
    wformat(dst, OPT_TEXT, L"%s\\%ssetupAPI.log", log_dir_expanded, stamp_prefix);
    CopyFileW(src, dst, FALSE);
}

/* Removes the run's folder and the folders above it that were made for it. */
static void remove_rundir(run_t *run)
{
    if (!run->made) return;
    if (!folder_removetree(run->dir)) return;
    wchar_t buf[OPT_TEXT];
    wcscpy(buf, run->dir);
    for (;;) {
        wchar_t *slash = wcsrchr(buf, L'\\');
        if (!slash) break;
        *slash = 0;
        if (wcslen(buf) <= run->existed || !RemoveDirectoryW(buf)) break;
    }
}

/* The end of the run. */
static void run_end(run_t *run)
{
    run->list = manager_cur;
    if (!(optflags & OPT_NOLOGFILE)) copy_setuplog(run);
    if (!run->install) {
        wchar_t parent[OPT_TEXT];
        wcscpy(parent, run->job->folder);
        wchar_t *slash = wcsrchr(parent, L'\\');
        if (slash) *slash = 0;
        log_console("%ws\n", parent);
        install_open_call(parent);
        slot(run, SLOT_INSTALL)->shown &= ~LISTITEM_SHOWN;
        install_view_request(INSTALLVIEW_CLOSERESULT | INSTALLVIEW_LAYOUT);
    } else if (!(optflags & OPT_KEEPTEMPFILES)) {
        remove_rundir(run);
    }
    slot(run, SLOT_INSTALL)->permille = 0;
    if (install_state == INSTALL_STOPPING) {
        optflags &= ~OPT_AUTOINSTALL;
        install_state = INSTALL_IDLE;
    } else {
        install_state = INSTALL_FINISHED;
        slot(run, SLOT_INSTALL)->status = install_needreboot ? STR_INST_COMPLITED_RB : STR_INST_COMPLITED;
        install_view_taskbar(TASKBAR_NOPROGRESS, 0);
        install_view_request(INSTALLVIEW_FLASH);
    }
    install_setcurrent(run->list, 0);
    log_console("Exctract: %ld secs\n", (long)(run->extract_ms / 1000));
    log_console("Install: %ld secs\n", (long)(run->install_ms / 1000));
    unsigned code = (unsigned)run->installed + (unsigned)run->failed * 65536u;
    if (install_needreboot) code |= 0x40000000u;
    exit_code = code;
}

/* Where an install job extracts (see the top of the file). Returns 0 (logged) when
   there is no folder of its own to be had. */
static int rundir_choose(run_t *run)
{
    const wchar_t *folder = run->job->folder;
    if (!run->install || GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES) {
        wcscpy(run->dir, folder);
        run->made = run->install;
        run->existed = existing_prefix(folder);
        return 1;
    }
    size_t n = wcslen(folder);
    const wchar_t *sep = n && folder[n - 1] == L'\\' ? L"" : L"\\";
    for (int k = 1; k <= RUN_FOLDERS; k++) {
        int len = wformat(run->dir, OPT_TEXT, L"%s%srun%d", folder, sep, k);
        if (len <= 0 || len >= OPT_TEXT - 1) break;
        /* Made here, so it is this run's and nobody else's. */
        if (CreateDirectoryW(run->dir, NULL)) {
            run->made = 1;
            run->existed = wcslen(run->dir);
            return 1;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    log_error("ERROR in thread_install(): no folder of its own in '%ws'\n", folder);
    run->dir[0] = 0;
    return 0;
}

/* The run up to its end. Without a folder of its own it extracts nothing. */
static void run_body(run_t *run)
{
    listitem_t *progress = slot(run, SLOT_INSTALL);
    progress->status = run->install ? STR_INST_INSTALLING : STR_EXTR_EXTRACTING;
    progress->shown |= LISTITEM_SHOWN;
    install_view_request(INSTALLVIEW_LAYOUT);
    if (reboot_checked()) optflags |= OPT_AUTOINSTALL;
    remote_packs(run);
    restore_point(run);
    run->installed = run->failed = 0;
    run->extract_ms = run->install_ms = 0;
    walks(run);
}

unsigned __stdcall thread_install(void *param)
{
    run_t *run = (run_t *)calloc(1, sizeof(run_t));
    install_job_t *job = (install_job_t *)param;
    EnterCriticalSection(&sync_lock);
    if (!run || !list_ok(manager_cur)) {
        if (!run) log_error("ERROR in thread_install(): malloc(%d)\n", (int)sizeof(run_t));
        install_state = INSTALL_IDLE;
        LeaveCriticalSection(&sync_lock);
        free(run);
        free(job);
        return 0;
    }
    run->job = job;
    run->install = job->kind == INSTALL_JOB_INSTALL;
    run->list = manager_cur;
    rundir_choose(run);
    run_body(run);
    run_end(run);
    LeaveCriticalSection(&sync_lock);
    install_view_taskbar(TASKBAR_NOPROGRESS, 0);
    install_view_request(INSTALLVIEW_RESCAN | INSTALLVIEW_REPAINT);
    free(run);
    free(job);
    return 0;
}

int install_thread_start(int kind, const wchar_t *folder)
{
    int state = install_state;
    if ((state != INSTALL_IDLE && state != INSTALL_FINISHED) ||
        !install_state.compare_exchange_strong(state, INSTALL_RUNNING)) {
        log_console("install_thread_start: a job runs already\n");
        return 0;
    }
    install_job_t *job = (install_job_t *)calloc(1, sizeof *job);
    size_t n = folder ? wcslen(folder) : 0;
    if (!job || n == 0 || n >= OPT_TEXT) {
        log_error("ERROR in install_thread_start(): %s\n", job ? "no usable job folder" : "out of memory");
        free(job);
        install_state = state;
        return 0;
    }
    job->kind = kind;
    wcscpy(job->folder, folder);
    install_flags = kind;
    HANDLE h = (HANDLE)_beginthreadex(NULL, 0, thread_install, job, 0, NULL);
    if (!h) {
        log_error("ERROR in install_thread_start(): failed _beginthreadex(%d)\n", errno);
        free(job);
        install_state = state;
        return 0;
    }
    /* The thread before is past its last use of the lists. */
    if (install_thread_handle) handle_close_checked(install_thread_handle, L"install_thread_start", L"thr");
    install_thread_handle = h;
    return 1;
}

void install_thread_wait(void)
{
    if (install_thread_handle) WaitForSingleObject(install_thread_handle, INFINITE);
}

void install_thread_stop(void)
{
    HANDLE h = install_thread_handle;
    if (!h) return;
    int running = INSTALL_RUNNING;
    install_state.compare_exchange_strong(running, INSTALL_STOPPING);
    WaitForSingleObject(h, INFINITE);
    handle_close_checked(h, L"install_thread_stop", L"thr");
    install_thread_handle = NULL;
}

void install_delete_extra_infs(const wchar_t *inf_path)
{
    wchar_t folder[OPT_TEXT], pattern[OPT_TEXT], full[OPT_TEXT];
    wcsncpy(folder, inf_path, OPT_TEXT - 1);
    folder[OPT_TEXT - 1] = 0;
    wchar_t *slash = wcsrchr(folder, L'\\');
    if (slash) slash[1] = 0;
    else folder[0] = 0;
    if (wformat(pattern, OPT_TEXT, L"%s*.inF", folder) <= 0) return;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        wformat(full, OPT_TEXT, L"%s%s", folder, fd.cFileName);
        if (StrStrIW(inf_path, fd.cFileName)) {
            log_console("keeping  %ws\n", full);
        } else {
            BOOL ok = DeleteFileW(full);
            log_console("deleting %ws (%d)\n", full, ok ? 1 : 0);
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}
