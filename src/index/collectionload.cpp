/* collectionload.cpp: the folder walk, the 7z reader, catalogs, the indexing ring
   and its worker, and the HWID index of a pack. */
#include "index/collectionload.h"

#include <shlwapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/fileutil.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/strutil.h"
#include "index/blockstream.h"
#include "index/indexfile.h"
#include "index/infindex.h"
#include "index/infpath.h"
#include "index/parse.h"
#include "index/parsepool.h"

extern "C" {
#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
#include "7zFile.h"
}

#define LOOSE_MAX (256 * 1024 * 1024)   /* largest loose INF or catalog that is read */
#define BUILD_THREADS 4                 /* threads that build a large HWID index */
#define RING_WAKE_BATCH 64              /* slots that wake the side waiting for one: free
                                           ones the loader, filled ones the worker */

std::atomic<int> index_total;
std::atomic<int> index_done;
std::atomic<int> unpacked_index_loaded;
std::atomic<int> index_emptynotice;
size_t index_blockpeak;
size_t index_ringpeak;

/* Packs whose newer releases were split under other names: finding one removes the
   old archives of that name from the driver-pack folder. Tested in this order. */
static const wchar_t *const obsolete_packs[] = {
    L"DP_Video_Server_1", L"DP_Video_Others_1", L"DP_Video_nVIDIA_1", L"DP_Video_AMD_1",
    L"DP_Videos_AMD_1",
};

/* Slot k as the ring first reaches it: vacant. */
static void slot_init(collection_t *col, int k)
{
    col->ring[k].ready = 0;
    col->ring[k].vacant = 1;
    col->ring[k].bytes = 0;
}

/* Starts the ring when the first job comes: its two events, slot 0 and the worker.
   An event costs a call to the system, so a load without archives to index makes
   none. Logs "ERROR 2" or "ERROR 3" when an event cannot be made. */
static int ring_start(collection_t *col)
{
    if (col->ring_worker) return 1;
    if (col->ring_broken || !col->ring) return 0;
    col->ring_broken = 1;
    if (!col->ring_dataready) col->ring_dataready = CreateEventW(NULL, FALSE, FALSE, NULL);
    if (col->ring_dataready && !col->ring_slotvacant) col->ring_slotvacant = CreateEventW(NULL, FALSE, FALSE, NULL);
    if (!col->ring_dataready || !col->ring_slotvacant) {
        log_console(col->ring_dataready ? "ERROR 3\n" : "ERROR 2\n");
        return 0;
    }
    if (col->ring_slots == 0) {
        slot_init(col, 0);
        col->ring_slots = 1;
    }
    col->fill_pos = col->take_pos = col->drain_pos = 0;
    col->ring_bytes = 0;
    col->ring_asleep = 0;
    col->ring_unwoken = 0;
    HANDLE thr = CreateThread(NULL, 0, thread_parseinfs, col, 0, NULL);
    if (!thr) {
        log_syserror(GetLastError(), L"CreateThread()");
        return 0;
    }
    col->ring_worker = thr;
    col->ring_broken = 0;
    return 1;
}

/* Wakes the worker waiting for a filled slot, if it does. */
static void ring_wakeworker(collection_t *col)
{
    if (!col->ring_asleep) return;
    SetEvent(col->ring_dataready);
    col->ring_asleep = 0;
}

/* Moves the fill position on and hands the filled slot to the worker. The next
   slot is made ready before this one is handed over. */
static void ring_handover(collection_t *col, inf_job_t *job)
{
    int next = col->fill_pos + 1;
    if (next == col->ring_slots && next < RING_SLOTS) {
        slot_init(col, next);
        col->ring_slots = next + 1;
    }
    col->fill_pos = next < col->ring_slots ? next : 0;
    int kind = job->kind;
    /* A worker that waits for this slot is woken once a batch of slots is ready (or
       the pack ends, or the loader must wait itself): a wake-up costs a system call
       and a switch of threads, as much as parsing a small INF file, and a worker
       faster than the decoding would otherwise pay it for every file. */
    if (InterlockedIncrement(&job->ready) <= 0) {
        col->ring_asleep = 1;
        col->ring_unwoken = 0;
    }
    if (col->ring_asleep && (++col->ring_unwoken >= RING_WAKE_BATCH || kind == JOB_ENDPACK || kind == JOB_STOP))
        ring_wakeworker(col);
}

/* Takes the next slot for the loader: waits until the worker gave it back. NULL
   when the ring cannot run (logged when it failed to start). */
static inf_job_t *ring_take(collection_t *col)
{
    if (!ring_start(col)) return NULL;
    inf_job_t *job = &col->ring[col->fill_pos];
    if (InterlockedDecrement(&job->vacant) < 0) {
        /* A worker asleep on a filled slot would never free this one. */
        ring_wakeworker(col);
        WaitForSingleObject(col->ring_slotvacant, INFINITE);
    }
    return job;
}

