/* collectionload.cpp: the folder walk, the 7z reader, catalogs, the indexing ring
   and its worker, and the HWID index of a pack. */
#include "index/collectionload.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/log.h"
#include "core/settings.h"
#include "core/strutil.h"
#include "index/blockstream.h"
#include "index/indexfile.h"
#include "index/infindex.h"
#include "index/parse.h"

extern "C" {
#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
#include "7zFile.h"
}

#define LOOSE_MAX (256 * 1024 * 1024)   /* largest loose INF or catalog that is read */
#define RING_WAKE_BATCH 64              /* free slots that wake a loader waiting for one */

int index_total;
int index_done;
int unpacked_index_loaded;
size_t index_blockpeak;
volatile int index_emptynotice;

static int name_hasext(const wchar_t *name, const wchar_t *ext)
{
    size_t n = wcslen(name), e = wcslen(ext);
    return n >= e && _wcsicmp(name + n - e, ext) == 0;
}

const char *infpath_unsafe(const wchar_t *path)
{
    if (path[0] == L'\\' || path[0] == L'/') return "a leading backslash";
    if (wcschr(path, L':')) return "a drive";
    if (wcschr(path, L'"')) return "a quote";
    for (const wchar_t *p = path; *p;) {
        const wchar_t *e = p;
        while (*e && *e != L'\\' && *e != L'/') e++;
        if (e - p == 2 && p[0] == L'.' && p[1] == L'.') return "\"..\"";
        p = *e ? e + 1 : e;
    }
    return NULL;
}

const char *infpath_unsafe_narrow(const char *path)
{
    if (path[0] == '\\' || path[0] == '/') return "a leading backslash";
    if (strchr(path, ':')) return "a drive";
    if (strchr(path, '"')) return "a quote";
    for (const char *p = path; *p;) {
        const char *e = p;
        while (*e && *e != '\\' && *e != '/') e++;
        if (e - p == 2 && p[0] == '.' && p[1] == '.') return "\"..\"";
        p = *e ? e + 1 : e;
    }
    return NULL;
}

int infpath_tonarrow(const wchar_t *path, char *out, int cap)
{
    if (cap <= 0) return -1;
    int wl = (int)wcslen(path);
    if (wl == 0) {
        out[0] = 0;
        return 0;
    }
    /* Best-fit mapping would turn fullwidth dots, slashes and colons into the plain
       ones that the path check looks for. */
    BOOL defaulted = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path, wl, out, cap - 1, NULL, &defaulted);
    if (n <= 0 || defaulted) {
        out[0] = 0;
        return -1;
    }
    out[n] = 0;
    return n;
}

/* The reason an entry path may not be used, as the pack will store it: in UTF-16,
   then as the narrow text its records keep. NULL when safe. */
static const char *entry_unsafe(const wchar_t *path)
{
    const char *why = infpath_unsafe(path);
    if (why) return why;
    char narrow[JOB_PATH * 2];
    if (infpath_tonarrow(path, narrow, (int)sizeof narrow) < 0) return "characters without an exact ANSI form";
    return infpath_unsafe_narrow(narrow);
}

/* Creates the two events of slot k; logs "ERROR 2" or "ERROR 3" when it cannot.
   The slot starts vacant: its count says so, the event only wakes a waiting loader. */
static int slot_events(collection_t *col, int k)
{
    inf_job_t *job = &col->ring[k];
    job->dataready = CreateEventW(NULL, FALSE, FALSE, NULL);
    job->slotvacant = job->dataready ? CreateEventW(NULL, FALSE, FALSE, NULL) : NULL;
    job->ready = 0;
    job->vacant = 1;
    if (job->dataready && job->slotvacant) return 1;
    log_console(job->dataready ? "ERROR 3\n" : "ERROR 2\n");
    if (job->dataready) CloseHandle(job->dataready);
    job->dataready = NULL;
    return 0;
}

/* Starts the ring when the first job comes: slot 0 and the worker. Creating all the
   slots' events up front costs more than a small load (each is a call to the
   system), so a slot gets its events when the ring first reaches it. */
static int ring_start(collection_t *col)
{
    if (col->ring_worker) return 1;
    if (col->ring_broken || !col->ring) return 0;
    col->ring_broken = 1;
    if (col->ring_slots == 0) {
        if (!slot_events(col, 0)) return 0;
        col->ring_slots = 1;
    }
    col->ring_cap = RING_SLOTS;
    col->fill_pos = col->take_pos = 0;
    HANDLE thr = CreateThread(NULL, 0, thread_parseinfs, col, 0, NULL);
    if (!thr) {
        log_syserror(GetLastError(), L"CreateThread()");
        return 0;
    }
    col->ring_worker = thr;
    col->ring_broken = 0;
    return 1;
}

