/* index_bench.cpp: times one collection load over a driver folder without index
   files (indexing), the saving of its index files, and a second load that reads
   them; and, for comparison, the compression of the first indexed pack's tables at
   the LZMA SDK's level 0 with an 8 MiB window, as index files were once written.
   Run by bench/index_bench.sh, which also times 7zz on the same packs and measures
   the process's peak memory from outside (Wine's own counters of the process's
   memory do not move). */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "core/log.h"
#include "core/settings.h"
#include "index/collectionload.h"
#include "index/driverpack.h"
#include "index/indexfile.h"

extern "C" {
#include "Lzma86.h"
}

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

/* The tables of the first indexed pack compressed at level 0 with an 8 MiB window,
   without the x86 filter: the time in ms and the stream's bytes (0, 0 without such
   a pack). */
static void reference_save(const collection_t *col, double *ms, size_t *bytes)
{
    *ms = 0;
    *bytes = 0;
    for (int i = 1; i < collection_packcount(col); i++) {
        const driverpack_t *pack = collection_pack(col, i);
        if (pack->type != PACK_INDEXED || pack->failed) continue;
        int size = 0;
        char *tables = driverpack_savetables(pack, &size);
        size_t cap = (size_t)size + size / 8 + 1024 + 14;
        unsigned char *out = tables ? (unsigned char *)malloc(cap) : NULL;
        double t0 = now_ms();
        if (out && Lzma86_Encode(out, &cap, (const Byte *)tables, (size_t)size, 0, 1 << 23, SZ_FILTER_NO) == SZ_OK)
            *bytes = cap;
        *ms = now_ms() - t0;
        free(out);
        free(tables);
        return;
    }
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
    double refsave_ms;
    size_t ref_bytes;
    reference_save(&col, &refsave_ms, &ref_bytes);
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
               "loaded_hwids %d\nloaded_type %d\nblock_kib %u\nrefsave_ms %.0f\nref_kib %u\n",
               packs, failed, infs, ids, t1 - t0, t2 - t1, t4 - t3, loaded, type, (unsigned)(blockpeak >> 10),
               refsave_ms, (unsigned)(ref_bytes >> 10));
    return loaded == ids && (packs == 0 || type == PACK_LOADED) ? 0 : 1;
}