/* Counts off the blocks of the oldest filled slots that the worker gave back. */
static void ring_reclaim(collection_t *col)
{
    while (col->drain_pos != col->fill_pos) {
        inf_job_t *job = &col->ring[col->drain_pos];
        if (InterlockedCompareExchange(&job->vacant, 1, 1) != 1) return;
        col->ring_bytes -= job->bytes;
        job->bytes = 0;
        col->drain_pos = col->drain_pos + 1 < col->ring_slots ? col->drain_pos + 1 : 0;
    }
}

/* Waits, while a block of need more bytes would take the ring past RING_BYTES, for
   the worker to give back the oldest filled slot. */
static void ring_budget(collection_t *col, size_t need)
{
    ring_reclaim(col);
    while (col->ring_bytes + need > RING_BYTES && col->drain_pos != col->fill_pos) {
        inf_job_t *oldest = &col->ring[col->drain_pos];
        /* Waited for as ring_take waits for a slot; then free again, as the worker
           left it. */
        if (InterlockedDecrement(&oldest->vacant) < 0) {
            ring_wakeworker(col);
            WaitForSingleObject(col->ring_slotvacant, INFINITE);
        }
        InterlockedExchange(&oldest->vacant, 1);
        ring_reclaim(col);
    }
}

/* Fills a taken slot and hands it to the worker. The block holds the text, a NUL,
   then folder and name. When it cannot be allocated the slot still goes to the
   worker, as a job that does nothing, and the pack is marked incomplete. */
static void ring_fill(collection_t *col, inf_job_t *job, driverpack_t *pack, int kind, const wchar_t *folder,
                      const wchar_t *name, const char *text, int size, int utf16)
{
    size_t fl = wcslen(folder) + 1, nl = wcslen(name) + 1;
    /* A converted text takes the room its conversion asks for: a character may take
       3 bytes in the ANSI code page (a UTF-8 one), more than its 2 bytes of UTF-16. */
    int need = utf16 ? utf16_ansisize(text, size) : size;
    size_t textroom = (size_t)(need > 0 ? need : 0) + 2;
    size_t fo = (textroom + 1) & ~(size_t)1;
    size_t bytes = fo + (fl + nl) * sizeof(wchar_t);
    ring_budget(col, bytes);
    char *block = (char *)malloc(bytes);
    job->pack = pack;
    job->kind = kind;
    job->text = block;
    job->size = 0;
    job->bytes = block ? bytes : 0;
    col->ring_bytes += job->bytes;
    if (col->ring_bytes > index_ringpeak) index_ringpeak = col->ring_bytes;
    if (!block) {
        log_error("ERROR in driverpack_indexinf: malloc(%d)\n", size + 2);
        job->kind = JOB_SKIP;
        if (pack) pack->failed = 1;
        ring_handover(col, job);
        return;
    }
    if (utf16) {
        job->size = need > 0 ? utf16_toansi(block, (int)textroom, text, size) : 0;
    } else {
        if (size > 0) memcpy(block, text, (size_t)size);
        block[size] = 0;
        job->size = size;
    }
    wchar_t *wf = (wchar_t *)(block + fo);
    wmemcpy(wf, folder, fl);
    wmemcpy(wf + fl, name, nl);
    job->folder = wf;
    job->name = wf + fl;
    ring_handover(col, job);
}

void driverpack_queueinf(driverpack_t *pack, collection_t *col, const wchar_t *folder, const wchar_t *name,
                         const char *text, int size)
{
    inf_job_t *job = ring_take(col);
    if (!job) {
        pack->failed = 1;
        return;
    }
    ring_fill(col, job, pack, JOB_INF, folder, name, text, size, utf16_test(text, size));
}

/* Queues a job without INF text: a catalog value, the end of a pack, the stop. */
static void queue_other(collection_t *col, driverpack_t *pack, int kind, const wchar_t *folder,
                        const wchar_t *name, const char *value)
{
    inf_job_t *job = ring_take(col);
    if (!job) {
        if (pack) pack->failed = 1;
        return;
    }
    ring_fill(col, job, pack, kind, folder, name, value, (int)strlen(value), 0);
}

/* The worker's side of giving slots back: a loader that waits for a slot finds the
   ring full, and is woken after a batch of slots is free, not for each, so that it
   fills them without waiting. */
typedef struct ringworker_t {
    collection_t *col;
    inf_job_t *waited;          /* the slot the loader waits for, once given back */
    int freed;                  /* slots given back since */
} ringworker_t;

/* Wakes the loader waiting for the vacancy of a slot, if it does. */
static void ring_wake(ringworker_t *w)
{
    if (w->waited) SetEvent(w->col->ring_slotvacant);
    w->waited = NULL;
}

