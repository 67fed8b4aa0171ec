/* indexfile.cpp: writing, reading and checking index files, and saving the indexes
   of a collection after a pass with the sweep of stale files. */
#include "index/indexfile.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "core/hash.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/sysutil.h"
#include "core/fileutil.h"
#include "core/lzma86.h"
#include "index/infpath.h"

#include <mutex>

static index_progress_t index_progress;
static std::mutex index_progress_lock;

void index_progress_set(int shown, int value1, int value2, int permille, const wchar_t *folder,
                        const wchar_t *name)
{
    std::lock_guard<std::mutex> hold(index_progress_lock);
    index_progress.shown = shown;
    index_progress.value1 = value1;
    index_progress.value2 = value2;
    index_progress.permille = permille;
    wformat(index_progress.text, INDEX_PATH, L"%ws\\%ws", folder, name);
}

void index_progress_hide(void)
{
    std::lock_guard<std::mutex> hold(index_progress_lock);
    index_progress.shown = 0;
}

void index_progress_get(index_progress_t *out)
{
    std::lock_guard<std::mutex> hold(index_progress_lock);
    *out = index_progress;
}

#define SAVE_THREADS 4          /* most packs compressed at once (each encoder takes ~60 MiB) */
/* Bytes of the six saved headers: five heaps and the hash table. */
#define TABLES_HEADERS (5 * HEAP_SAVED_HEADER + HASH_SAVED_HEADER)

void driverpack_indexpath(const driverpack_t *pack, const wchar_t *folder, const wchar_t *ext, wchar_t *out)
{
    wchar_t part[INDEX_PATH];
    const wchar_t *name = driverpack_filename(pack);
    size_t n = wcslen(name);
    n = n > 3 ? n - 3 : 0;
    if (n >= INDEX_PATH) n = INDEX_PATH - 1;
    wmemcpy(part, name, n);
    part[n] = 0;
    const wchar_t *packfolder = driverpack_folder(pack);
    size_t skip = pack->collection && pack->collection->driverpack_dir ? wcslen(pack->collection->driverpack_dir) : 0;
    size_t flen = wcslen(packfolder);
    const wchar_t *sub = flen > skip ? packfolder + skip : L"";
    if (flen)
        wformat(part + n, INDEX_PATH - (int)n, L"%s.%s", sub, ext);
    else
        wformat(part + n, INDEX_PATH - (int)n, L".%s", ext);
    for (wchar_t *p = part; *p; p++)
        if (*p == L' ' || *p == L'\\') *p = L'_';
    wformat(out, INDEX_PATH, L"%s\\%s", folder, part);
}

/* 1 when the HWID index is saved in its empty form: no buckets and no entries (a
   pack without IDs, or one that never built its index). */
static int index_savedempty(const driverpack_t *pack)
{
    return pack->hwid_heap.count == 0 || pack->indexes.bucket_count <= 0;
}

static int index_savedsize(const driverpack_t *pack)
{
    return index_savedempty(pack) ? 0 : pack->indexes.items_heap.count * (int)sizeof(hashslot_t);
}

char *driverpack_savetables(const driverpack_t *pack, int *size)
{
    int64_t total = (int64_t)TABLES_HEADERS + pack->inffile_heap.used + pack->manufacturer_heap.used +
                    pack->desc_heap.used + pack->hwid_heap.used + pack->text_heap.used + index_savedsize(pack);
    if (total > INDEX_MAX_UNPACKED) {
        log_error("ERROR in driverpack_savetables(): %d MiB of tables\n", (int)(total >> 20));
        return NULL;
    }
    char *buf = (char *)malloc((size_t)total);
    if (!buf) {
        log_error("No mem %d\n", (int)total);
        return NULL;
    }
    char *p = heap_serialize(&pack->inffile_heap, buf);
    p = heap_serialize(&pack->manufacturer_heap, p);
    p = heap_serialize(&pack->desc_heap, p);
    p = heap_serialize(&pack->hwid_heap, p);
    p = heap_serialize(&pack->text_heap, p);
    if (!index_savedempty(pack)) {
        p = hash_serialize(&pack->indexes, p);
    } else {
        memset(p, 0, HASH_SAVED_HEADER);
        p += HASH_SAVED_HEADER;
    }
    if (!p || p - buf != total) {
        log_error("ERROR in driverpack_savetables(): tables not serialised\n");
        free(buf);
        return NULL;
    }
    *size = (int)total;
    return buf;
}

