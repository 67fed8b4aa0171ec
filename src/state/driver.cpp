/* driver.cpp: the installed drivers' scores from their INF files and catalogs.

   Threads: runs on loader thread 0 inside the device scan, while loader thread 2 may
   append to the same state's text. Every text of the state is copied out under the
   text lock before it is used, and the catalog attribute is appended under it; INF
   and catalog files are read without the lock. The lookup's pack and cache belong to
   this thread alone. */
#include "state/driver.h"

#include <shlwapi.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "core/fileutil.h"
#include "core/log.h"
#include "index/collectionload.h"
#include "index/infindex.h"
#include "index/parse.h"
#include "matcher/matcher.h"

/* Where the system keeps the catalogs of installed INF files, below the Windows folder. */
#define CATROOT L"system32\\CatRoot\\{F750E6C3-38EE-11D1-85E5-00C04FC295EE}\\"

/* A malloc'd copy of the wide text at a state offset, taken under the text lock;
   NULL when out of memory (logged). */
static wchar_t *text_copy(state_t *state, int offset)
{
    state_lock(state);
    const wchar_t *text = state_wtext(state, offset);
    size_t n = wcslen(text);
    wchar_t *copy = (wchar_t *)malloc((n + 1) * sizeof(wchar_t));
    if (copy) wmemcpy(copy, text, n + 1);
    state_unlock(state);
    if (!copy) log_error("No mem %d\n", (int)((n + 1) * sizeof(wchar_t)));
    return copy;
}

/* A malloc'd narrow copy of wide text in the ANSI code page; NULL when out of memory
   (logged). */
static char *narrow_copy(const wchar_t *text)
{
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, NULL, 0, NULL, NULL);
    if (n <= 0) n = 1;
    char *out = (char *)malloc((size_t)n);
    if (!out) {
        log_error("No mem %d\n", n);
        return NULL;
    }
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, out, n, NULL, NULL) <= 0) out[0] = 0;
    return out;
}

int driver_infnameok(const wchar_t *name)
{
    if (!name || !name[0]) return 0;
    if (wcspbrk(name, L"\\/:\"")) return 0;
    return wcsstr(name, L"..") == NULL;
}

int driverlookup_create(driverlookup_t *lookup, state_t *state, int failsafe)
{
    memset(lookup, 0, sizeof *lookup);
    lookup->failsafe = failsafe;
    state_lock(state);
    wcsncpy(lookup->inf_dir, state_wtext(state, state->inf_dir), DRIVER_PATH - 1);
    state_unlock(state);
    lookup->inf_dir[DRIVER_PATH - 1] = 0;
    collection_create(&lookup->collection, lookup->inf_dir, L"", L"", 0, 0);
    lookup->pack = collection_addpack(&lookup->collection, L"", L"windir.7z");
    int ok = hash_create(&lookup->cache, ID_INF_LIST, INFCACHE_BUCKETS, HASH_FLAG_OWNVALUES);
    if (!lookup->pack) log_error("ERROR in driverlookup_create(): no pack for the installed INF files\n");
    return ok && lookup->pack != NULL;
}

void driverlookup_destroy(driverlookup_t *lookup)
{
    collection_destroy(&lookup->collection);
    hash_destroy(&lookup->cache);
    memset(lookup, 0, sizeof *lookup);
}

int driver_readcat(state_t *state, driver_t *driver)
{
    wchar_t *dir = text_copy(state, state->inf_dir);
    wchar_t *name = text_copy(state, driver->inf_name);
    int result = 0;
    if (dir && name && driver_infnameok(name)) {
        /* "...\inf\" less "inf\" is the Windows folder. */
        size_t len = wcslen(dir);
        dir[len >= 4 ? len - 4 : 0] = 0;
        wchar_t path[DRIVER_PATH];
        int n = wformat(path, DRIVER_PATH, L"%s" CATROOT L"%s", dir, name);
        /* A cut path would name another file. */
        if (n >= 3 && n < DRIVER_PATH - 1) {
            wcscpy(path + n - 3, L"cat");
            int size = 0;
            char *data = file_readall(path, DRIVER_FILE_MAX, &size);
            if (data) {
                char value[CAT_VALUE];
                if (catalog_osattr(data, size, value, (int)sizeof value) >= 0) result = state_putstr(state, value);
                free(data);
            }
        }
    }
    free(dir);
    free(name);
    return result;
}

/* The texts of one installed driver that its scoring reads, copied. */
typedef struct drivertexts_t {
    wchar_t *name;                /* "InfPath" */
    char *section;                /* "InfSection" and "InfSectionExt", narrow */
    char *matching;               /* "MatchingDeviceId", narrow */
    char *key;                    /* cache key: inf folder, INF name and matching ID */
} drivertexts_t;

static int texts_read(drivertexts_t *t, driverlookup_t *lookup, state_t *state, const driver_t *drv)
{
    memset(t, 0, sizeof *t);
    t->name = text_copy(state, drv->inf_name);
    wchar_t *section = text_copy(state, drv->inf_section);
    wchar_t *ext = text_copy(state, drv->inf_sectionext);
    wchar_t *matching = text_copy(state, drv->matching_id);
    int ok = t->name && section && ext && matching;
    if (ok) {
        size_t ns = wcslen(section), ne = wcslen(ext);
        wchar_t *joined = (wchar_t *)malloc((ns + ne + 1) * sizeof(wchar_t));
        if (joined) {
            wmemcpy(joined, section, ns);
            wmemcpy(joined + ns, ext, ne + 1);
            t->section = narrow_copy(joined);
            free(joined);
        }
        t->matching = narrow_copy(matching);
        char *dir = narrow_copy(lookup->inf_dir);
        char *name = narrow_copy(t->name);
        if (dir && name && t->matching) {
            size_t a = strlen(dir), b = strlen(name), c = strlen(t->matching);
            t->key = (char *)malloc(a + b + c + 1);
            if (t->key) {
                memcpy(t->key, dir, a);
                memcpy(t->key + a, name, b);
                memcpy(t->key + a + b, t->matching, c + 1);
            }
        }
        free(dir);
        free(name);
        ok = t->section && t->matching && t->key;
    }
    free(section);
    free(ext);
    free(matching);
    return ok;
}