/* Frees a done job's text and gives its slot back. */
static void ring_release(void *context, inf_job_t *job)
{
    ringworker_t *w = (ringworker_t *)context;
    free(job->text);
    job->text = NULL;
    if (InterlockedIncrement(&job->vacant) <= 0) {
        w->waited = job;
        w->freed = 0;
    } else if (w->waited && ++w->freed >= RING_WAKE_BATCH) {
        ring_wake(w);
    }
}

/* Waits for the loader to fill the slot the worker takes next. With batches out,
   each one that the helpers finish is merged meanwhile, its slots given back: the
   loader may be waiting for them. */
static void ring_waitdata(ringworker_t *w, parsepool_t *pool, int pooled)
{
    collection_t *col = w->col;
    if (pooled) parsepool_flush(pool);
    for (;;) {
        ring_wake(w);
        if (!pooled || !parsepool_pending(pool)) {
            WaitForSingleObject(col->ring_dataready, INFINITE);
            return;
        }
        HANDLE events[2] = {col->ring_dataready, pool->done};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) return;
        parsepool_mergedone(pool);
    }
}

DWORD WINAPI thread_parseinfs(LPVOID param)
{
    collection_t *col = (collection_t *)param;
    ringworker_t w = {col, NULL, 0};
    /* An archive's INF files go to helper threads in batches when the machine has
       processors to spare; else the worker parses them itself, one by one. */
    parsepool_t pool;
    int pooled = parsepool_start(&pool, index_parsethreads, ring_release, &w) > 0;
    for (;;) {
        inf_job_t *job = &col->ring[col->take_pos];
        if (InterlockedDecrement(&job->ready) < 0) ring_waitdata(&w, &pool, pooled);
        /* Read after the wait: the loader set it before the hand-over. */
        col->take_pos = col->take_pos + 1 < col->ring_slots ? col->take_pos + 1 : 0;
        int stop = job->pack == NULL;
        if (!stop && pooled && (job->kind == JOB_INF || job->kind == JOB_CAT || job->kind == JOB_SKIP)) {
            /* Given back once its batch is merged. */
            parsepool_add(&pool, job);
            continue;
        }
        /* The end of a pack or of the load: every job before it is in its pack, and a
           loader waiting for a slot given back goes on with the next pack. */
        if (pooled) {
            parsepool_drain(&pool);
            ring_wake(&w);
        }
        if (!stop) {
            switch (job->kind) {
            case JOB_INF:
                if (!driverpack_parseinf(job->pack, job->folder, job->name, job->text, job->size)) job->pack->failed = 1;
                break;
            case JOB_CAT:
                driverpack_addcat(job->pack, job->folder, job->name, job->text);
                break;
            case JOB_ENDPACK:
                driverpack_buildindex(job->pack);
                break;
            default:
                break;
            }
        }
        ring_release(&w, job);
        if (stop) {
            if (pooled) parsepool_stop(&pool);
            ring_wake(&w);
            return 0;
        }
    }
}

int catalog_osattr(const char *data, int size, char *out, int cap)
{
    static const char pattern[11] = {'O', 0, 'S', 0, 'A', 0, 't', 0, 't', 0, 'r'};
    wchar_t best[CAT_VALUE];
    int bestlen = -1;
    /* Per parity of a value's first byte: where the last value read there stopped.
       A value that starts inside that one ends where it does (or at the same cut),
       so it is shorter and never the longest: it is not read. Each byte is then read
       once however many names a crafted catalog packs into one value. */
    int read_to[2] = {0, 0};
    for (int i = 0; i + 12 <= size; i++) {
        if (data[i] != 'O' || memcmp(data + i, pattern, sizeof pattern) != 0) continue;
        /* The value is the UTF-16 string 19 bytes on, to a zero character or the end. */
        int start = i + 19, j = start, len = 0;
        if (start < read_to[start & 1]) continue;
        for (; j + 1 < size && len < CAT_VALUE - 1; j += 2) {
            if (!data[j] && !data[j + 1]) break;
            len++;
        }
        read_to[start & 1] = j;
        if (len > bestlen) {
            for (int k = 0; k < len; k++)
                best[k] = (wchar_t)((unsigned char)data[start + 2 * k] | ((unsigned char)data[start + 2 * k + 1] << 8));
            bestlen = len;
        }
    }
    if (bestlen < 0 || cap <= 0) return -1;
    int n = bestlen ? WideCharToMultiByte(CP_ACP, 0, best, bestlen, out, cap - 1, NULL, NULL) : 0;
    if (n < 0) n = 0;
    out[n] = 0;
    return n;
}