int driverpack_saveindex(driverpack_t *pack)
{
    wchar_t path[INDEX_PATH];
    driverpack_indexpath(pack, pack->collection->index_dir, L"bin", path);
    if (!volume_writable(path)) {
        log_error("ERROR in driverpack_saveindex(): Write-protected,'%ws'\n", path);
        return 0;
    }
    int size = 0;
    char *tables = driverpack_savetables(pack, &size);
    if (!tables) return 0;
    const unsigned char *payload = (const unsigned char *)tables;
    size_t payload_size = (size_t)size;
    unsigned char *packed = NULL;
    if (pack->collection->flags & OPT_COMPRESSINDEX) {
        size_t cap = lzma86_packbound((size_t)size);
        packed = (unsigned char *)malloc(cap);
        /* Tables are no machine code: the x86 filter would only cost a second pass. */
        payload_size = packed ? lzma86_packplain(packed, cap, payload, (size_t)size) : 0;
        if (!packed) log_error("No mem %d\n", (int)cap);
        /* A failed encoding writes nothing: the old file, if any, stays. */
        if (!payload_size) {
            free(packed);
            free(tables);
            return 0;
        }
        payload = packed;
    }

    /* Written beside the file, then put in its place: a reader, or a run stopped
       half-way, never sees part of a file. */
    wchar_t temp[INDEX_PATH + 4];
    wformat(temp, INDEX_PATH + 4, L"%s.new", path);
    int ok = 0;
    FILE *f = _wfopen(temp, L"wb");
    if (f) {
        int32_t version = INDEX_VERSION;
        ok = fwrite(INDEX_MAGIC, 1, 3, f) == 3 && fwrite(&version, 1, 4, f) == 4 &&
             fwrite(payload, 1, payload_size, f) == payload_size;
        ok = (fclose(f) == 0) && ok;
        if (!ok) log_error("ERROR in driverpack_saveindex(): failed to write '%ws'\n", path);
        if (ok && !MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING)) {
            log_syserror(GetLastError(), L"MoveFileEx()");
            log_error("ERROR in driverpack_saveindex(): failed to replace '%ws'\n", path);
            ok = 0;
        }
        if (!ok) DeleteFileW(temp);
    } else {
        log_error("ERROR in driverpack_saveindex(): failed _wfopen(%ws)\n", path);
    }
    free(packed);
    free(tables);
    return ok;
}

/* 1 when the 7 bytes at head are this program's index header. */
static int index_header_ok(const char *head)
{
    int32_t version;
    memcpy(&version, head + 3, 4);
    return memcmp(head, INDEX_MAGIC, 3) == 0 && version == INDEX_VERSION;
}

int driverpack_indexvalid(const driverpack_t *pack)
{
    if (pack->collection->customdir) return 0;
    wchar_t path[INDEX_PATH];
    driverpack_indexpath(pack, pack->collection->index_dir, L"bin", path);
    FILE *f = _wfopen(path, L"rb");
    if (!f) return 0;
    char head[INDEX_HEADER];
    int ok = fread(head, 1, INDEX_HEADER, f) == INDEX_HEADER && index_header_ok(head);
    fclose(f);
    return ok;
}

/* The checks of a loaded pack. Every text offset must lie inside the text, whose
   last byte is a NUL, so every narrow string there ends inside it. */
typedef struct check_t {
    const driverpack_t *pack;
    int pack0;                  /* 1 for pack 0, whose loose files at the top have the folder "\" */
    const char *why;            /* the first fault found, NULL while none */
    int index;                  /* the record that has it */
} check_t;

static int check_fail(check_t *c, const char *why, int index)
{
    if (!c->why) {
        c->why = why;
        c->index = index;
    }
    return 0;
}

