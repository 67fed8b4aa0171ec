/* bundle.cpp: scan sets, their loaders and the tail of a pass.

   Threads: bundle_load runs on the rescan worker and starts the three loaders on the
   spare set. The device scan and the board query fill the same state at once (its
   text lock serialises their appends); the collection loader writes only the
   collection. The worker matches after all three have ended, and bundle_finish runs
   on the worker under sync_lock. */
#include "matcher/bundle.h"

#include <process.h>
#include <stdlib.h>
#include <string.h>

#include "core/log.h"
#include "core/settings.h"
#include "core/sysutil.h"
#include "gui/carryover.h"
#include "gui/listview.h"
#include "index/collectionload.h"
#include "index/indexfile.h"
#include "index/textindex.h"
#include "matcher/rank.h"
#include "matcher/rescan.h"
#include "state/snapshot.h"
#include "state/sysinfo.h"

/* The first pass's tail ends start-up; written on the worker only. */
static int startup_measured;

void bundle_create(bundle_t *set)
{
    state_create(&set->state);
    collection_create(&set->collection, drp_dir, index_dir, output_dir, optflags, 0);
    matcher_create(&set->matcher, &set->state, &set->collection);
}

void bundle_destroy(bundle_t *set)
{
    collection_destroy(&set->collection);
    matcher_destroy(&set->matcher);
    state_destroy(&set->state);
    memset(set, 0, sizeof *set);
}

void bundle_fastinfo(bundle_t *set)
{
    state_readsysinfo(&set->state);
}

unsigned __stdcall thread_statescan(void *param)
{
    bundle_t *set = (bundle_t *)param;
    if (runmode == RUNMODE_LIVE) state_enumdevices(&set->state);
    else if (runmode == RUNMODE_SNAPSHOT) state_loadsnapshot(&set->state, snapshot_name);
    return 0;
}

unsigned __stdcall thread_collectionload(void *param)
{
    bundle_t *set = (bundle_t *)param;
    /* The appearance test names a folder of its own; its packs are the usual ones. */
    manager_t *list = manager_cur;
    if (list && list->items && list->items_heap.count > SLOT_NONE && list->items[SLOT_NONE].pos == 1)
        drpext_dir[0] = 0;
    int custom = drpext_dir[0] != 0;
    set->collection.driverpack_dir = custom ? drpext_dir : drp_dir;
    set->collection.customdir = custom;
    driverpack_genindex(&set->collection);
    /* Only the first load re-indexes; the next spare set is created without the bit. */
    optflags &= ~OPT_REINDEX;
    return 0;
}

unsigned __stdcall thread_sysinfoquery(void *param)
{
    bundle_t *set = (bundle_t *)param;
    if (runmode != RUNMODE_SNAPSHOT) state_readboardinfo(&set->state);
    return 0;
}

void bundle_load(bundle_t *set)
{
    static unsigned(__stdcall *const loaders[3])(void *) = {thread_statescan, thread_collectionload,
                                                             thread_sysinfoquery};
    static const wchar_t *const names[3] = {L"0", L"1", L"2"};
    HANDLE threads[3] = {NULL, NULL, NULL};
    for (int i = 0; i < 3; i++) {
        threads[i] = (HANDLE)_beginthreadex(NULL, 0, loaders[i], set, 0, NULL);
        if (!threads[i]) log_error("ERROR in bundle_load(): failed _beginthreadex(%d)\n", i);
    }
    /* Matching needs all three results: a loader that could not start runs here. */
    for (int i = 0; i < 3; i++)
        if (!threads[i]) loaders[i](set);
    for (int i = 0; i < 3; i++)
        if (threads[i]) WaitForSingleObject(threads[i], INFINITE);
    for (int i = 0; i < 3; i++)
        if (threads[i]) handle_close_checked(threads[i], L"bundle_load", names[i]);
    state_detectlaptop(&set->state);
    matcher_build(&set->matcher);
    matcher_rank(&set->matcher);
}

void bundle_finish(bundle_t *set)
{
    if (!startup_measured) {
        timer_startup = (long)GetTickCount() - timer_startup;
        startup_measured = 1;
    }
    listview_repaintmain();
    collection_report(&set->collection);
    state_report(&set->state);
    matcher_print(&set->matcher);
    manager_print(manager_cur);
    update_check_signal();
    collection_save(&set->collection);
    timestamp_make();
    wchar_t path[2 * OPT_TEXT + 16];
    wformat(path, (int)(sizeof path / sizeof path[0]), L"%s\\%sstate.snp", log_dir_expanded, stamp_prefix);
    state_save(&set->state, path);
    if (optflags & OPT_INDEX_HR) {
        log_console("Saving humanreadable indexes...");
        collection_writetxt(&set->collection);
        optflags &= ~OPT_INDEX_HR;
        log_console("DONE\n");
    }
}