void driverpack_addcat(driverpack_t *pack, const wchar_t *folder, const wchar_t *name, const char *value)
{
    char key[JOB_PATH * 2];
    /* Converted as the INF records' folders are, so that the keys match them. */
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, folder, -1, key, (int)sizeof key, NULL, NULL);
    int m = n > 0 ? WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, key + n - 1, (int)sizeof key - n + 1, NULL, NULL) : 0;
    if (n <= 0 || m <= 0) {
        log_error("ERROR in driverpack_addcat(): catalog path too long\n");
        return;
    }
    int klen = n - 1 + m - 1;
    mem_tolower(key, klen);
    int found = 0;
    hash_lookup(&pack->cat_list, key, klen, &found);
    /* Every value joins the shared texts; only the table keeps the first one of a path. */
    int off = heap_putbytesz_unique(&pack->text_heap, value, (int)strlen(value));
    if (off > 0 && !found) hash_add(&pack->cat_list, key, klen, off, HASH_MODE_ADDNEW);
}

void driverpack_readcat(driverpack_t *pack, const wchar_t *folder, const wchar_t *name, const char *data, int size)
{
    char value[CAT_VALUE * 2];
    if (catalog_osattr(data, size, value, (int)sizeof value) < 0) return;
    driverpack_addcat(pack, folder, name, value);
}

int driverpack_buildindex(driverpack_t *pack)
{
    int n = pack->hwid_heap.count;
    hash_destroy(&pack->indexes);
    int ok = hash_create(&pack->indexes, ID_INDEXES, n / 2 > 0 ? n / 2 : (n ? 1 : 0), HASH_FLAG_INLINEKEYS);

    static const int catcols[] = {INF_CATALOGFILE, INF_CATALOGFILE_NT, INF_CATALOGFILE_NTX86,
                                  INF_CATALOGFILE_NTIA64, INF_CATALOGFILE_NTAMD64};
    char key[2 * JOB_PATH];
    for (int i = 0; i < pack->inffile_heap.count; i++) {
        for (int c : catcols) {
            inffile_t *inf = &pack->inffiles[i];
            const char *cat = driverpack_str(pack, inf->fields[c]);
            if (!*cat) continue;
            int len = _snprintf(key, sizeof key - 1, "%s%s", driverpack_str(pack, inf->folder), cat);
            if (len < 0 || len >= (int)sizeof key - 1) continue;
            key[len] = 0;
            mem_tolower(key, len);
            int found = 0;
            int value = hash_lookup(&pack->cat_list, key, len, &found);
            if (found) inf->cats[c] = value;
        }
    }
    /* The codes the parse kept, one per ID; else they are taken from the texts. */
    if (ok && n && pack->idcode_heap.count != n) {
        heap_truncate(&pack->idcode_heap, 0);
        for (int i = 0; ok && i < n; i++) {
            const char *id = driverpack_str(pack, pack->hwids[i].id);
            uint32_t *code = (uint32_t *)heap_additem_addr(&pack->idcode_heap);
            if (code) *code = hash_keycode(id, (int)strlen(id));
            else ok = 0;
        }
    }
    /* A large pack's index is built by several threads, a range of buckets each. */
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    int threads = (int)si.dwNumberOfProcessors > BUILD_THREADS ? BUILD_THREADS : (int)si.dwNumberOfProcessors;
    if (ok && n) ok = hash_addall(&pack->indexes, pack->idcodes, n, threads);
    heap_destroy(&pack->idcode_heap);
    if (!ok) {
        /* Drivers the index misses would never be offered: the pack is incomplete,
           and readers find nothing rather than part. */
        log_error("ERROR in driverpack_buildindex(): no hardware-ID index for '%ws\\%ws'\n", driverpack_folder(pack),
                  driverpack_filename(pack));
        pack->failed = 1;
        hash_destroy(&pack->indexes);
    }
    return ok;
}

/* Splits an archive path (backslashes) into folder (with its '\', "" at the root)
   and name. Returns 0 when either does not fit JOB_PATH. */
static int split_path(const wchar_t *path, wchar_t *folder, wchar_t *name)
{
    const wchar_t *slash = wcsrchr(path, L'\\');
    size_t fl = slash ? (size_t)(slash - path) + 1 : 0;
    size_t nl = wcslen(path) - fl;
    if (fl >= JOB_PATH || nl >= JOB_PATH) return 0;
    wmemcpy(folder, path, fl);
    folder[fl] = 0;
    wmemcpy(name, path + fl, nl + 1);
    return 1;
}

#define NO_INDEX 0xFFFFFFFF

/* What an archive entry is to the index. */
enum { ENTRY_OTHER = 0, ENTRY_INF, ENTRY_CAT };

/* The name of entry i in *name (grown as needed), with backslashes for slashes.
   NULL when the buffer cannot grow (logged). */