static int offset_ok(const driverpack_t *pack, int32_t off)
{
    return off >= 0 && off < pack->text_heap.used;
}

/* Length in bytes of the UTF-16 string at off, terminator included; -1 when it
   does not end inside the text. */
static int wstr_size(const driverpack_t *pack, int32_t off)
{
    for (int32_t i = off; i + 1 < pack->text_heap.used; i += 2)
        if (pack->text[i] == 0 && pack->text[i + 1] == 0) return i + 2 - off;
    return -1;
}

static int check_tables(check_t *c)
{
    const driverpack_t *p = c->pack;
    int ninf = p->inffile_heap.count, nman = p->manufacturer_heap.count;
    int ndesc = p->desc_heap.count, nhw = p->hwid_heap.count;
    if (p->text_heap.used < 4 || p->text[p->text_heap.used - 1] != 0) return check_fail(c, "text not terminated", 0);
    int folder = wstr_size(p, 0);
    if (folder < 0 || wstr_size(p, folder) < 0) return check_fail(c, "pack names not terminated", 0);

    for (int i = 0; i < ninf; i++) {
        const inffile_t *inf = &p->inffiles[i];
        int ok = offset_ok(p, inf->folder) && offset_ok(p, inf->name);
        for (int k = 0; k < INF_COLUMNS; k++) ok = ok && offset_ok(p, inf->fields[k]) && offset_ok(p, inf->cats[k]);
        if (!ok) return check_fail(c, "inf file with a text offset outside the text", i);
        /* Folder and name are later joined to the driver-pack folder to extract to. */
        const char *folder_text = driverpack_str(p, inf->folder);
        if (!(c->pack0 && !strcmp(folder_text, "\\")) && infpath_unsafe_narrow(folder_text))
            return check_fail(c, "inf file with an unsafe folder", i);
        if (infpath_unsafe_narrow(driverpack_str(p, inf->name))) return check_fail(c, "inf file with an unsafe name", i);
    }
    for (int i = 0; i < nman; i++) {
        const manufacturer_t *m = &p->manufacturers[i];
        if (m->inf < 0 || m->inf >= ninf) return check_fail(c, "manufacturer of no inf file", i);
        if (!offset_ok(p, m->name)) return check_fail(c, "manufacturer name outside the text", i);
        if (m->count < 0 || m->sections < 0 ||
            (int64_t)m->sections + 4 * (int64_t)m->count >= p->text_heap.used)
            return check_fail(c, "section array outside the text", i);
        for (int k = 0; k < m->count; k++) {
            int32_t off;
            memcpy(&off, p->text + m->sections + 4 * k, 4);
            if (!offset_ok(p, off)) return check_fail(c, "section name outside the text", i);
        }
    }
    for (int i = 0; i < ndesc; i++) {
        const desc_t *d = &p->descs[i];
        if (d->manufacturer < 0 || d->manufacturer >= nman) return check_fail(c, "model line of no manufacturer", i);
        if (d->decoration < 0 || d->decoration >= p->manufacturers[d->manufacturer].count)
            return check_fail(c, "model line of no models section", i);
        if (!offset_ok(p, d->description) || !offset_ok(p, d->installsection) || !offset_ok(p, d->foundsection))
            return check_fail(c, "model line with a text offset outside the text", i);
    }
    for (int i = 0; i < nhw; i++) {
        const hwid_t *h = &p->hwids[i];
        if (h->desc < 0 || h->desc >= ndesc) return check_fail(c, "hardware ID of no model line", i);
        if (!offset_ok(p, h->id)) return check_fail(c, "hardware ID outside the text", i);
        /* A negative rank would put the ID above every exact match. */
        if (h->position < 0) return check_fail(c, "hardware ID with a negative rank", i);
    }
    /* The chains were checked by hash_deserialize; each live entry must name an ID
       whose text has the entry's code, or lookups would find foreign drivers. */
    const hashtable_t *t = &p->indexes;
    for (int i = 0; i < t->items_heap.count; i++) {
        const hashslot_t *s = &t->items[i];
        if (i < t->bucket_count && s->next == 0) continue;
        if (s->keylen != 4 || s->value < 0 || s->value >= nhw) return check_fail(c, "index entry of no hardware ID", i);
        const char *id = p->text + p->hwids[s->value].id;
        if ((uint32_t)s->key != hash_keycode(id, (int)strlen(id))) return check_fail(c, "index entry with a wrong code", i);
    }
    return 1;
}

