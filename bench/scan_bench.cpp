/* scan_bench.cpp: the scan benchmark's program (bench/scan_bench.sh runs it; not a
   test).
     scan_bench make LIST SNAPSHOT   writes a snapshot of the machine that LIST
                                     describes: one device a line, "description TAB
                                     hardware IDs TAB compatible IDs TAB provider",
                                     IDs separated by ';'; Windows 7 x64
     scan_bench match DRIVERS INDEXES SNAPSHOT
                                     loads the packs (from their index files when
                                     they have them) and times the matcher alone over
                                     the snapshot's devices: "load_ms", "match_ms"
                                     (median of several builds and ranks), counts */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "index/collectionload.h"
#include "matcher/matcher.h"
#include "matcher/rank.h"
#include "state/snapshot.h"
#include "state/sysinfo.h"
#include "statetest.h"

#define MATCH_RUNS 11

static double now_ms(void)
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return 1000.0 * (double)c.QuadPart / (double)f.QuadPart;
}

static std::vector<std::wstring> split(const std::wstring &s, wchar_t sep)
{
    std::vector<std::wstring> out;
    size_t at = 0;
    while (at <= s.size()) {
        size_t end = s.find(sep, at);
        if (end == std::wstring::npos) end = s.size();
        if (end > at) out.push_back(s.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

static int make(const wchar_t *list, const wchar_t *out)
{
    FILE *f = _wfopen(list, L"rt");
    if (!f) {
        printf("cannot read the device list\n");
        return 1;
    }
    state_t s;
    state_create(&s);
    s.version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    s.version.dwMajorVersion = 6;
    s.version.dwMinorVersion = 1;
    s.version.dwBuildNumber = 7601;
    s.version.dwPlatformId = 2;
    s.is64 = 1;
    s.chassis = 3;
    s.board_maker = state_putwstr(&s, L"Board Maker");
    s.inf_dir = state_putwstr(&s, L"C:\\Windows\\inf\\");
    set_battery(&s, 1, 128, 255, 0xFFFFFFFF, 0xFFFFFFFF);
    set_monitors(&s, {{30, 53}});
    wchar_t line[8192];
    int n = 0;
    while (fgetws(line, 8192, f)) {
        std::wstring l = line;
        while (!l.empty() && (l.back() == L'\n' || l.back() == L'\r')) l.pop_back();
        std::vector<std::wstring> cols;
        size_t at = 0;
        for (size_t tab; (tab = l.find(L'\t', at)) != std::wstring::npos; at = tab + 1) cols.push_back(l.substr(at, tab - at));
        cols.push_back(l.substr(at));
        if (cols.size() < 4) continue;
        std::vector<std::wstring> hwids = split(cols[1], L';'), compat = split(cols[2], L';');
        int d = add_device(&s, cols[0], hwids);
        if (!compat.empty()) state_device(&s, d)->compatids = put_multisz(&s, compat);
        state_device(&s, d)->node_status = 0x180200A;
        /* An installed driver that matched through its device's first compatible ID,
           as the system's own and older drivers often do. */
        int k = heap_additem_index(&s.drivers_heap);
        const std::wstring &matching = compat.empty() ? hwids.back() : compat.front();
        int32_t desc = state_putwstr(&s, cols[0].c_str());
        int32_t provider = state_putwstr(&s, cols[3].c_str());
        int32_t match = state_putwstr(&s, matching.c_str());
        int32_t inf = state_putwstr(&s, L"oem1.inf");
        int32_t section = state_putwstr(&s, L"Install");
        int32_t ext = state_putwstr(&s, L".NT");
        driver_t *drv = &s.drivers[k];
        drv->desc = desc;
        drv->provider = provider;
        drv->matching_id = match;
        drv->inf_name = inf;
        drv->inf_section = section;
        drv->inf_sectionext = ext;
        drv->datever = {21, 6, 2006, 6, 1, 7600, 16385};
        drv->catalog_bits = 0x8;
        drv->feature_score = 0xFF;
        drv->identifier_score = compat.empty() ? 0 : 0x2000;
        state_device(&s, d)->driver_index = k;
        n++;
    }
    fclose(f);
    state_save(&s, out);
    state_destroy(&s);
    printf("devices %d\n", n);
    return 0;
}

static int match(const wchar_t *drivers, const wchar_t *indexes, const wchar_t *snapshot)
{
    state_t state;
    state_create(&state);
    if (!state_loadsnapshot(&state, snapshot)) {
        printf("cannot load the snapshot\n");
        return 1;
    }
    collection_t col;
    double t0 = now_ms();
    collection_create(&col, drivers, indexes, indexes, optflags, 0);
    driverpack_genindex(&col);
    double t1 = now_ms();
    matcher_t matcher;
    matcher_create(&matcher, &state, &col);
    std::vector<double> runs;
    for (int i = 0; i < MATCH_RUNS; i++) {
        double a = now_ms();
        matcher_build(&matcher);
        matcher_rank(&matcher);
        runs.push_back(now_ms() - a);
    }
    std::sort(runs.begin(), runs.end());
    int ids = 0;
    for (int d = 0; d < state_devicecount(&state); d++) {
        const device_t *dev = state_device(&state, d);
        for (int off : {dev->hwids, dev->compatids})
            if (off) ids += (int)read_multisz(&state, off).size();
    }
    int hwids = 0;
    for (int p = 0; p < collection_packcount(&col); p++) hwids += collection_pack(&col, p)->hwid_heap.count;
    printf("load_ms %.1f\n", t1 - t0);
    printf("match_ms %.2f\n", runs[runs.size() / 2]);
    printf("devices %d\n", state_devicecount(&state));
    printf("device_ids %d\n", ids);
    printf("pack_hwids %d\n", hwids);
    printf("candidates %d\n", matcher.candidates_heap.count);
    matcher_destroy(&matcher);
    collection_destroy(&col);
    state_destroy(&state);
    return 0;
}

int wmain(int argc, wchar_t **argv)
{
    settings_reset();
    verbose = 0;
    if (argc == 4 && !wcscmp(argv[1], L"make")) return make(argv[2], argv[3]);
    if (argc == 5 && !wcscmp(argv[1], L"match")) return match(argv[2], argv[3], argv[4]);
    printf("usage: scan_bench make LIST SNAPSHOT | scan_bench match DRIVERS INDEXES SNAPSHOT\n");
    return 2;
}