static wchar_t *entry_name(const CSzArEx *db, UInt32 i, UInt16 **name, size_t *cap)
{
    size_t len = SzArEx_GetFileNameUtf16(db, i, NULL);
    if (len > *cap || !*name) {
        free(*name);
        *name = (UInt16 *)malloc((len ? len : 1) * 2);
        *cap = *name ? len : 0;
        if (!*name) {
            log_error("ERROR mem(%d)\n", (int)(len * 2));
            return NULL;
        }
        (*name)[0] = 0;
    }
    if (len) SzArEx_GetFileNameUtf16(db, i, *name);
    wchar_t *entry = (wchar_t *)*name;
    for (wchar_t *p = entry; *p; p++)
        if (*p == L'/') *p = L'\\';
    return entry;
}

/* ENTRY_INF or ENTRY_CAT for an entry the index reads; ENTRY_OTHER for the rest,
   and for INF and catalog files whose paths are unsafe or too long (logged). */
static int entry_kind(const wchar_t *entry, const wchar_t *path)
{
    int kind = name_hasext(entry, L".inf") ? ENTRY_INF : name_hasext(entry, L".cat") ? ENTRY_CAT : ENTRY_OTHER;
    if (kind == ENTRY_OTHER) return kind;
    const char *why = infpath_unsafe_stored(entry);
    if (why) {
        /* Shown with '?' for what the code page lacks: the log's own conversion
           of such a name would end the line there. */
        char shown[JOB_PATH];
        if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, entry, -1, shown, (int)sizeof shown, "?", NULL) <= 0)
            strcpy(shown, "?");
        log_error("ERROR in driverpack_read7z(): '%s' in '%ws' has %s; skipped\n", shown, path, why);
        return ENTRY_OTHER;
    }
    wchar_t folder[JOB_PATH], file[JOB_PATH];
    if (!split_path(entry, folder, file)) {
        log_error("ERROR in driverpack_read7z(): path too long in '%ws'; skipped\n", path);
        return ENTRY_OTHER;
    }
    return kind;
}

/* Hands one decoded INF or catalog file to the worker. */
static void entry_queue(driverpack_t *pack, int kind, const wchar_t *entry, const char *data, int size)
{
    wchar_t folder[JOB_PATH], file[JOB_PATH];
    if (!split_path(entry, folder, file)) return;
    if (kind == ENTRY_INF) {
        driverpack_queueinf(pack, pack->collection, folder, file, data, size);
    } else {
        char value[CAT_VALUE * 2];
        if (catalog_osattr(data, size, value, (int)sizeof value) >= 0)
            queue_other(pack->collection, pack, JOB_CAT, folder, file, value);
    }
}

/* Closes a block, keeping its decoder's high-water mark for the load. */
static void block_close(blockstream_t *bs)
{
    if (bs->mem_peak > index_blockpeak) index_blockpeak = bs->mem_peak;
    blockstream_close(bs);
}

/* The second pass over an archive: every block that holds a wanted entry is decoded
   as a stream from its start to its last wanted entry, keeping only the bytes of
   the wanted ones; blocks without any are never decoded. A block that cannot be
   read fails the pack with its reason; an unreadable archive ends the pass. */
static void read_entries(driverpack_t *pack, const CSzArEx *db, ILookInStream *in, const wchar_t *path,
                         const Byte *kinds, UInt32 *last, UInt16 **name, size_t *name_cap)
{
    blockstream_t bs;
    UInt32 open = NO_INDEX;
    Byte *data = NULL;
    size_t data_cap = 0;
    static const char empty[1] = {0};
    for (UInt32 i = 0; i < db->db.NumFiles; i++) {
        const CSzFileItem *item = db->db.Files + i;
        UInt32 f = db->FileIndexToFolderIndexMap[i];
        int kind = kinds[i];
        if (f == NO_INDEX) {
            /* An empty file has no data in any block. */
            wchar_t *entry = kind ? entry_name(db, i, name, name_cap) : NULL;
            if (entry) entry_queue(pack, kind, entry, empty, 0);
            continue;
        }
        if (f >= db->db.NumFolders || last[f] == NO_INDEX) continue;
        if (open != f) {
            if (blockstream_open(&bs, db, f, in) != BLOCKSTREAM_OK) {
                log_error("ERROR in driverpack_read7z(): a block of '%ws' cannot be read (%s); its files are skipped\n",
                          path, bs.why);
                pack->failed = 1;
                last[f] = NO_INDEX;
                continue;
            }
            open = f;
        }
        UInt64 size = item->HasStream ? item->Size : 0;
        wchar_t *entry = kind ? entry_name(db, i, name, name_cap) : NULL;
        if (kind && !entry) kind = ENTRY_OTHER;
        if (kind && size > LOOSE_MAX) {
            log_error("ERROR in driverpack_read7z(): '%ws' in '%ws' is too large; skipped\n", entry, path);
            pack->failed = 1;
            kind = ENTRY_OTHER;
        }
        if (kind && size + 1 > data_cap) {
            free(data);
            data = (Byte *)malloc((size_t)size + 1);
            data_cap = data ? (size_t)size + 1 : 0;
            if (!data) {
                log_error("No mem %d\n", (int)size + 1);
                pack->failed = 1;
                kind = ENTRY_OTHER;
            }
        }
        int r = kind ? blockstream_read(&bs, data, (size_t)size) : blockstream_skip(&bs, size);
        if (r != BLOCKSTREAM_OK) {
            entry = entry_name(db, i, name, name_cap);
            log_error("ERROR in driverpack_read7z(): '%ws' in '%ws' does not decode (%s)\n", entry ? entry : L"?", path,
                      bs.why);
            pack->failed = 1;
            block_close(&bs);
            open = NO_INDEX;
            last[f] = NO_INDEX;
            /* An unreadable archive ends here; a damaged block only its own files. */
            if (r == BLOCKSTREAM_READ || r == BLOCKSTREAM_TRUNCATED) break;
            continue;
        }
        if (kind) {
            if (item->CrcDefined && CrcCalc(data, (size_t)size) != item->Crc) {
                log_error("ERROR in driverpack_read7z(): '%ws' in '%ws' has a wrong CRC; skipped\n", entry, path);
                pack->failed = 1;
            } else {
                entry_queue(pack, kind, entry, (const char *)data, (int)size);
            }
        }
        if (i == last[f]) {
            /* The rest of the block holds nothing the index reads. */
            block_close(&bs);
            open = NO_INDEX;
            last[f] = NO_INDEX;
        }
    }
    if (open != NO_INDEX) block_close(&bs);
    free(data);
}

