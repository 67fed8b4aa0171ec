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
#include "index/infindex.h"
#include "index/parsepool.h"
#include "core/fileutil.h"
#include "core/lzma86.h"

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

#define PHASE_ROUNDS 7             /* rounds of the phase timings; the best counts */

/* One INF file read into memory for the phase timings. */
typedef struct inffile_mem_t {
    wchar_t folder[MAX_PATH];
    wchar_t name[MAX_PATH];
    char *text;
    int size;
} inffile_mem_t;

static void collect_infs(const wchar_t *root, const wchar_t *sub, inffile_mem_t **files, int *count, int *cap)
{
    wchar_t pattern[MAX_PATH];
    _snwprintf(pattern, MAX_PATH, L"%ws\\%ws*", root, sub);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        if (fd.cFileName[0] == L'.') continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            wchar_t next[MAX_PATH];
            _snwprintf(next, MAX_PATH, L"%ws%ws\\", sub, fd.cFileName);
            collect_infs(root, next, files, count, cap);
            continue;
        }
        size_t n = wcslen(fd.cFileName);
        if (n < 4 || _wcsicmp(fd.cFileName + n - 4, L".inf") != 0) continue;
        if (*count == *cap) {
            int ncap = *cap ? *cap * 2 : 1024;
            inffile_mem_t *grown = (inffile_mem_t *)realloc(*files, (size_t)ncap * sizeof **files);
            if (!grown) break;
            *files = grown;
            *cap = ncap;
        }
        inffile_mem_t *f = &(*files)[*count];
        wcscpy(f->folder, sub);
        wcscpy(f->name, fd.cFileName);
        wchar_t path[MAX_PATH];
        _snwprintf(path, MAX_PATH, L"%ws\\%ws%ws", root, sub, fd.cFileName);
        f->text = file_readall(path, 1 << 28, &f->size);
        if (f->text) (*count)++;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

/* -phases FOLDER: the INF files under FOLDER read into memory, then the steps of
   indexing and saving one pack timed apart, each the best of a few rounds. */
static int phases(const wchar_t *root)
{
    inffile_mem_t *files = NULL;
    int count = 0, cap = 0;
    size_t bytes = 0;
    collect_infs(root, L"", &files, &count, &cap);
    for (int i = 0; i < count; i++) bytes += (size_t)files[i].size;
    double best[6] = {1e9, 1e9, 1e9, 1e9, 1e9, 1e9};
    size_t packed_bytes = 0;
    int tables_bytes = 0;
    for (int round = 0; round < PHASE_ROUNDS; round++) {
        collection_t col;
        collection_create(&col, L"drivers", L"indexes", L"txt", optflags, 0);
        driverpack_t *pack = collection_addpack(&col, L"drivers", L"phases.7z");
        char *copy = (char *)malloc(bytes + 1);
        if (!pack || !copy) return 1;
        double t[6];
        t[0] = now_ms();
        for (int i = 0; i < count; i++) {
            /* The parse changes case in place: each round parses a fresh copy. */
            memcpy(copy, files[i].text, (size_t)files[i].size);
            driverpack_indexinf(pack, files[i].folder, files[i].name, copy, files[i].size);
        }
        t[1] = now_ms();
        driverpack_buildindex(pack);
        t[2] = now_ms();
        char *tables = driverpack_savetables(pack, &tables_bytes);
        t[3] = now_ms();
        size_t room = lzma86_packbound((size_t)tables_bytes);
        unsigned char *out = (unsigned char *)malloc(room);
        packed_bytes = lzma86_packplain(out, room, (const unsigned char *)tables, (size_t)tables_bytes);
        t[4] = now_ms();
        free(out);
        free(tables);
        free(copy);
        collection_destroy(&col);
        t[5] = now_ms();
        for (int k = 0; k < 5; k++)
            if (t[k + 1] - t[k] < best[k]) best[k] = t[k + 1] - t[k];
    }
    log_stdout("inf_files %d\ninf_kib %u\nparse_ms %.1f\nbuildindex_ms %.1f\nsavetables_ms %.1f\n"
               "compress_ms %.1f\ndestroy_ms %.1f\ntables_kib %d\npacked_kib %u\n",
               count, (unsigned)(bytes >> 10), best[0], best[1], best[2], best[3], best[4], tables_bytes >> 10,
               (unsigned)(packed_bytes >> 10));
    for (int i = 0; i < count; i++) free(files[i].text);
    free(files);
    return 0;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc == 3 && !wcscmp(argv[1], L"-phases")) {
        settings_reset();
        verbose = 0;
        return phases(argv[2]);
    }
    /* "-threads N": helper threads of the parse (default: by the processors). */
    if (argc >= 5 && !wcscmp(argv[1], L"-threads")) {
        index_parsethreads = _wtoi(argv[2]);
        argv += 2;
        argc -= 2;
    }
    if (argc < 3) {
        log_stdout("usage: index_bench [-threads N] DRIVERS INDEXES\n");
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
