/* list_bench.cpp: times the item list's rebuild, filter and layout, as a hand-over
   runs them, over matchers built in memory (a 150-device machine, lists of 1,000 to
   20,000 items grown by devices and by drivers per device) and, given a driver folder,
   over a real match against its packs: a snapshot's devices, or 150 devices whose IDs
   are taken from the packs. Run by bench/list_bench.sh; not a test. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "index/collectionload.h"
#include "index/indexfile.h"
#include "listtest.h"
#include "matcher/rank.h"
#include "state/snapshot.h"
#include "state/sysinfo.h"

#define RUNS 31

static double now_ms(void)
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return 1000.0 * (double)c.QuadPart / (double)f.QuadPart;
}

/* Median times of the three steps over one list. */
static void time_list(const char *name, matcher_t *matcher, double warm_ms)
{
    manager_t list;
    manager_create(&list, matcher);
    std::vector<double> rebuild, filter, layout;
    for (int run = 0; run < RUNS; run++) {
        double t0 = now_ms();
        manager_rebuild(&list);
        double t1 = now_ms();
        manager_applyfilter(&list, 1190);
        double t2 = now_ms();
        manager_layout(&list);
        double t3 = now_ms();
        rebuild.push_back(t1 - t0);
        filter.push_back(t2 - t1);
        layout.push_back(t3 - t2);
    }
    auto median = [](std::vector<double> &v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    double r = median(rebuild), f = median(filter), l = median(layout);
    int items = list.items_heap.count - SLOT_COUNT;
    printf("%-34s %6d %6d %9.3f %9.3f %9.3f %9.3f %9.3f", name, matcher->devresults_heap.count, items, r, f, l,
           r + f + l, items ? (r + f + l) * 1000.0 / items : 0.0);
    if (warm_ms >= 0) printf("   warm pass %.0f ms", warm_ms);
    printf("\n");
    manager_free(&list);
}

/* n devices with per candidates each, one in every 4 without; status bits varied. */
static std::vector<tdev_t> synthetic(int n, int per)
{
    static const int statuses[] = {CAND_NEWER | CAND_BETTER, CAND_CURRENT | CAND_SAME, CAND_OLDER | CAND_WORSE,
                                   CAND_NEWER | CAND_WORSE, CAND_CURRENT | CAND_BETTER};
    std::vector<tdev_t> devices;
    for (int d = 0; d < n; d++) {
        tdev_t t;
        t.desc = L"Device " + std::to_wstring(d);
        t.driver = d % 3 != 0;
        t.problem = d % 7 == 0 ? 28 : 0;
        if (d % 4 == 3) {
            t.devres = DEVRES_STANDARD;
        } else {
            for (int k = 0; k < per; k++) {
                tcand_t c;
                c.status = statuses[(d + k) % 5];
                c.pack = 1 + (d + k) % 2;
                c.hwid = d * per + k;
                t.cands.push_back(c);
            }
        }
        devices.push_back(t);
    }
    return devices;
}

static void run_synthetic(const char *name, int devices, int per)
{
    listscene_t s(synthetic(devices, per));
    time_list(name, &s.matcher, -1);
}

/* Appends a device with one hardware ID (narrow, from a pack) to the state. */
static void add_id_device(state_t *state, int d, const char *id)
{
    std::wstring wide(id, id + strlen(id));
    int i = add_device(state, L"Device " + std::to_wstring(d), {wide});
    if (d % 3 == 0) state_device(state, i)->problem = 28;
}

/* The packs of a folder (index files made by a first load), matched against a
   snapshot or against 150 devices named after IDs of the packs. */
static int run_real(const wchar_t *drivers, const wchar_t *indexes, const wchar_t *snapshot)
{
    collection_t col;
    state_t state;
    matcher_t matcher;
    state_create(&state);
    if (snapshot) {
        if (!state_loadsnapshot(&state, snapshot)) {
            printf("cannot load the snapshot\n");
            return 1;
        }
    } else {
        emul_osversion = 61;
        emul_arch = 64;
        state_applyemulation(&state);
    }
    /* The first load indexes what has no index file yet; the warm pass reads them. */
    collection_create(&col, drivers, indexes, indexes, optflags, 0);
    driverpack_genindex(&col);
    collection_save(&col);
    collection_destroy(&col);
    double t0 = now_ms();
    collection_create(&col, drivers, indexes, indexes, optflags, 0);
    driverpack_genindex(&col);
    double t1 = now_ms();
    if (!snapshot) {
        int total = 0;
        for (int p = 0; p < collection_packcount(&col); p++) total += collection_pack(&col, p)->hwid_heap.count;
        int step = total / 150 > 0 ? total / 150 : 1, d = 0;
        for (int p = 0; p < collection_packcount(&col) && d < 150; p++) {
            driverpack_t *pack = collection_pack(&col, p);
            for (int h = 0; h < pack->hwid_heap.count && d < 150; h += step)
                add_id_device(&state, d++, driverpack_str(pack, pack->hwids[h].id));
        }
    }
    matcher_create(&matcher, &state, &col);
    double t2 = now_ms();
    matcher_build(&matcher);
    matcher_rank(&matcher);
    double t3 = now_ms();
    char name[64];
    _snprintf(name, sizeof name - 1, "%s (%d packs)", snapshot ? "snapshot" : "150 devices, pack IDs",
              collection_packcount(&col));
    name[sizeof name - 1] = 0;
    time_list(name, &matcher, (t1 - t0) + (t3 - t2));
    printf("%-34s load %.0f ms, match %.0f ms, %d candidates\n", "", t1 - t0, t3 - t2, matcher.candidates_heap.count);
    matcher_destroy(&matcher);
    collection_destroy(&col);
    state_destroy(&state);
    return 0;
}

int wmain(int argc, wchar_t **argv)
{
    settings_reset();
    verbose = 0;
    vaults_create();
    vault_loadfromres(&theme_vault, RES_THEME_METALLIC);
    printf("%-34s %6s %6s %9s %9s %9s %9s %9s\n", "list", "devs", "items", "rebuild", "filter", "layout", "total ms",
           "us/item");
    run_synthetic("150 devices, 3 drivers each", 150, 3);
    run_synthetic("1,000 items by devices", 308, 2);
    run_synthetic("10,000 items by devices", 3077, 2);
    run_synthetic("20,000 items by devices", 6154, 2);
    run_synthetic("1,000 items by drivers", 150, 4);
    run_synthetic("10,000 items by drivers", 150, 44);
    run_synthetic("20,000 items by drivers", 150, 89);
    int rc = 0;
    if (argc >= 3) rc = run_real(argv[1], argv[2], argc >= 4 ? argv[3] : NULL);
    vaults_destroy();
    return rc;
}