void driverpack_read7z(driverpack_t *pack)
{
    collection_t *col = pack->collection;
    wchar_t path[JOB_PATH];
    log_console("Indexing %ws\\%ws\n", driverpack_folder(pack), driverpack_filename(pack));
    wformat(path, JOB_PATH, L"%ws\\%ws", driverpack_folder(pack), driverpack_filename(pack));

    ISzAlloc alloc_main = {SzAlloc, SzFree};
    ISzAlloc alloc_temp = {SzAllocTemp, SzFreeTemp};
    CFileInStream archive;
    CLookToRead look;
    if (InFile_OpenW(&archive.file, path) != 0) {
        log_error("ERROR in driverpack_read7z(): cannot open '%ws'\n", path);
        pack->failed = 1;
        return;
    }
    FileInStream_CreateVTable(&archive);
    LookToRead_CreateVTable(&look, False);
    look.realStream = &archive.s;
    LookToRead_Init(&look);
    CrcGenerateTable();

    CSzArEx db;
    SzArEx_Init(&db);
    SRes res = SzArEx_Open(&db, &look.s, &alloc_main, &alloc_temp);
    if (res != SZ_OK) {
        log_error("ERROR in driverpack_read7z(): '%ws' is not a readable 7z archive (error %d)\n", path, (int)res);
        pack->failed = 1;
    }

    UInt16 *name = NULL;
    size_t name_cap = 0;
    Byte *kinds = NULL;
    UInt32 *last = NULL;
    if (res == SZ_OK) {
        kinds = (Byte *)calloc(db.db.NumFiles ? db.db.NumFiles : 1, 1);
        last = (UInt32 *)malloc((db.db.NumFolders ? db.db.NumFolders : 1) * sizeof(UInt32));
        if (!kinds || !last) {
            log_error("No mem %d\n", (int)(db.db.NumFiles + db.db.NumFolders * sizeof(UInt32)));
            pack->failed = 1;
            res = SZ_ERROR_MEM;
        }
    }
    if (res == SZ_OK) {
        /* First pass: the entries to read, and the last of each block, after which
           that block's decoding stops. */
        for (UInt32 f = 0; f < db.db.NumFolders; f++) last[f] = NO_INDEX;
        for (UInt32 i = 0; i < db.db.NumFiles; i++) {
            if (db.db.Files[i].IsDir) continue;
            wchar_t *entry = entry_name(&db, i, &name, &name_cap);
            if (!entry) {
                pack->failed = 1;
                break;
            }
            int kind = entry_kind(entry, path);
            if (kind == ENTRY_OTHER) continue;
            kinds[i] = (Byte)kind;
            UInt32 f = db.FileIndexToFolderIndexMap[i];
            if (f != NO_INDEX && f < db.db.NumFolders) last[f] = i;
        }
        read_entries(pack, &db, &look.s, path, kinds, last, &name, &name_cap);
    }
    free(kinds);
    free(last);
    SzArEx_Free(&db, &alloc_main);
    free(name);
    File_Close(&archive.file);
    queue_other(col, pack, JOB_ENDPACK, L"", L"", "");
}

/* The folder of the entry that a walk returned, as a string of its own (the caller
   frees it); NULL when out of memory (logged). */