/* Moves the fill position on and hands the filled slot to the worker. The next
   slot gets its events before this one is handed over, so the worker never waits on
   a slot without them; when they cannot be made the ring stays at the slots it has. */
static void ring_handover(collection_t *col, inf_job_t *job)
{
    int next = col->fill_pos + 1;
    if (next == col->ring_slots && next < col->ring_cap) {
        if (slot_events(col, next))
            col->ring_slots = next + 1;
        else
            col->ring_cap = next;
    }
    col->fill_pos = next < col->ring_slots ? next : 0;
    if (InterlockedIncrement(&job->ready) <= 0) SetEvent(job->dataready);
}

/* Takes the next slot for the loader: waits until the worker gave it back. NULL
   when the ring cannot run (logged when it failed to start). */
static inf_job_t *ring_take(collection_t *col)
{
    if (!ring_start(col)) return NULL;
    inf_job_t *job = &col->ring[col->fill_pos];
    if (InterlockedDecrement(&job->vacant) < 0) WaitForSingleObject(job->slotvacant, INFINITE);
    return job;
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
    char *block = (char *)malloc(fo + (fl + nl) * sizeof(wchar_t));
    job->pack = pack;
    job->kind = kind;
    job->text = block;
    job->size = 0;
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

/* Wakes the loader waiting for the vacancy of a slot, if one does. */
static void ring_wake(inf_job_t **waited)
{
    if (*waited) SetEvent((*waited)->slotvacant);
    *waited = NULL;
}

DWORD WINAPI thread_parseinfs(LPVOID param)
{
    collection_t *col = (collection_t *)param;
    /* A loader that waits for a slot finds the ring full: it is woken after a batch
       of slots is free, not for each, so that it fills them without waiting. */
    inf_job_t *waited = NULL;
    int freed = 0;
    for (;;) {
        inf_job_t *job = &col->ring[col->take_pos];
        if (InterlockedDecrement(&job->ready) < 0) {
            ring_wake(&waited);
            WaitForSingleObject(job->dataready, INFINITE);
        }
        /* Read after the wait: the loader set it before the hand-over. */
        col->take_pos = col->take_pos + 1 < col->ring_slots ? col->take_pos + 1 : 0;
        int stop = job->pack == NULL;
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
        free(job->text);
        job->text = NULL;
        if (InterlockedIncrement(&job->vacant) <= 0) {
            waited = job;
            freed = 0;
        } else if (waited && ++freed >= RING_WAKE_BATCH) {
            ring_wake(&waited);
        }
        if (stop) {
            ring_wake(&waited);
            return 0;
        }
    }
}

int catalog_osattr(const char *data, int size, char *out, int cap)
{
    static const char pattern[11] = {'O', 0, 'S', 0, 'A', 0, 't', 0, 't', 0, 'r'};
    wchar_t best[CAT_VALUE];
    int bestlen = -1;
    for (int i = 0; i + 12 <= size; i++) {
        if (data[i] != 'O' || memcmp(data + i, pattern, sizeof pattern) != 0) continue;
        /* The value is the UTF-16 string 19 bytes on, to a zero character or the end. */
        wchar_t value[CAT_VALUE];
        int len = 0;
        for (int j = i + 19; j + 1 < size && len < CAT_VALUE - 1; j += 2) {
            wchar_t ch = (wchar_t)((unsigned char)data[j] | ((unsigned char)data[j + 1] << 8));
            if (!ch) break;
            value[len++] = ch;
        }
        if (len > bestlen) {
            wmemcpy(best, value, (size_t)len);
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

void driverpack_buildindex(driverpack_t *pack)
{
    int n = pack->hwid_heap.count;
    hash_destroy(&pack->indexes);
    hash_create(&pack->indexes, ID_INDEXES, n / 2 > 0 ? n / 2 : (n ? 1 : 0), HASH_FLAG_INLINEKEYS);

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
    for (int i = 0; i < n; i++) {
        const char *id = driverpack_str(pack, pack->hwids[i].id);
        uint32_t code = hash_keycode(id, (int)strlen(id));
        hash_add(&pack->indexes, &code, 4, i, HASH_MODE_ADDALWAYS);
    }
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
    const char *why = entry_unsafe(entry);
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

/* Reads a whole file into a new buffer (the caller frees it). NULL when it cannot be
   opened or read, or is larger than LOOSE_MAX. */
static char *file_readall(const wchar_t *path, int *size)
{
    FILE *f = _wfopen(path, L"rb");
    if (!f) return NULL;
    char *buf = NULL;
    long n = -1;
    if (fseek(f, 0, SEEK_END) == 0) n = ftell(f);
    if (n >= 0 && n <= LOOSE_MAX && fseek(f, 0, SEEK_SET) == 0) {
        buf = (char *)malloc((size_t)n + 1);
        if (buf && fread(buf, 1, (size_t)n, f) != (size_t)n) {
            free(buf);
            buf = NULL;
        } else if (!buf) {
            log_error("No mem %d\n", (int)n + 1);
        }
    }
    fclose(f);
    if (buf) *size = (int)n;
    return buf;
}

void collection_walkfolder(collection_t *col, const wchar_t *folder)
{
    wchar_t pattern[JOB_PATH], path[JOB_PATH], rel[JOB_PATH];
    wformat(pattern, JOB_PATH, L"%s\\*.*", folder);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    /* Loose files are filed by their folder below the driver-pack folder. */
    size_t skip = wcslen(col->driverpack_dir);
    const wchar_t *below = wcslen(folder) > skip ? folder + skip + 1 : L"";
    wformat(rel, JOB_PATH, L"%s\\", below);
    do {
        if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L"..")) continue;
        wformat(path, JOB_PATH, L"%s\\%s", folder, fd.cFileName);
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            collection_walkfolder(col, path);
        } else if (name_hasext(fd.cFileName, L".7z")) {
            driverpack_t *pack = collection_addpack(col, folder, fd.cFileName);
            if (!pack || (!(optflags & OPT_REINDEX) && driverpack_readindex(pack))) continue;
            if (index_total == 0) index_total = 1;
            index_progress.value1 = index_done;
            index_progress.value2 = index_total;
            /* A refused index whose header looked valid was not counted as pending. */
            index_progress.permille = index_done >= index_total ? 1000 : index_done * 1000 / index_total;
            wformat(index_progress.text, INDEX_PATH, L"%s\\%s", folder, fd.cFileName);
            index_progress.shown = 1;
            driverpack_read7z(pack);
            index_done++;
        } else if (!unpacked_index_loaded && (name_hasext(fd.cFileName, L".inf") || name_hasext(fd.cFileName, L".cat"))) {
            wchar_t relpath[JOB_PATH];
            if (*below)
                wformat(relpath, JOB_PATH, L"%s\\%s", below, fd.cFileName);
            else
                wformat(relpath, JOB_PATH, L"%s", fd.cFileName);
            const char *why = infpath_unsafe(relpath);
            if (why) {
                log_error("ERROR in collection_walkfolder(): '%ws' has %s; skipped\n", path, why);
                continue;
            }
            int size = 0;
            char *data = file_readall(path, &size);
            if (!data) continue;
            driverpack_t *pack0 = collection_pack(col, 0);
            if (name_hasext(fd.cFileName, L".inf")) {
                if (!driverpack_indexinf(pack0, rel, fd.cFileName, data, size)) pack0->failed = 1;
            } else {
                driverpack_readcat(pack0, rel, fd.cFileName, data, size);
            }
            free(data);
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

/* Closes the events of the first n slots and frees the ring. */
static void ring_free(collection_t *col, int n)
{
    for (int i = 0; i < n; i++) {
        inf_job_t *job = &col->ring[i];
        if (job->dataready) handle_close_checked(job->dataready, L"driverpack_genindex", L"dataready");
        if (job->slotvacant) handle_close_checked(job->slotvacant, L"driverpack_genindex", L"slotvacant");
        free(job->text);
    }
    free(col->ring);
    col->ring = NULL;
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

    if (optflags & OPT_KEEPUNPACKEDINDEX) unpacked_index_loaded = driverpack_readindex(pack0);
    index_total = collection_countpending(col, col->driverpack_dir);
    index_done = 0;
    index_blockpeak = 0;
    collection_walkfolder(col, col->driverpack_dir);
    collection_addindexonly(col);
    col->walked = 1;
    index_progress.shown = 0;
    index_emptynotice = collection_packcount(col) < 2 && !(optflags & OPT_PATHMODE);
    /* A loaded pack 0 has its index already. */
    if (!unpacked_index_loaded) driverpack_buildindex(pack0);
    timer_indexes = (long)GetTickCount() - timer_indexes;
    optflags &= ~OPT_REINDEX;

    if (col->ring_worker) {
        queue_other(col, NULL, JOB_STOP, L"", L"", "");
        WaitForSingleObject(col->ring_worker, INFINITE);
        handle_close_checked(col->ring_worker, L"driverpack_genindex", L"thr");
        col->ring_worker = NULL;
    }
    /* ring_slots stays: the slots this load used. */
    ring_free(col, col->ring_slots);
}