/* Empties a pack whose load was refused; its names are put back. */
static void pack_reset(driverpack_t *pack, const wchar_t *folder, const wchar_t *filename)
{
    heap_truncate(&pack->inffile_heap, 0);
    heap_truncate(&pack->manufacturer_heap, 0);
    heap_truncate(&pack->desc_heap, 0);
    heap_truncate(&pack->hwid_heap, 0);
    heap_truncate(&pack->text_heap, 0);
    hash_destroy(&pack->indexes);
    pack->folder = heap_putbytes(&pack->text_heap, folder, (int)(wcslen(folder) + 1) * 2);
    pack->filename = heap_putbytes(&pack->text_heap, filename, (int)(wcslen(filename) + 1) * 2);
    if (pack->folder != 0 || pack->filename < 0) pack->folder = pack->filename = 0;
    /* Indexed again, it names its archive as the walk found it. */
    if (pack->archive_size >= 0) driverpack_stamp(pack, pack->archive_size);
}

/* Points the pack at names appended to its text (kept 2-byte aligned). */
static void pack_renames(driverpack_t *pack, const wchar_t *folder, const wchar_t *filename)
{
    if (pack->text_heap.used & 1) heap_putbytes(&pack->text_heap, "", 1);
    int f = heap_putbytes(&pack->text_heap, folder, (int)(wcslen(folder) + 1) * 2);
    int n = heap_putbytes(&pack->text_heap, filename, (int)(wcslen(filename) + 1) * 2);
    if (f > 0 && n > 0) {
        pack->folder = f;
        pack->filename = n;
    }
}

/* Why a loaded index is another archive's, NULL when it is the pack's own (loaded
   names at the start of the text, the pack's current ones in folder and filename).
   The file name rule gives two packs one file ("DP_T_old.7z" and "old\DP_T.7z"
   both make DP_T_old.bin): the saved file name must be the pack's, and the saved
   folder must end in the pack's sub-folder below the driver-pack folder, so that a
   stick under another drive letter or folder still loads its indexes. */
static const char *index_foreign(const driverpack_t *pack, const wchar_t *folder, const wchar_t *filename)
{
    const wchar_t *savedname = driverpack_filename(pack), *savedfolder = driverpack_folder(pack);
    if (_wcsicmp(savedname, filename) != 0) return "another archive's name";
    size_t skip = pack->collection && pack->collection->driverpack_dir ? wcslen(pack->collection->driverpack_dir) : 0;
    size_t fl = wcslen(folder), sl = wcslen(savedfolder);
    const wchar_t *sub = fl > skip ? folder + skip : L"";
    size_t n = wcslen(sub);
    if (n > sl || _wcsicmp(savedfolder + sl - n, sub) != 0) return "another folder";
    int64_t saved = driverpack_stampedsize(pack);
    if (saved >= 0 && pack->archive_size >= 0 && saved != pack->archive_size) return "an archive of another size";
    return NULL;
}

/* 1 for a bare archive name: no folder, drive or quote, ending in ".7z". */
static int packname_bare(const wchar_t *name)
{
    size_t n = wcslen(name);
    return n > 3 && name_hasext(name, L".7z") && !wcspbrk(name, L"\\/:\"") && !wcsstr(name, L"..");
}