static wchar_t *walk_folder(const folderwalk_t *walk)
{
    wchar_t *folder = (wchar_t *)malloc(((size_t)walk->folderlen + 1) * sizeof(wchar_t));
    if (!folder) {
        log_error("No mem %d\n", (walk->folderlen + 1) * (int)sizeof(wchar_t));
        return NULL;
    }
    wmemcpy(folder, walk->path, (size_t)walk->folderlen);
    folder[walk->folderlen] = 0;
    return folder;
}

/* An archive the walk found: loaded from its index file, or read now. */
static void walk_archive(collection_t *col, const folderwalk_t *walk)
{
    wchar_t *folder = walk_folder(walk);
    if (!folder) return;
    driverpack_t *pack = collection_addpack(col, folder, walk->name);
    free(folder);
    if (!pack) return;
    driverpack_stamp(pack, (int64_t)walk->fd.nFileSizeHigh << 32 | walk->fd.nFileSizeLow);
    if (!(col->flags & OPT_REINDEX) && driverpack_readindex(pack)) return;
    if (index_total == 0) index_total = 1;
    int done = index_done, total = index_total;
    /* A refused index whose header looked valid was not counted as pending. */
    index_progress_set(1, done, total, done >= total ? 1000 : done * 1000 / total, driverpack_folder(pack),
                       driverpack_filename(pack));
    driverpack_read7z(pack);
    index_done++;
}

/* A loose INF or catalog file of the driver-pack folder, parsed into pack 0. */
static void walk_loose(collection_t *col, const folderwalk_t *walk, int is_inf)
{
    /* Loose files are filed by their folder below the driver-pack folder, "\" for
       the folder itself. */
    int skip = (int)wcslen(col->driverpack_dir) + 1;
    const wchar_t *relpath = walk->folderlen >= skip ? walk->path + skip : walk->name;
    const char *why = infpath_unsafe_stored(relpath);
    if (why) {
        /* Shown with '?' for what the code page lacks, as the log converts it. */
        log_error("ERROR in collection_walkfolder(): '%ws' has %s; skipped\n", walk->path, why);
        return;
    }
    int rellen = (int)(walk->name - relpath);
    wchar_t *rel = (wchar_t *)malloc(((size_t)rellen + 2) * sizeof(wchar_t));
    if (!rel) {
        log_error("No mem %d\n", (rellen + 2) * (int)sizeof(wchar_t));
        return;
    }
    if (rellen > 0) {
        wmemcpy(rel, relpath, (size_t)rellen);
        rel[rellen] = 0;
    } else {
        wcscpy(rel, L"\\");
    }
    int size = 0;
    char *data = file_readall(walk->path, LOOSE_MAX, &size);
    driverpack_t *pack0 = collection_pack(col, 0);
    if (data && is_inf) {
        if (!driverpack_indexinf(pack0, rel, walk->name, data, size)) pack0->failed = 1;
    } else if (data) {
        driverpack_readcat(pack0, rel, walk->name, data, size);
    }
    free(data);
    free(rel);
}

void collection_walkfolder(collection_t *col, const wchar_t *folder)
{
    folderwalk_t walk;
    if (!folderwalk_open(&walk, folder)) return;
    while (folderwalk_next(&walk)) {
        if (walk.islink) {
            log_console("Skip folder link %ws\n", walk.path);
            continue;
        }
        if (walk.badname) {
            log_error("ERROR in collection_walkfolder(): '%ws' is a folder name that paths cannot reach; skipped\n",
                      walk.path);
            continue;
        }
        if (walk.isdir) continue;
        int is_inf = name_hasext(walk.name, L".inf");
        if (name_hasext(walk.name, L".7z"))
            walk_archive(col, &walk);
        else if (!unpacked_index_loaded && (is_inf || name_hasext(walk.name, L".cat")))
            walk_loose(col, &walk, is_inf);
    }
    folderwalk_close(&walk);
}

