/* parsepool.cpp: helper threads that parse batches of an archive's INF files into
   part packs, and the merge of the parts into their pack in ring order. */
#include "index/parsepool.h"

#include <stdlib.h>
#include <string.h>

#include "core/log.h"
#include "core/sysutil.h"
#include "index/collectionload.h"
#include "index/infindex.h"

int index_parsethreads = -1;

#define PART_NAMES 4               /* bytes of a part's text before its INF texts: two
                                      empty UTF-16 names */
#define OFFSETS_LOCAL 64           /* section offsets merged without an allocation */
#define PREFETCH_AHEAD 8           /* texts between a prefetch and the store it serves */
#define MAP_TEXT_MAX (4 * 1024 * 1024) /* part text up to which the merge maps each byte;
                                      a larger one (a huge INF file) is searched, as the
                                      map would take four times its size at once */
#define PART_KEEP (4 * 1024 * 1024) /* bytes of a part's block kept for the next batch */

/* The pack offset that part offset off was stored at; 0 for 0 and for an offset
   no stored text begins at (none is, as parts are made). With a map (one entry per
   byte of the part's text) it is read there; else the stored texts, which lie in
   the order of their offsets, are searched. */
static int32_t map_get(const driverpack_t *part, const int32_t *map, int32_t off)
{
    if (off <= 0 || off >= part->text_heap.used) return 0;
    if (map) return map[off] > 0 ? map[off] : 0;
    int lo = 0, hi = part->textop_heap.count - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        const textop_t *op = &part->textops[mid];
        if (op->offset == off) return op->moved > 0 ? op->moved : 0;
        if (op->offset < off) lo = mid + 1;
        else hi = mid - 1;
    }
    return 0;
}

int driverpack_mergetexts(driverpack_t *pack, driverpack_t *part, int first, int last, int32_t *map)
{
    int ok = 1;
    int32_t local[OFFSETS_LOCAL];
    for (int i = first; i < last; i++) {
        textop_t *op = &part->textops[i];
        const char *src = part->text + op->offset;
        int off;
        if (op->kind == TEXTOP_OFFSETS) {
            /* Section names: the offsets inside move with the texts they name. */
            int n = op->length / 4;
            int32_t *moved = n <= OFFSETS_LOCAL ? local : (int32_t *)malloc((size_t)n * 4);
            if (!moved) {
                log_error("No mem %d\n", n * 4);
                off = -1;
            } else {
                for (int k = 0; k < n; k++) {
                    int32_t v;
                    memcpy(&v, src + 4 * k, 4);
                    moved[k] = map_get(part, map, v);
                }
                off = heap_putbytesz(&pack->text_heap, moved, n * 4);
                if (moved != local) free(moved);
            }
        } else if (op->kind == TEXTOP_UNIQUE) {
            /* The pack's index of stored texts is large: its slot for a later text
               is fetched while this one is stored. */
            if (i + PREFETCH_AHEAD < last && op[PREFETCH_AHEAD].kind == TEXTOP_UNIQUE)
                heap_prefetchunique(&pack->text_heap, op[PREFETCH_AHEAD].code);
            off = heap_putbytesz_unique_code(&pack->text_heap, src, op->length, op->code);
        } else {
            off = heap_putbytesz(&pack->text_heap, src, op->length);
        }
        if (off < 0) ok = 0;
        op->moved = off < 0 ? 0 : off;
        if (map) map[op->offset] = op->moved;
    }
    return ok;
}

/* Keeps the first count records of a record heap. */
static void records_cut(heap_t *heap, int count)
{
    heap_truncate(heap, count * heap->itemsize);
    heap->count = count;
}

int driverpack_mergerecords(driverpack_t *pack, const driverpack_t *part, const int32_t *map)
{
    int infbase = pack->inffile_heap.count, manbase = pack->manufacturer_heap.count;
    int descbase = pack->desc_heap.count, hwbase = pack->hwid_heap.count;
    /* Codes stay kept while there is one per ID; else all are taken from the texts
       when the index is built. */
    int codes = pack->idcode_heap.count == hwbase && part->idcode_heap.count == part->hwid_heap.count;
    if (heap_additems(&pack->inffile_heap, part->inffiles, part->inffile_heap.count) < 0 ||
        heap_additems(&pack->manufacturer_heap, part->manufacturers, part->manufacturer_heap.count) < 0 ||
        heap_additems(&pack->desc_heap, part->descs, part->desc_heap.count) < 0 ||
        heap_additems(&pack->hwid_heap, part->hwids, part->hwid_heap.count) < 0) {
        /* The pack's records no longer refer to each other reliably past the bases. */
        records_cut(&pack->inffile_heap, infbase);
        records_cut(&pack->manufacturer_heap, manbase);
        records_cut(&pack->desc_heap, descbase);
        records_cut(&pack->hwid_heap, hwbase);
        heap_truncate(&pack->idcode_heap, 0);
        return 0;
    }
    for (int i = infbase; i < pack->inffile_heap.count; i++) {
        inffile_t *inf = &pack->inffiles[i];
        inf->folder = map_get(part, map, inf->folder);
        inf->name = map_get(part, map, inf->name);
        for (int k = 0; k < INF_COLUMNS; k++) inf->fields[k] = map_get(part, map, inf->fields[k]);
    }
    for (int i = manbase; i < pack->manufacturer_heap.count; i++) {
        manufacturer_t *m = &pack->manufacturers[i];
        m->inf += infbase;
        m->name = map_get(part, map, m->name);
        m->sections = map_get(part, map, m->sections);
    }
    for (int i = descbase; i < pack->desc_heap.count; i++) {
        desc_t *d = &pack->descs[i];
        d->manufacturer += manbase;
        d->description = map_get(part, map, d->description);
        d->installsection = map_get(part, map, d->installsection);
        d->foundsection = map_get(part, map, d->foundsection);
    }
    for (int i = hwbase; i < pack->hwid_heap.count; i++) {
        hwid_t *h = &pack->hwids[i];
        h->desc += descbase;
        h->id = map_get(part, map, h->id);
    }
    if (!codes || heap_additems(&pack->idcode_heap, part->idcodes, part->idcode_heap.count) < 0)
        heap_truncate(&pack->idcode_heap, 0);
    return 1;
}