int driverpack_loadtables(driverpack_t *pack, const char *data, int size)
{
    wchar_t *folder = _wcsdup(driverpack_folder(pack));
    wchar_t *filename = _wcsdup(driverpack_filename(pack));
    if (!folder || !filename) {
        log_error("No mem %d\n", INDEX_PATH);
        free(folder);
        free(filename);
        return 0;
    }
    const char *end = data + size;
    const char *p = heap_deserialize(&pack->inffile_heap, data, end);
    if (p) p = heap_deserialize(&pack->manufacturer_heap, p, end);
    if (p) p = heap_deserialize(&pack->desc_heap, p, end);
    if (p) p = heap_deserialize(&pack->hwid_heap, p, end);
    if (p) p = heap_deserialize(&pack->text_heap, p, end);
    if (p) p = hash_deserialize(&pack->indexes, p, end);

    int pack0 = pack->collection && collection_pack(pack->collection, 0) == pack && !wcscmp(filename, PACK0_NAME);
    check_t c = {pack, pack0, NULL, 0};
    if (!p)
        check_fail(&c, "tables do not fit the data", 0);
    else if (p != end)
        check_fail(&c, "bytes after the tables", 0);
    else
        check_tables(&c);
    if (!c.why) {
        /* The saved names, until the pack takes its own below. */
        pack->folder = 0;
        pack->filename = wstr_size(pack, 0);
    }
    /* An index-only pack is known by its index alone: there is no archive to match. */
    const char *foreign = c.why || filename[0] == L'_' ? NULL : index_foreign(pack, folder, filename);
    int ok = c.why == NULL && foreign == NULL;
    if (c.why) {
        log_error("ERROR in driverpack_loadtables(): %ws\\%ws: %s (record %d); refused\n", folder, filename, c.why,
                  c.index);
        pack_reset(pack, folder, filename);
    } else if (foreign) {
        log_error("ERROR in driverpack_loadtables(): %ws\\%ws: the index is of %ws\\%ws, %s; refused\n", folder,
                  filename, driverpack_folder(pack), driverpack_filename(pack), foreign);
        pack_reset(pack, folder, filename);
    } else {
        /* A pack present as an archive keeps the place where it lies now, also when
           its index was made under another driver-pack folder. An index-only pack
           lies in the driver-pack folder and keeps the archive name saved in its
           downloaded index only when that is a bare name. */
        const wchar_t *newfolder = folder, *newname = filename;
        if (filename[0] == L'_') {
            if (pack->collection && pack->collection->driverpack_dir) newfolder = pack->collection->driverpack_dir;
            if (packname_bare(driverpack_filename(pack))) newname = driverpack_filename(pack);
        }
        if (wcscmp(driverpack_folder(pack), newfolder) || wcscmp(driverpack_filename(pack), newname)) {
            /* newname may point into the text that the renaming appends to. */
            wchar_t *name = _wcsdup(newname);
            if (name) pack_renames(pack, newfolder, name);
            else log_error("No mem %d\n", (int)(wcslen(newname) + 1) * 2);
            free(name);
        }
    }
    free(folder);
    free(filename);
    return ok;
}

int driverpack_readindex(driverpack_t *pack)
{
    wchar_t path[INDEX_PATH];
    driverpack_indexpath(pack, pack->collection->index_dir, L"bin", path);
    if (pack->collection->customdir) return 0;
    int size = 0;
    char *raw = file_readall(path, INDEX_MAX_UNPACKED + INDEX_HEADER, &size);
    if (!raw) return 0;
    if (size < INDEX_HEADER || !index_header_ok(raw)) {
        log_error("ERROR in driverpack_readindex(): '%ws' is not an index file of version %d\n", path, INDEX_VERSION);
        free(raw);
        return 0;
    }
    int ok = 0;
    const char *payload = raw + INDEX_HEADER;
    int rest = size - INDEX_HEADER;
    if (pack->collection->flags & OPT_COMPRESSINDEX) {
        size_t n = lzma86_unpacksize((const unsigned char *)payload, (size_t)rest, INDEX_MAX_UNPACKED);
        char *tables = n ? (char *)malloc(n) : NULL;
        if (!n || !tables || lzma86_unpack((unsigned char *)tables, n, (const unsigned char *)payload, (size_t)rest) != n)
            log_error("ERROR in driverpack_readindex(): '%ws' does not decode\n", path);
        else
            ok = driverpack_loadtables(pack, tables, (int)n);
        free(tables);
    } else {
        ok = driverpack_loadtables(pack, payload, rest);
    }
    if (ok) {
        const wchar_t *name = wcsrchr(path, L'\\');
        pack->type = (name ? name[1] : path[0]) == L'_' ? PACK_INDEXONLY : PACK_LOADED;
    } else if (rest >= 0) {
        log_error("ERROR in driverpack_readindex(): '%ws' refused\n", path);
    }
    free(raw);
    return ok;
}

