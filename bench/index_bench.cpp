/* index_bench.cpp: times one collection load over a driver folder without index
   files (indexing), the saving of its index files, and a second load that reads
   them; run by bench/index_bench.sh, which also times 7zz on the same packs and
   measures the process's peak memory from outside (Wine's own counters of the
   process's memory do not move). */
#include <stdio.h>
#include <windows.h>

#include "core/log.h"
#include "core/settings.h"
#include "index/collectionload.h"
#include "index/driverpack.h"
#include "index/indexfile.h"

static double now_ms(void)
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return 1000.0 * (double)c.QuadPart / (double)f.QuadPart;
}

static int count_hwids(const collection_t *col)
{
    int n = 0;
    for (int i = 0; i < collection_packcount(col); i++) n += collection_pack(col, i)->hwid_heap.count;
    return n;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc < 3) {
        log_stdout("usage: index_bench DRIVERS INDEXES\n");
        return 2;
    }
    settings_reset();
    verbose = 0;
    collection_t col;
    collection_create(&col, argv[1], argv[2], argv[2], optflags, 0);
    double t0 = now_ms();
    driverpack_genindex(&col);
    double t1 = now_ms();
    size_t blockpeak = index_blockpeak;
    int failed = 0;
    for (int i = 0; i < collection_packcount(&col); i++) failed += collection_pack(&col, i)->failed;
    collection_save(&col);
    double t2 = now_ms();
    int infs = 0;
    for (int i = 0; i < collection_packcount(&col); i++) infs += collection_pack(&col, i)->inffile_heap.count;
    int ids = count_hwids(&col);
    int packs = collection_packcount(&col) - 1;
    collection_destroy(&col);

    collection_create(&col, argv[1], argv[2], argv[2], optflags, 0);
    double t3 = now_ms();
    driverpack_genindex(&col);
    double t4 = now_ms();
    int loaded = count_hwids(&col);
    int type = collection_packcount(&col) > 1 ? collection_pack(&col, 1)->type : -1;
    collection_destroy(&col);

    log_stdout("packs %d\nfailed %d\ninf_files %d\nhwids %d\nindex_ms %.0f\nsave_ms %.0f\nload_ms %.0f\n"
               "loaded_hwids %d\nloaded_type %d\nblock_kib %u\n",
               packs, failed, infs, ids, t1 - t0, t2 - t1, t4 - t3, loaded, type, (unsigned)(blockpeak >> 10));
    return loaded == ids && (packs == 0 || type == PACK_LOADED) ? 0 : 1;
}