/* Empties a heap of a merged part to n bytes; a block a large batch grew is freed
   (with its index of texts), so that the part does not keep it, nor clear that
   index for every later batch. */
static void part_cut(heap_t *heap, int n)
{
    if (heap->capacity > PART_KEEP) heap_destroy(heap);
    heap_truncate(heap, n);
}

/* Empties a merged part for its next batch; its scratch tables stay. */
static void part_reset(driverpack_t *part)
{
    part_cut(&part->inffile_heap, 0);
    part_cut(&part->manufacturer_heap, 0);
    part_cut(&part->desc_heap, 0);
    part_cut(&part->hwid_heap, 0);
    part_cut(&part->idcode_heap, 0);
    part_cut(&part->textop_heap, 0);
    part_cut(&part->text_heap, PART_NAMES);
    part->failed = 0;
}

/* Parses the INF jobs of a batch into its part (a helper's work). */
static void batch_parse(parsebatch_t *b)
{
    for (int i = 0; i < b->count; i++) {
        inf_job_t *job = b->jobs[i];
        b->marks[i] = b->part.textop_heap.count;
        if (job->kind == JOB_INF && !driverpack_parseinf(&b->part, job->folder, job->name, job->text, job->size))
            b->failed = 1;
    }
}

/* Merges a finished batch into its pack and gives its slots back (the worker's). */
static void batch_merge(parsepool_t *pool, parsebatch_t *b)
{
    driverpack_t *pack = b->pack, *part = &b->part;
    int ok = !b->failed;
    /* Without a map (a large part, or no memory for one) offsets are searched. */
    int32_t *map = part->text_heap.used <= MAP_TEXT_MAX
                       ? (int32_t *)calloc((size_t)part->text_heap.used + 1, sizeof(int32_t))
                       : NULL;
    /* Catalog values join the texts where their jobs lie among the INF files. */
    int first = 0;
    for (int i = 0; i < b->count; i++) {
        inf_job_t *job = b->jobs[i];
        if (job->kind != JOB_CAT) continue;
        ok &= driverpack_mergetexts(pack, part, first, b->marks[i], map);
        first = b->marks[i];
        driverpack_addcat(pack, job->folder, job->name, job->text);
    }
    ok &= driverpack_mergetexts(pack, part, first, part->textop_heap.count, map);
    if (!driverpack_mergerecords(pack, part, map)) {
        log_error("ERROR in driverpack_parseinf(): the records of %d files of '%ws\\%ws' not stored\n", b->count,
                  driverpack_folder(pack), driverpack_filename(pack));
        ok = 0;
    }
    free(map);
    if (!ok) pack->failed = 1;
    for (int i = 0; i < b->count; i++) pool->release(pool->context, b->jobs[i]);
    part_reset(part);
    b->count = 0;
    b->bytes = 0;
    b->failed = 0;
    b->pack = NULL;
    b->state = BATCH_FREE;
}

/* A helper: parses queued batches until the pool stops. */
static DWORD WINAPI thread_parsebatches(LPVOID param)
{
    parsepool_t *pool = (parsepool_t *)param;
    for (;;) {
        WaitForSingleObject(pool->work, INFINITE);
        EnterCriticalSection(&pool->lock);
        if (pool->queued == 0) {
            int stop = pool->stopping;
            LeaveCriticalSection(&pool->lock);
            if (stop) return 0;
            continue;
        }
        parsebatch_t *b = &pool->batches[pool->queue[0]];
        memmove(pool->queue, pool->queue + 1, (size_t)--pool->queued * sizeof pool->queue[0]);
        LeaveCriticalSection(&pool->lock);
        batch_parse(b);
        EnterCriticalSection(&pool->lock);
        b->state = BATCH_DONE;
        LeaveCriticalSection(&pool->lock);
        SetEvent(pool->done);
    }
}