/* 1 when the file at path begins with the index magic. */
static int file_isindex(const wchar_t *path)
{
    FILE *f = _wfopen(path, L"rb");
    if (!f) return 0;
    char head[3];
    int ok = fread(head, 1, 3, f) == 3 && memcmp(head, INDEX_MAGIC, 3) == 0;
    fclose(f);
    return ok;
}

/* Deletes the index files of the index folder that belong to no pack. */
static void sweep_indexes(collection_t *col)
{
    wchar_t pattern[INDEX_PATH], path[INDEX_PATH], packpath[INDEX_PATH];
    wformat(pattern, INDEX_PATH, L"%ws\\*.*", col->index_dir);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    int first = (col->flags & OPT_KEEPUNPACKEDINDEX) ? 0 : 1;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (fd.cFileName[0] == L'_') continue;
        wformat(path, INDEX_PATH, L"%s\\%s", col->index_dir, fd.cFileName);
        int keep = 0;
        for (int i = first; i < collection_packcount(col) && !keep; i++) {
            driverpack_indexpath(collection_pack(col, i), col->index_dir, L"bin", packpath);
            keep = _wcsicmp(path, packpath) == 0;
        }
        /* Only this program's index files: other files in the folder are the user's. */
        if (keep || !name_hasext(fd.cFileName, L".bin") || !file_isindex(path)) continue;
        log_stdout("Deleting %ws\n", path);
        DeleteFileW(path);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

/* The saves of one pass, shared by the threads that compress them. Each thread
   takes the next pack in array order under the lock and names it in the log there,
   so the log lists the packs in order and the progress of slot 9 only moves on. */
typedef struct saveset_t {
    driverpack_t **packs;       /* the packs to save, in array order */
    int *steps;                 /* the progress step of each (k, from 1) */
    int count;                  /* packs to save */
    int total;                  /* packs indexed in the pass, pack 0 included */
    int next;                   /* the next pack to take; under lock */
    unsigned flags;             /* the collection's option flags */
    CRITICAL_SECTION lock;      /* guards next, slot 9 and the order of the log lines */
} saveset_t;

/* Saves the packs of the set until none is left. */
static void saveset_run(saveset_t *set)
{
    for (;;) {
        EnterCriticalSection(&set->lock);
        int i = set->next < set->count ? set->next++ : -1;
        if (i >= 0 && (set->flags & OPT_COMPRESSINDEX)) {
            driverpack_t *pack = set->packs[i];
            int k = set->steps[i];
            log_console("Saving indexes for '%ws\\%ws'\n", driverpack_folder(pack), driverpack_filename(pack));
            index_progress_set(2, k - 1, set->total - 1, set->total ? k * 1000 / set->total : 0,
                               driverpack_folder(pack), driverpack_filename(pack));
        }
        LeaveCriticalSection(&set->lock);
        if (i < 0) return;
        driverpack_saveindex(set->packs[i]);
    }
}

/* A helper thread of saveset_saveall; returns 0. */
static DWORD WINAPI thread_saveindexes(LPVOID param)
{
    saveset_run((saveset_t *)param);
    return 0;
}

/* Saves the set on up to SAVE_THREADS threads, the caller's one of them: the
   compression of one pack is one thread's work, so packs go side by side. */
static void saveset_saveall(saveset_t *set)
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    int threads = set->count < SAVE_THREADS ? set->count : SAVE_THREADS;
    if (threads > (int)si.dwNumberOfProcessors) threads = (int)si.dwNumberOfProcessors;
    HANDLE helpers[SAVE_THREADS];
    int started = 0;
    for (int i = 1; i < threads; i++) {
        HANDLE h = CreateThread(NULL, 0, thread_saveindexes, set, 0, NULL);
        if (!h) {
            /* Fewer threads only make the save slower. */
            log_syserror(GetLastError(), L"CreateThread()");
            break;
        }
        helpers[started++] = h;
    }
    saveset_run(set);
    if (started) WaitForMultipleObjects((DWORD)started, helpers, TRUE, INFINITE);
    for (int i = 0; i < started; i++) handle_close_checked(helpers[i], L"collection_save", L"thr");
}