static void texts_free(drivertexts_t *t)
{
    free(t->name);
    free(t->section);
    free(t->matching);
    free(t->key);
    memset(t, 0, sizeof *t);
}

/* Parses the installed INF into the lookup's pack and takes the values of the model
   lines of this INF that carry the matching ID for the install section. Returns the
   smallest position found, -1 when none (logged); *opened is 0 when the file could
   not be read. */
static int inf_parse(driverlookup_t *lookup, driver_t *drv, const drivertexts_t *t, const wchar_t *path,
                     int *opened)
{
    int size = 0;
    char *text = file_readall(path, DRIVER_FILE_MAX, &size);
    *opened = text != NULL;
    if (!text) {
        log_error("ERROR: Not found '%ws'\n", path);
        return -1;
    }
    driverpack_t *pack = lookup->pack;
    int first = pack->hwid_heap.count;
    int parsed = size > 0 ? driverpack_indexinf(pack, lookup->inf_dir, t->name, text, size) : 1;
    free(text);
    lookup->parses++;
    if (!parsed) {
        /* Its records may stop anywhere: a driver scored from part of its INF would
           compare wrongly with the candidates. */
        log_error("ERROR in driver_score(): '%ws' not parsed whole, left unscored\n", path);
        return -1;
    }
    /* Only this INF's lines: the pack also holds every INF parsed before in this scan,
       whose lines may carry the same ID and section name for another driver. */
    int pos = -1;
    for (int i = first; i < pack->hwid_heap.count; i++) {
        candidate_t view;
        memset(&view, 0, sizeof view);
        candidate_bind(&view, pack, i);
        if (_stricmp(candidate_hwid(&view), t->matching) != 0) continue;
        if (!StrStrIA(t->section, candidate_installsection(&view))) continue;
        drv->feature_score = candidate_featurescore(&view);
        drv->catalog_bits = score_catalogbits(&view);
        int at = candidate_idpos(&view);
        if (pos < 0 || at < pos) pos = at;
    }
    if (pos < 0) log_error("ERROR: not found '%s'\n", t->section);
    return pos;
}

/* The position of the matching ID on the INF's model line, from the cache or a parse. */
static int driver_position(driverlookup_t *lookup, state_t *state, driver_t *drv, const drivertexts_t *t)
{
    if (lookup->failsafe) return 0;
    int keylen = (int)strlen(t->key);
    int found = 0;
    const infcache_t *hit = (const infcache_t *)(intptr_t)hash_lookup(&lookup->cache, t->key, keylen, &found);
    if (found && hit) {
        drv->catalog_bits = hit->catalog_bits;
        drv->feature_score = hit->feature_score;
        drv->cat_attr = hit->cat_attr;
        return hit->position;
    }
    if (!driver_infnameok(t->name)) {
        log_error("ERROR in driver_score(): refused INF name '%ws'\n", t->name);
        return -1;
    }
    if (!lookup->pack) return -1;
    wchar_t path[DRIVER_PATH];
    if (wformat(path, DRIVER_PATH, L"%s%s", lookup->inf_dir, t->name) >= DRIVER_PATH - 1) {
        log_error("ERROR in driver_score(): path too long for '%ws'\n", t->name);
        return -1;
    }
    int opened = 0;
    int pos = inf_parse(lookup, drv, t, path, &opened);
    /* An INF that could not be read gets no entry: the next device tries it again. */
    if (!opened) return pos;
    drv->cat_attr = driver_readcat(state, drv);
    infcache_t *entry = (infcache_t *)malloc(sizeof *entry);
    if (!entry) {
        log_error("No mem %d\n", (int)sizeof *entry);
        return pos;
    }
    entry->catalog_bits = drv->catalog_bits;
    entry->feature_score = drv->feature_score;
    entry->position = pos;
    entry->cat_attr = drv->cat_attr;
    hash_add(&lookup->cache, t->key, keylen, (int)(intptr_t)entry, HASH_MODE_ADDNEW);
    return pos;
}

void driver_score(driverlookup_t *lookup, state_t *state, int device_index)
{
    device_t *dev = state_device(state, device_index);
    driver_t *drv = dev ? state_devicedriver(state, dev) : NULL;
    if (!drv) return;
    int hardware = 1;
    int k = device_matchingidpos(dev, state, &hardware);
    int pos = -1;
    drivertexts_t t;
    if (texts_read(&t, lookup, state, drv) && t.name[0]) pos = driver_position(lookup, state, drv, &t);
    drv->identifier_score = score_identifier(k, hardware, pos);
    texts_free(&t);

    /* The registry's texts as the INF parser reads dates and versions. */
    wchar_t *date = text_copy(state, drv->date_text);
    wchar_t *version = text_copy(state, drv->version_text);
    char *ndate = date ? narrow_copy(date) : NULL;
    char *nversion = version ? narrow_copy(version) : NULL;
    if (ndate) parse_datefield(ndate, ndate + strlen(ndate), &drv->datever);
    if (nversion) parse_versionfield(nversion, nversion + strlen(nversion), &drv->datever);
    free(date);
    free(version);
    free(ndate);
    free(nversion);
}