int parsepool_start(parsepool_t *pool, int threads, pool_release_t release, void *context)
{
    memset(pool, 0, sizeof *pool);
    pool->open = -1;
    pool->release = release;
    pool->context = context;
    if (threads < 0) {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        threads = (int)si.dwNumberOfProcessors - 2;
        /* One helper beside the worker's merging parses no faster than the worker. */
        if (threads < 2) threads = 0;
    }
    if (threads > POOL_THREADS_MAX) threads = POOL_THREADS_MAX;
    if (threads <= 0) return 0;
    int made = 0;
    for (int i = 0; i < POOL_BATCHES; i++) made += driverpack_create(&pool->batches[i].part, L"", L"", NULL);
    for (int i = 0; i < POOL_BATCHES; i++) pool->batches[i].part.part = 1;
    pool->work = CreateSemaphoreW(NULL, 0, POOL_BATCHES + POOL_THREADS_MAX, NULL);
    pool->done = CreateEventW(NULL, FALSE, FALSE, NULL);
    InitializeCriticalSection(&pool->lock);
    if (made == POOL_BATCHES && pool->work && pool->done) {
        for (; pool->threads < threads; pool->threads++) {
            HANDLE h = CreateThread(NULL, 0, thread_parsebatches, pool, 0, NULL);
            if (!h) {
                /* Fewer helpers only parse slower. */
                log_syserror(GetLastError(), L"CreateThread()");
                break;
            }
            pool->helpers[pool->threads] = h;
        }
    } else {
        log_error("ERROR in parsepool_start(): no helpers; the worker parses alone\n");
    }
    if (pool->threads == 0) parsepool_stop(pool);
    return pool->threads;
}

int parsepool_pending(const parsepool_t *pool)
{
    return pool->pending + (pool->open >= 0);
}

void parsepool_flush(parsepool_t *pool)
{
    if (pool->open < 0) return;
    int k = pool->open;
    pool->open = -1;
    EnterCriticalSection(&pool->lock);
    pool->batches[k].state = BATCH_QUEUED;
    pool->queue[pool->queued++] = k;
    LeaveCriticalSection(&pool->lock);
    pool->order[pool->pending++] = k;
    ReleaseSemaphore(pool->work, 1, NULL);
}

void parsepool_mergedone(parsepool_t *pool)
{
    while (pool->pending) {
        parsebatch_t *b = &pool->batches[pool->order[0]];
        EnterCriticalSection(&pool->lock);
        int done = b->state == BATCH_DONE;
        LeaveCriticalSection(&pool->lock);
        if (!done) return;
        batch_merge(pool, b);
        memmove(pool->order, pool->order + 1, (size_t)--pool->pending * sizeof pool->order[0]);
    }
}

/* Waits until the oldest batch handed out is finished, then merges what is. */
static void pool_mergeoldest(parsepool_t *pool)
{
    int before = pool->pending;
    while (pool->pending && pool->pending == before) {
        parsepool_mergedone(pool);
        if (pool->pending == before) WaitForSingleObject(pool->done, INFINITE);
    }
}

void parsepool_add(parsepool_t *pool, inf_job_t *job)
{
    if (pool->open >= 0) {
        parsebatch_t *b = &pool->batches[pool->open];
        if (b->pack != job->pack || b->count == BATCH_JOBS || b->bytes >= BATCH_BYTES) parsepool_flush(pool);
    }
    if (pool->open < 0) {
        int k = -1;
        for (;;) {
            /* Helpers write the states of the batches they hold under the lock. */
            EnterCriticalSection(&pool->lock);
            for (int i = 0; i < POOL_BATCHES && k < 0; i++)
                if (pool->batches[i].state == BATCH_FREE) k = i;
            LeaveCriticalSection(&pool->lock);
            if (k >= 0) break;
            pool_mergeoldest(pool);
        }
        pool->open = k;
        pool->batches[k].state = BATCH_OPEN;
        pool->batches[k].pack = job->pack;
    }
    parsebatch_t *b = &pool->batches[pool->open];
    b->jobs[b->count++] = job;
    b->bytes += job->size > 0 ? (size_t)job->size : 0;
}

void parsepool_drain(parsepool_t *pool)
{
    parsepool_flush(pool);
    while (pool->pending) pool_mergeoldest(pool);
}

void parsepool_stop(parsepool_t *pool)
{
    if (pool->threads) {
        parsepool_drain(pool);
        EnterCriticalSection(&pool->lock);
        pool->stopping = 1;
        LeaveCriticalSection(&pool->lock);
        ReleaseSemaphore(pool->work, pool->threads, NULL);
        WaitForMultipleObjects((DWORD)pool->threads, pool->helpers, TRUE, INFINITE);
        for (int i = 0; i < pool->threads; i++) handle_close_checked(pool->helpers[i], L"parsepool_stop", L"thr");
        pool->threads = 0;
    }
    for (int i = 0; i < POOL_BATCHES; i++) driverpack_destroy(&pool->batches[i].part);
    if (pool->work) CloseHandle(pool->work);
    if (pool->done) CloseHandle(pool->done);
    pool->work = pool->done = NULL;
    DeleteCriticalSection(&pool->lock);
}