void collection_save(collection_t *col)
{
    long start = (long)GetTickCount();
    timer_indexsave = start;
    if (col->customdir) {
        timer_indexsave = (long)GetTickCount() - start;
        return;
    }
    int npacks = collection_packcount(col);
    saveset_t set;
    memset(&set, 0, sizeof set);
    set.flags = col->flags;
    for (int i = 0; i < npacks; i++)
        if (collection_pack(col, i)->type == PACK_INDEXED) set.total++;
    log_console("Saving indexes...");
    set.packs = (driverpack_t **)malloc((npacks ? npacks : 1) * sizeof(driverpack_t *));
    set.steps = (int *)malloc((npacks ? npacks : 1) * sizeof(int));
    if (!set.packs || !set.steps) {
        /* Unsaved packs are indexed again by the next run; nothing is lost. */
        log_error("No mem %d\n", (int)(npacks * (sizeof(driverpack_t *) + sizeof(int))));
        npacks = 0;
    }
    /* The index paths of the packs to save, lower case: packs whose paths differ
       only in blanks and underscores ("a b", "a_b") share one file name. */
    hashtable_t paths;
    (void)hash_create(&paths, ID_FILES, npacks ? npacks : 1, 0);
    int k = 1;
    for (int i = 0; i < npacks; i++) {
        driverpack_t *pack = collection_pack(col, i);
        if (i == 0 && !(col->flags & OPT_KEEPUNPACKEDINDEX)) {
            k++;
            continue;
        }
        if (pack->type != PACK_INDEXED) continue;
        if (pack->failed) {
            /* Saving it would hide the failure until "-reindex", or replace a
               downloaded index by an empty one. */
            log_error("ERROR in collection_save(): '%ws\\%ws' was not read whole; its index is not saved\n",
                      driverpack_folder(pack), driverpack_filename(pack));
            continue;
        }
        wchar_t path[INDEX_PATH];
        driverpack_indexpath(pack, col->index_dir, L"bin", path);
        int len = (int)wcslen(path), found = 0;
        CharLowerBuffW(path, (DWORD)len);
        int first = hash_lookup(&paths, path, len * (int)sizeof(wchar_t), &found);
        if (found && first >= 0 && first < npacks) {
            /* Two writers would interleave in one file, and each pack would find the
               other's index there: the first in array order keeps the name. */
            driverpack_t *owner = collection_pack(col, first);
            log_error("ERROR in collection_save(): '%ws\\%ws' has the index file name of '%ws\\%ws'; its index "
                      "is not saved\n",
                      driverpack_folder(pack), driverpack_filename(pack), driverpack_folder(owner),
                      driverpack_filename(owner));
            continue;
        }
        /* Not kept (no memory, logged): only the test for a shared name is lost. */
        (void)hash_add(&paths, path, len * (int)sizeof(wchar_t), i, HASH_MODE_ADDNEW);
        set.packs[set.count] = pack;
        set.steps[set.count++] = k;
        if (col->flags & OPT_COMPRESSINDEX) k++;
    }
    hash_destroy(&paths);
    if (set.count) {
        InitializeCriticalSection(&set.lock);
        saveset_saveall(&set);
        DeleteCriticalSection(&set.lock);
    }
    free(set.packs);
    free(set.steps);
    index_progress_hide();
    log_console("DONE\n");
    /* A load that ended early knows too few packs to tell which files are stale. */
    if (col->walked) {
        if (!volume_writable(col->index_dir))
            log_error("ERROR in collection_save(): Write-protected,'%ws'\n", col->index_dir);
        else
            sweep_indexes(col);
    }
    timer_indexsave = (long)GetTickCount() - start;
}
