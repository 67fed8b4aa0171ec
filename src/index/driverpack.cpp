/* driverpack.cpp: collections and packs: create and free, access, the pack list of
   the log and the newest pack of a name. */
#include "index/driverpack.h"

#include <shlwapi.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "core/log.h"
#include "core/settings.h"

#define IDCODES_FIRST 256          /* first bytes of a pack's kept ID codes */

const char *const inf_column_names[INF_COLUMNS] = {
    "classguid", "class", "provider", "catalogfile", "catalogfile.nt", "catalogfile.ntx86",
    "catalogfile.ntia64", "catalogfile.ntamd64", "driverver", "driverpackagedisplayname",
    "driverpackagetype",
};

void collection_create(collection_t *col, const wchar_t *driverpack_dir, const wchar_t *index_dir,
                       const wchar_t *textindex_dir, unsigned flags, int customdir)
{
    memset(col, 0, sizeof *col);
    col->driverpack_dir = driverpack_dir;
    col->index_dir = index_dir;
    col->textindex_dir = textindex_dir;
    col->flags = flags;
    col->customdir = customdir;
    heap_create(&col->pack_heap, ID_DRIVERPACK, &col->packs, 0, (int)sizeof(driverpack_t *));
}

static void pack_free(void *record)
{
    driverpack_destroy((driverpack_t *)record);
}

void collection_clear(collection_t *col)
{
    heap_freeowned(&col->pack_heap, pack_free);
}

void collection_destroy(collection_t *col)
{
    collection_clear(col);
    heap_destroy(&col->pack_heap);
}

driverpack_t *collection_addpack(collection_t *col, const wchar_t *folder, const wchar_t *filename)
{
    driverpack_t *pack = (driverpack_t *)heap_addowned(&col->pack_heap, (int)sizeof(driverpack_t));
    if (!pack) return NULL;
    driverpack_create(pack, folder, filename, col);
    return pack;
}

int collection_packcount(const collection_t *col)
{
    return col->pack_heap.count;
}

driverpack_t *collection_pack(const collection_t *col, int i)
{
    return (driverpack_t *)heap_ownedat(&col->pack_heap, i);
}

int driverpack_create(driverpack_t *pack, const wchar_t *folder, const wchar_t *filename,
                      collection_t *col)
{
    memset(pack, 0, sizeof *pack);
    pack->collection = col;
    pack->type = PACK_INDEXED;
    pack->archive_size = -1;
    int ok = 1;
    ok &= heap_create(&pack->inffile_heap, ID_DRIVERPACK_inffile, &pack->inffiles, 0, (int)sizeof(inffile_t));
    ok &= heap_create(&pack->manufacturer_heap, ID_DRIVERPACK_manufacturer, &pack->manufacturers, 0,
                      (int)sizeof(manufacturer_t));
    ok &= heap_create(&pack->desc_heap, ID_DRIVERPACK_desc_list, &pack->descs, 0, (int)sizeof(desc_t));
    ok &= heap_create(&pack->hwid_heap, ID_DRIVERPACK_HWID_list, &pack->hwids, 0, (int)sizeof(hwid_t));
    ok &= heap_create(&pack->text_heap, ID_DRIVERPACK_text, &pack->text, 0, 1);
    /* Small at first: packs loaded from their index files never use it. */
    ok &= heap_create(&pack->idcode_heap, ID_DRIVERPACK_HWID_list, &pack->idcodes, IDCODES_FIRST, (int)sizeof(uint32_t));
    ok &= hash_create(&pack->strings, ID_STRINGS, 1024, HASH_FLAG_NOCASE);
    ok &= heap_create(&pack->strvalue_heap, ID_PARSE, &pack->strvalues, 0, 1);
    ok &= hash_create(&pack->sections, ID_SECTIONS, 16, HASH_FLAG_NOCASE);
    ok &= heap_create(&pack->section_heap, ID_PARSE, &pack->sectionrecs, 1024, 8);
    ok &= hash_create(&pack->scores, ID_SECTIONS, 16, 0);
    ok &= hash_create(&pack->modelsread, ID_SECTIONS, 16, 0);
    ok &= hash_create(&pack->cat_list, ID_CAT_LIST, 4096, HASH_FLAG_NOCASE);
    ok &= heap_create(&pack->textop_heap, ID_PARSE, &pack->textops, 0, (int)sizeof(textop_t));

    if (!folder) folder = L"";
    if (!filename) filename = L"";
    pack->folder = heap_putbytes(&pack->text_heap, folder, (int)(wcslen(folder) + 1) * 2);
    pack->filename = heap_putbytes(&pack->text_heap, filename, (int)(wcslen(filename) + 1) * 2);
    if (pack->folder != 0 || pack->filename < 0) {
        /* Without its names the pack is unusable; keep the offsets harmless. */
        heap_truncate(&pack->text_heap, 0);
        pack->folder = pack->filename = 0;
        ok = 0;
    }
    return ok;
}