/* Deletes the archives of the driver-pack folder whose names begin with prefix. */
static void delete_obsolete(const collection_t *col, const wchar_t *prefix)
{
    wchar_t pattern[INDEX_PATH], path[INDEX_PATH];
    wformat(pattern, INDEX_PATH, L"%s\\%s*", col->driverpack_dir, prefix);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    size_t plen = wcslen(prefix);
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (_wcsnicmp(fd.cFileName, prefix, plen) != 0 || !name_hasext(fd.cFileName, L".7z")) continue;
        wformat(path, INDEX_PATH, L"%s\\%s", col->driverpack_dir, fd.cFileName);
        /* A technician must be able to see why a pack vanished from the stick. */
        log_console("Deleting obsolete pack '%ws'\n", path);
        SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

int collection_countpending(collection_t *col, const wchar_t *folder)
{
    folderwalk_t walk;
    if (!folderwalk_open(&walk, folder)) return 0;
    int count = 0;
    while (folderwalk_next(&walk)) {
        if (walk.isdir) continue;
        int obsolete = 0;
        for (size_t i = 0; i < sizeof obsolete_packs / sizeof obsolete_packs[0] && !obsolete; i++) {
            if (StrStrIW(walk.name, obsolete_packs[i])) {
                delete_obsolete(col, obsolete_packs[i]);
                obsolete = 1;
            }
        }
        if (obsolete || !name_hasext(walk.name, L".7z")) continue;
        wchar_t *dir = walk_folder(&walk);
        if (!dir) continue;
        driverpack_t pack;
        driverpack_create(&pack, dir, walk.name, col);
        if ((col->flags & OPT_REINDEX) || !driverpack_indexvalid(&pack)) count++;
        driverpack_destroy(&pack);
        free(dir);
    }
    folderwalk_close(&walk);
    return count;
}

void collection_addindexonly(collection_t *col)
{
    wchar_t pattern[INDEX_PATH], packname[INDEX_PATH], archive[INDEX_PATH];
    wformat(pattern, INDEX_PATH, L"%s\\_*", col->index_dir);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        size_t n = wcslen(fd.cFileName);
        if (fd.cFileName[0] != L'_' || n < 4) continue;
        /* _P_LAN.bin stands for the pack _P_LAN.7z, downloaded as drivers\DP_LAN.7z. */
        wcsncpy(packname, fd.cFileName, n - 3);
        wcscpy(packname + n - 3, L"7z");
        wformat(archive, INDEX_PATH, L"drivers\\D%s", packname + 1);
        if (GetFileAttributesW(archive) != INVALID_FILE_ATTRIBUTES) {
            log_console("Skip %ws\n", archive);
            continue;
        }
        driverpack_t *pack = collection_addpack(col, col->driverpack_dir, packname);
        if (!pack) continue;
        if (!driverpack_readindex(pack)) {
            /* Kept without records, never saved: an empty file would replace the
               downloaded index. */
            pack->failed = 1;
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

/* Frees the texts of the first n slots, the ring and its events. */
static void ring_free(collection_t *col, int n)
{
    for (int i = 0; i < n; i++) free(col->ring[i].text);
    free(col->ring);
    col->ring = NULL;
    if (col->ring_dataready) handle_close_checked(col->ring_dataready, L"driverpack_genindex", L"dataready");
    if (col->ring_slotvacant) handle_close_checked(col->ring_slotvacant, L"driverpack_genindex", L"slotvacant");
    col->ring_dataready = col->ring_slotvacant = NULL;
}

void driverpack_genindex(collection_t *col)
{
    timer_indexes = (long)GetTickCount();
    col->walked = 0;
    collection_clear(col);
    driverpack_t *pack0 = collection_addpack(col, col->driverpack_dir, PACK0_NAME);
    unpacked_index_loaded = 0;

    col->ring = (inf_job_t *)calloc(RING_SLOTS, sizeof(inf_job_t));
    col->ring_slots = 0;
    col->ring_dataready = col->ring_slotvacant = NULL;
    col->ring_worker = NULL;
    col->ring_broken = 0;
    /* Pack 0 of a load that ends early is empty: marked failed, it never replaces a
       saved unpacked index ("-keepunpackedindex"). */
    if (!col->ring || !pack0) {
        log_console("ERROR 1\n");
        if (pack0) pack0->failed = 1;
        free(col->ring);
        col->ring = NULL;
        timer_indexes = (long)GetTickCount() - timer_indexes;
        return;
    }
    /* The ring and its worker start with the first archive that must be indexed. */

    if (col->flags & OPT_KEEPUNPACKEDINDEX) unpacked_index_loaded = driverpack_readindex(pack0);
    index_total = collection_countpending(col, col->driverpack_dir);
    index_done = 0;
    index_blockpeak = 0;
    index_ringpeak = 0;
    collection_walkfolder(col, col->driverpack_dir);
    collection_addindexonly(col);
    col->walked = 1;
    index_progress_hide();
    index_emptynotice = collection_packcount(col) < 2 && !(col->flags & OPT_PATHMODE);
    /* A loaded pack 0 has its index already. */
    if (!unpacked_index_loaded) driverpack_buildindex(pack0);
    timer_indexes = (long)GetTickCount() - timer_indexes;
    /* Only the first load of a run re-indexes: the caller clears the option's bit. */
    col->flags &= ~OPT_REINDEX;

    if (col->ring_worker) {
        queue_other(col, NULL, JOB_STOP, L"", L"", "");
        WaitForSingleObject(col->ring_worker, INFINITE);
        handle_close_checked(col->ring_worker, L"driverpack_genindex", L"thr");
        col->ring_worker = NULL;
    }
    /* ring_slots stays: the slots this load used. */
    ring_free(col, col->ring_slots);
}