void driverpack_destroy(driverpack_t *pack)
{
    heap_destroy(&pack->inffile_heap);
    heap_destroy(&pack->manufacturer_heap);
    heap_destroy(&pack->desc_heap);
    heap_destroy(&pack->hwid_heap);
    heap_destroy(&pack->text_heap);
    heap_destroy(&pack->idcode_heap);
    hash_destroy(&pack->strings);
    heap_destroy(&pack->strvalue_heap);
    hash_destroy(&pack->sections);
    heap_destroy(&pack->section_heap);
    hash_destroy(&pack->scores);
    hash_destroy(&pack->modelsread);
    hash_destroy(&pack->cat_list);
    hash_destroy(&pack->indexes);
    heap_destroy(&pack->textop_heap);
    memset(pack, 0, sizeof *pack);
}

/* Bytes of the UTF-16 string at off, its NUL included; -1 when it does not end
   inside the text. */
static int pack_wstrsize(const driverpack_t *pack, int32_t off)
{
    for (int32_t i = off; i >= 0 && i + 1 < pack->text_heap.used; i += 2)
        if (pack->text[i] == 0 && pack->text[i + 1] == 0) return i + 2 - off;
    return -1;
}

/* The archive size follows the names as a narrow string that no INF text can begin
   with; readers that know nothing of it never refer to it. */
#define PACK_STAMP "\001size:"

int driverpack_stamp(driverpack_t *pack, int64_t archive_size)
{
    int f = pack->text ? pack_wstrsize(pack, 0) : -1;
    int n = f > 0 ? pack_wstrsize(pack, f) : -1;
    if (n < 0 || f + n != pack->text_heap.used || archive_size < 0) return 0;
    char stamp[32];
    int len = _snprintf(stamp, sizeof stamp - 1, PACK_STAMP "%I64d", (long long)archive_size);
    if (len <= 0 || heap_putbytesz(&pack->text_heap, stamp, len) < 0) return 0;
    pack->archive_size = archive_size;
    return 1;
}

int64_t driverpack_stampedsize(const driverpack_t *pack)
{
    int f = pack->text ? pack_wstrsize(pack, 0) : -1;
    int n = f > 0 ? pack_wstrsize(pack, f) : -1;
    size_t mark = sizeof PACK_STAMP - 1;
    if (n < 0) return -1;
    const char *p = pack->text + f + n;
    const char *end = pack->text + pack->text_heap.used;
    if ((size_t)(end - p) <= mark || memcmp(p, PACK_STAMP, mark) != 0) return -1;
    int64_t size = 0;
    int digits = 0;
    for (p += mark; p < end && *p >= '0' && *p <= '9' && digits < 18; p++, digits++) size = size * 10 + (*p - '0');
    return digits > 0 && p < end && *p == 0 ? size : -1;
}

/* A wide string at a text offset, "" when it does not lie inside the text. */
static const wchar_t *pack_wstr(const driverpack_t *pack, int32_t offset)
{
    if (!pack->text || offset < 0 || offset + 2 > pack->text_heap.used) return L"";
    return (const wchar_t *)(pack->text + offset);
}

const wchar_t *driverpack_folder(const driverpack_t *pack)
{
    return pack_wstr(pack, pack->folder);
}

const wchar_t *driverpack_filename(const driverpack_t *pack)
{
    return pack_wstr(pack, pack->filename);
}

const char *driverpack_str(const driverpack_t *pack, int32_t offset)
{
    if (!pack->text || offset <= 0 || offset >= pack->text_heap.used) return "";
    return pack->text + offset;
}

char *driverpack_modelsection(const driverpack_t *pack, char *buf, int cap, int s, int m)
{
    if (cap <= 0) return buf;
    buf[0] = 0;
    if (m < 0 || m >= pack->manufacturer_heap.count) return buf;
    const manufacturer_t *mf = &pack->manufacturers[m];
    if (s < 0 || s >= mf->count) return buf;
    const int32_t *arr = (const int32_t *)(pack->text + mf->sections);
    const char *base = driverpack_str(pack, arr[0]);
    if (s == 0)
        _snprintf(buf, (size_t)cap - 1, "%s", base);
    else
        _snprintf(buf, (size_t)cap - 1, "%s.%s", base, driverpack_str(pack, arr[s]));
    buf[cap - 1] = 0;
    return buf;
}

int driverpack_findhwid(const driverpack_t *pack, const char *id, int *cursor)
{
    if (*cursor < 0) return -1;
    /* The table's key is the code of the ID text; the caller's int is the hash
       cursor's place, the key being made again on every call. */
    uint32_t code = hash_keycode(id, (int)strlen(id));
    hashcursor_t cur = {*cursor, 4, (const char *)&code, 0};
    int found = *cursor == 0 ? hash_find(&pack->indexes, &code, 4, &cur) : hash_findnext(&pack->indexes, &cur);
    for (; found; found = hash_findnext(&pack->indexes, &cur)) {
        if (cur.value >= 0 && cur.value < pack->hwid_heap.count &&
            strcmp(driverpack_str(pack, pack->hwids[cur.value].id), id) == 0) {
            *cursor = cur.next > 0 ? cur.next : -1;
            return cur.value;
        }
    }
    *cursor = -1;
    return -1;
}

void collection_report(const collection_t *col)
{
    if (!(verbose & LOG_VERBOSE_DRP)) return;
    log_tofile("Driverpacks\n");
    int sum = 0;
    for (int i = 0; i < collection_packcount(col); i++) {
        const driverpack_t *pack = collection_pack(col, i);
        log_tofile("  %6d  %ws\\%ws\n", pack->hwid_heap.count, driverpack_folder(pack), driverpack_filename(pack));
        sum += pack->hwid_heap.count;
    }
    log_tofile("  Sum: %d\n\n", sum);
}

/* The number after the first "_" that a digit follows; -1 when there is none. */
static long pack_version(const wchar_t *name)
{
    for (const wchar_t *p = wcschr(name, L'_'); p; p = wcschr(p + 1, L'_')) {
        if (p[1] >= L'0' && p[1] <= L'9') return wcstol(p + 1, NULL, 10);
    }
    return -1;
}

const wchar_t *collection_findnewest(const collection_t *col, const wchar_t *part)
{
    const wchar_t *best = NULL;
    long best_version = 0;
    for (int i = 0; i < collection_packcount(col); i++) {
        const driverpack_t *pack = collection_pack(col, i);
        if (pack->type == PACK_INDEXONLY) continue;
        const wchar_t *name = driverpack_filename(pack);
        if (!StrStrIW(name, part)) continue;
        long v = pack_version(name);
        if (v > best_version) {
            best_version = v;
            best = name;
        }
    }
    return best;
}

int driverpack_putstring(driverpack_t *pack, const char *key, int klen, const char *value, int vlen)
{
    /* The value may be another key's, inside the heap: the put finds it there. A
       key stored before keeps its value; the copy is scratch that the next INF file
       drops with the rest. */
    int off = heap_putbytesz(&pack->strvalue_heap, value, vlen);
    return off >= 0 && hash_add(&pack->strings, key, klen, off, HASH_MODE_ADDNEW);
}

const char *driverpack_getstring(const driverpack_t *pack, const char *key, int klen)
{
    int found = 0;
    int off = hash_lookup(&pack->strings, key, klen, &found);
    return found && off >= 0 && off < pack->strvalue_heap.used ? pack->strvalues + off : NULL;
}
