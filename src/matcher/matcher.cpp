/* matcher.cpp: building a matcher, the scores and status bits of a candidate, the
   vendor marker, the device helpers and the accessors of a candidate's pack entry.

   Threads: matcher_build runs on the rescan worker once the loaders of the pass have
   ended, on the spare scan set; nothing else touches that state or those packs then,
   so the build reads them without the state's text lock. device_matchingidpos is also
   called by the device scan while another loader appends to the state, and locks. */
#include "matcher/matcher.h"

#include <limits.h>
#include <shlwapi.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "core/log.h"
#include "core/settings.h"
#include "core/strutil.h"
#include "index/decor.h"
#include "index/infindex.h"
#include "matcher/validity.h"
#include "state/sysinfo.h"

char vendor_marker[VENDOR_MARKER_SIZE];

#define ID_LOCAL 1024              /* bytes of an ID converted without an allocation */
#define MAKER_TEXT 4096            /* characters of the maker text searched for a vendor */
#define PROBLEM_DISABLED 22

/* Notebook vendors: the marker's name, then the words that name the vendor in a maker
   text. Searched in this order; the last row that matches wins. */
typedef struct vendor_t {
    const char *marker;
    const wchar_t *words[7];       /* NULL-terminated */
} vendor_t;

static const vendor_t vendor_table[] = {
    {"Acer", {L"acer", L"emachines", L"packard", L"bell", L"gateway", L"aspire", NULL}},
    {"Apple", {L"apple", NULL}},
    {"Asus", {L"asus", NULL}},
    {"OEM", {L"clevo", L"eurocom", L"sager", L"iru", L"viewsonic", L"viewbook", NULL}},
    {"Dell", {L"dell", L"alienware", L"arima", L"jetway", L"gericom", NULL}},
    {"Fujitsu", {L"fujitsu", L"sieme", NULL}},
    {"OEM", {L"ecs", L"elitegroup", L"roverbook", L"rover", L"shuttle", NULL}},
    {"HP", {L"hp", L"hewle", L"compaq", NULL}},
    {"OEM", {L"intel", L"wistron", NULL}},
    {"Lenovo", {L"lenovo", L"compal", L"ibm", NULL}},
    {"LG", {L"lg", NULL}},
    {"OEM", {L"mitac", L"mtc", L"depo", L"getac", NULL}},
    {"MSI", {L"msi", L"micro-star", NULL}},
    {"Panasonic", {L"panasonic", L"matsushita", NULL}},
    {"OEM", {L"quanta", L"prolink", L"nec", L"k-systems", L"benq", L"vizio", NULL}},
    {"OEM", {L"pegatron", L"medion", NULL}},
    {"Samsung", {L"samsung", NULL}},
    {"Gigabyte", {L"gigabyte", NULL}},
    {"Sony", {L"sony", L"vaio", NULL}},
    {"Toshiba", {L"toshiba", NULL}},
    {"OEM", {L"twinhead", L"durabook", NULL}},
};

/* Create and free. */

int matcher_create(matcher_t *matcher, state_t *state, collection_t *collection)
{
    memset(matcher, 0, sizeof *matcher);
    matcher->state = state;
    matcher->collection = collection;
    int ok = heap_create(&matcher->devresults_heap, ID_MATCHER, &matcher->devresults, 0,
                         (int)sizeof(devresult_t));
    ok &= heap_create(&matcher->candidates_heap, ID_MATCHER, &matcher->candidates, 0,
                      (int)sizeof(candidate_t));
    return ok;
}

void matcher_destroy(matcher_t *matcher)
{
    heap_destroy(&matcher->devresults_heap);
    heap_destroy(&matcher->candidates_heap);
    memset(matcher, 0, sizeof *matcher);
}

/* Multi-strings of the state's text, walked without reading past the text. */

typedef struct multisz_iter_t {
    const char *p;                 /* next string */
    const char *end;               /* end of the state's text */
} multisz_iter_t;

static void multisz_begin(multisz_iter_t *it, const state_t *state, int offset)
{
    it->p = it->end = NULL;
    if (!state->text || offset <= 0 || offset >= state->text_heap.used) return;
    it->p = state->text + offset;
    it->end = state->text + state->text_heap.used;
}

/* The next string and its length in characters; NULL at the list's empty string, at
   the end of the text, or for a string the text does not terminate. Strings may start
   at odd offsets, so they are measured through their bytes. */
static const wchar_t *multisz_next(multisz_iter_t *it, int *len)
{
    if (!it->p) return NULL;
    const char *s = it->p, *q = s;
    while (q + 1 < it->end && (q[0] || q[1])) q += 2;
    if (q + 1 >= it->end || q == s) {
        it->p = NULL;
        return NULL;
    }
    *len = (int)((q - s) / 2);
    it->p = q + 2;
    return (const wchar_t *)s;
}

int multisz_index(const state_t *state, int offset, const wchar_t *text)
{
    int want = (int)wcslen(text);
    multisz_iter_t it;
    multisz_begin(&it, state, offset);
    int len = 0;
    for (int i = 0;; i++) {
        const wchar_t *s = multisz_next(&it, &len);
        if (!s) return -1;
        if (len == want && _wcsnicmp(s, text, (size_t)len) == 0) return i;
    }
}

/* Scores. */

/* major * 10 + minor of the state's Windows, as the decorations count versions. */
static long long state_winversion(const state_t *state)
{
    return (long long)state->version.dwMajorVersion * 10 + state->version.dwMinorVersion;
}

int score_identifier(int k, int hardware, int pos)
{
    int base = hardware ? 0 : 0x2000;
    return pos == 0 ? base + k : base + 0x1000 + pos * 256 + k;
}

int decor_score(int index, const state_t *state)
{
    if (index < 0 || index >= DECOR_COUNT) return 1;
    const decor_t *d = &decor_table[index];
    if (d->minversion != 0 && d->minversion > state_winversion(state)) return 0;
    /* 1 x86 fits 32-bit Windows, 2 amd64 64-bit Windows, 3 ia64 never. */
    if (d->arch != DECOR_ARCH_ANY && d->arch != state->is64 + 1) return 0;
    return d->score;
}

int score_catalogbits(const candidate_t *cand)
{
    static const struct {
        int column, bit;
    } columns[] = {
        {INF_CATALOGFILE, 0x8},        {INF_CATALOGFILE_NT, 0x10},      {INF_CATALOGFILE_NTX86, 0x20},
        {INF_CATALOGFILE_NTIA64, 0x40}, {INF_CATALOGFILE_NTAMD64, 0x80},
    };
    int bits = 0;
    for (const auto &c : columns)
        if (candidate_infcolumn(cand, c.column)[0]) bits |= c.bit;
    return bits;
}

uint32_t score_combine(const state_t *state, int catalog_bits, int feature_score,
                       int identifier_score, int nt)
{
    uint32_t bits = (uint32_t)catalog_bits;
    int is_signed = state->is64 ? (bits & 0xD8) != 0 : (bits & 0x38) != 0;
    int modern = state->version.dwMajorVersion >= 6;
    uint32_t penalty = 0;
    if (!is_signed) {
        if (modern) penalty = nt ? 0x80000000u : 0xC0000000u;
        else penalty = nt ? 0x8000u : 0xC000u;
    }
    uint32_t score = penalty + (uint32_t)identifier_score;
    if (modern) score += (uint32_t)feature_score << 16;
    return score;
}

static uint32_t candidate_score(const candidate_t *cand, const state_t *state)
{
    int nt = strstr(candidate_foundsection(cand), ".nt") != NULL;
    return score_combine(state, score_catalogbits(cand), candidate_featurescore(cand),
                         cand->identifier_score, nt);
}

/* Status. */

/* The standard VGA driver stands in for a missing display driver. */
static int driver_isvga(const driver_t *driver, state_t *state)
{
    return _wcsicmp(state_wtext(state, driver->matching_id), L"PCI\\CC_0300") == 0;
}

/* A device that reports a problem and names its hardware. */
static int device_hasproblem(const device_t *device)
{
    return device->problem != 0 && device->hwids != 0;
}

int device_needsdriver(const device_t *device, const driver_t *driver, state_t *state)
{
    if (device->problem == PROBLEM_DISABLED) return 0;
    if (driver && driver_isvga(driver, state)) return 1;
    return device_hasproblem(device);
}

/* Sign of a against b by year, month and day. */
static int ymd_compare(const datever_t *a, const datever_t *b)
{
    if (a->year != b->year) return a->year > b->year ? 1 : -1;
    if (a->month != b->month) return a->month > b->month ? 1 : -1;
    if (a->day != b->day) return a->day > b->day ? 1 : -1;
    return 0;
}

int candidate_status(const candidate_t *cand, state_t *state)
{
    int invalid = cand->validity == VALIDITY_REJECTED ? CAND_INVALID : 0;
    const devresult_t *dr = cand->devresult;
    if (!dr || !dr->device) return invalid;
    const device_t *device = dr->device;
    const driver_t *driver = dr->driver;
    if (device->problem != PROBLEM_DISABLED) {
        if (!driver) return device_hasproblem(device) ? CAND_MISSING : CAND_BETTER | invalid;
        if (driver_isvga(driver, state) || device_hasproblem(device)) return CAND_MISSING;
    } else if (!driver) {
        return CAND_BETTER | invalid;
    }

    int status = 0;
    const datever_t *date = candidate_infdate(cand);
    int order = (optflags & OPT_FILTERSP) && date->year < 1000 ? 0 : ymd_compare(date, &driver->datever);
    status |= order > 0 ? CAND_NEWER : order == 0 ? CAND_CURRENT : CAND_OLDER;

    uint32_t installed = score_installed(driver, state);
    status |= cand->score < installed ? CAND_BETTER : cand->score == installed ? CAND_SAME : CAND_WORSE;
    return status | invalid;
}

int devresult_status(const device_t *device, const driver_t *driver, state_t *state)
{
    if (device_needsdriver(device, driver, state)) return DEVRES_MISSING;
    if (driver) {
        const wchar_t *provider = state_wtext(state, driver->provider);
        /* The system's own drivers, also under their Russian provider name. */
        if (!wcscmp(provider, L"Microsoft") ||
            !wcscmp(provider, L"\x041C\x0430\x0439\x043A\x0440\x043E\x0441\x043E\x0444\x0442"))
            return DEVRES_STANDARD;
        return driver->matching_id ? DEVRES_UNKNOWN : DEVRES_STANDARD;
    }
    /* Only a disabled device gets here with a problem. */
    return device_hasproblem(device) ? DEVRES_MISSING : DEVRES_STANDARD;
}

int device_matchingidpos(const device_t *device, state_t *state, int *hardware)
{
    state_lock(state);
    const driver_t *driver = state_devicedriver(state, device);
    const wchar_t *id = driver ? state_wtext(state, driver->matching_id) : L"";
    *hardware = 1;
    int pos = multisz_index(state, device->hwids, id);
    if (pos < 0 && device->compatids) {
        *hardware = 0;
        pos = multisz_index(state, device->compatids, id);
    }
    state_unlock(state);
    return pos;
}

/* Vendor marker. */

void vendor_marker_detect(state_t *state)
{
    vendor_marker[0] = 0;
    wchar_t maker[MAKER_TEXT];
    state_lock(state);
    wcsncpy(maker, state_makername(state), MAKER_TEXT - 1);
    state_unlock(state);
    maker[MAKER_TEXT - 1] = 0;
    if (!maker[0]) return;

    for (const vendor_t &row : vendor_table) {
        for (int w = 0; row.words[w]; w++) {
            if (!StrStrIW(maker, row.words[w])) continue;
            _snprintf(vendor_marker, VENDOR_MARKER_SIZE - 1, "%s_nb", row.marker);
            vendor_marker[VENDOR_MARKER_SIZE - 1] = 0;
            log_console("Matched marker: '%s'(%ws)\n", vendor_marker, row.words[w]);
        }
    }
    if (!vendor_marker[0]) strcpy(vendor_marker, "OEM_nb");
    log_console("Marker: '%s'\n", vendor_marker);
}

/* Build. */

/* One device ID as the packs store IDs: narrow, upper case. */
typedef struct idtext_t {
    char local[ID_LOCAL];
    char *text;                    /* local or malloc'd */
    int cap;
} idtext_t;

/* Converts the ID; NULL when it holds a character the code page lacks (no ANSI text of
   a pack can equal it, and a best-fit stand-in could equal another device's ID) or
   memory runs out (logged). */
static const char *idtext_set(idtext_t *t, const wchar_t *id, int len)
{
    BOOL defaulted = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, id, len, NULL, 0, NULL, &defaulted);
    if (n <= 0 || defaulted) return NULL;
    if (n >= t->cap) {
        char *bigger = (char *)malloc((size_t)n + 1);
        if (!bigger) {
            log_error("No mem %d\n", n + 1);
            return NULL;
        }
        if (t->text != t->local) free(t->text);
        t->text = bigger;
        t->cap = n + 1;
    }
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, id, len, t->text, n, NULL, NULL);
    t->text[n] = 0;
    mem_toupper(t->text, n);
    return t->text;
}

/* A pack may name one ID on any number of model lines, and ranking is quadratic in a
   device's candidates: a pack of a few kilobytes naming an ID that nearly every PC has
   on a million lines would stall every pass. Real devices collect at most a few
   hundred, so the rest of a device's candidates are dropped past this many. The whole
   build is bounded too, since the list holds two items of about 2 KiB for each
   candidate and a snapshot may name thousands of devices with that one ID; real
   machines stay far below. */
#define DEVICE_CANDIDATES_MAX 4096
#define MATCHER_CANDIDATES_MAX 65536

/* What one build reckons once and reuses. */
typedef struct buildscratch_t {
    idtext_t id;                   /* the ID being matched, narrow upper case */
    int **bestdecor;               /* per pack (collection order): per manufacturer line
                                      its highest decoration score, BESTDECOR_UNKNOWN
                                      until reckoned; NULL entries when memory ran out */
    int packs;                     /* entries of bestdecor; 0 when it is NULL */
    int full;                      /* 1 once MATCHER_CANDIDATES_MAX was reached */
} buildscratch_t;

#define BESTDECOR_UNKNOWN INT_MIN

/* The highest decoration score of the candidate's manufacturer line, reckoned once
   per line and build: a line lists the same sections for each of its models. */
static int scratch_bestdecoration(buildscratch_t *scratch, int p, const candidate_t *cand, const state_t *state)
{
    const desc_t *d = candidate_descrec(cand);
    if (!d || !candidate_manufrec(cand)) return -1;
    int lines = cand->pack->manufacturer_heap.count;
    if (p < scratch->packs && !scratch->bestdecor[p] && lines > 0) {
        int *cache = (int *)malloc((size_t)lines * sizeof *cache);
        if (cache) {
            for (int i = 0; i < lines; i++) cache[i] = BESTDECOR_UNKNOWN;
            scratch->bestdecor[p] = cache;
        } else {
            log_error("No mem %d\n", lines * (int)sizeof *cache);
        }
    }
    int *cache = p < scratch->packs ? scratch->bestdecor[p] : NULL;
    if (!cache) return manufacturer_bestdecoration(cand->pack, d->manufacturer, state);
    if (cache[d->manufacturer] == BESTDECOR_UNKNOWN)
        cache[d->manufacturer] = manufacturer_bestdecoration(cand->pack, d->manufacturer, state);
    return cache[d->manufacturer];
}

/* Fills a candidate bound to its pack entry (pack p of the collection); the steps
   depend on each other in this order. */
static void candidate_fill(candidate_t *cand, devresult_t *dr, int k, int hardware, state_t *state,
                           buildscratch_t *scratch, int p)
{
    cand->devresult = dr;
    cand->identifier_score = score_identifier(k, hardware, candidate_idpos(cand));
    char section[MODELS_NAME];
    cand->decoration_score = decor_score(decor_index(candidate_modelsection(cand, section, MODELS_NAME)), state);
    cand->marker_score = pathmarker_score(state, candidate_infpath(cand));
    cand->validity = candidate_validityfor(cand, state, cand->decoration_score,
                                           scratch_bestdecoration(scratch, p, cand, state));
    cand->score = candidate_score(cand, state);
    cand->status = candidate_status(cand, state);
}

/* Adds a candidate for every entry of every pack whose ID text equals id. Returns 0
   once the device holds DEVICE_CANDIDATES_MAX candidates or the build
   MATCHER_CANDIDATES_MAX (each logged once), or memory ran out. */
static int matcher_addid(matcher_t *matcher, devresult_t *dr, const char *id, int k, int hardware,
                         buildscratch_t *scratch)
{
    collection_t *col = matcher->collection;
    int packs = col ? collection_packcount(col) : 0;
    for (int p = 0; p < packs; p++) {
        driverpack_t *pack = collection_pack(col, p);
        if (!pack) continue;
        int cursor = 0;
        /* No pack yields an entry twice; the bound only guards a damaged index. */
        for (int hits = 0; hits < pack->hwid_heap.count; hits++) {
            int index = driverpack_findhwid(pack, id, &cursor);
            if (index < 0) break;
            if (scratch->full) return 0;
            if (dr->count >= DEVICE_CANDIDATES_MAX) {
                log_error("ERROR in matcher_build(): device '%ws' (%ws) has more than %d candidates; "
                          "the rest from '%ws\\%ws' on are dropped\n",
                          state_wtext(matcher->state, dr->device->desc),
                          state_wtext(matcher->state, dr->device->instanceid), DEVICE_CANDIDATES_MAX,
                          driverpack_folder(pack), driverpack_filename(pack));
                return 0;
            }
            if (matcher->candidates_heap.count >= MATCHER_CANDIDATES_MAX) {
                log_error("ERROR in matcher_build(): more than %d candidates; device '%ws' (%ws) and the "
                          "devices after it get none from '%ws\\%ws' on\n",
                          MATCHER_CANDIDATES_MAX, state_wtext(matcher->state, dr->device->desc),
                          state_wtext(matcher->state, dr->device->instanceid), driverpack_folder(pack),
                          driverpack_filename(pack));
                scratch->full = 1;
                return 0;
            }
            candidate_t *cand = (candidate_t *)heap_additem_addr(&matcher->candidates_heap);
            if (!cand) return 0;
            candidate_bind(cand, pack, index);
            candidate_fill(cand, dr, k, hardware, matcher->state, scratch, p);
            dr->count++;
        }
    }
    return 1;
}

/* Adds the candidates of every ID of one ID list of a device. Returns 0 when the
   device takes no more. */
static int matcher_addlist(matcher_t *matcher, devresult_t *dr, int offset, int hardware, buildscratch_t *scratch)
{
    multisz_iter_t it;
    multisz_begin(&it, matcher->state, offset);
    int len = 0;
    for (int k = 0;; k++) {
        const wchar_t *id = multisz_next(&it, &len);
        if (!id) break;
        /* Converted once, whatever the number of packs. */
        const char *narrow = idtext_set(&scratch->id, id, len);
        if (narrow && !matcher_addid(matcher, dr, narrow, k, hardware, scratch)) return 0;
    }
    return 1;
}

void matcher_build(matcher_t *matcher)
{
    timer_matcher = (long)GetTickCount();
    state_t *state = matcher->state;
    heap_truncate(&matcher->devresults_heap, 0);
    heap_truncate(&matcher->candidates_heap, 0);
    vendor_marker_detect(state);

    int devices = state_devicecount(state);
    /* Candidates keep the address of their device result: room for every device now,
       so that the array never moves while it is filled. */
    if (!heap_grow(&matcher->devresults_heap, devices * (int)sizeof(devresult_t))) {
        log_error("ERROR in matcher_build(): no room for %d devices\n", devices);
        return;
    }
    buildscratch_t scratch;
    scratch.id.text = scratch.id.local;
    scratch.id.cap = ID_LOCAL;
    scratch.packs = matcher->collection ? collection_packcount(matcher->collection) : 0;
    scratch.bestdecor = scratch.packs > 0 ? (int **)calloc((size_t)scratch.packs, sizeof(int *)) : NULL;
    if (!scratch.bestdecor) scratch.packs = 0;
    scratch.full = 0;
    for (int d = 0; d < devices; d++) {
        devresult_t *dr = (devresult_t *)heap_additem_addr(&matcher->devresults_heap);
        if (!dr) break;
        device_t *device = state_device(state, d);
        dr->device = device;
        dr->driver = state_devicedriver(state, device);
        dr->first = matcher->candidates_heap.count;
        if (matcher_addlist(matcher, dr, device->hwids, 1, &scratch))
            matcher_addlist(matcher, dr, device->compatids, 0, &scratch);
        if (dr->count == 0) {
            /* An uncounted zeroed record, so that first always indexes a record. */
            heap_additem_index(&matcher->candidates_heap);
            dr->status = devresult_status(device, dr->driver, state);
        }
    }
    if (scratch.id.text != scratch.id.local) free(scratch.id.text);
    for (int p = 0; p < scratch.packs; p++) free(scratch.bestdecor[p]);
    free(scratch.bestdecor);
}

/* Accessors. */

void candidate_bind(candidate_t *cand, driverpack_t *pack, int index)
{
    cand->pack = pack;
    cand->hwid_index = index;
}

const hwid_t *candidate_hwidrec(const candidate_t *cand)
{
    const driverpack_t *pack = cand->pack;
    if (!pack || cand->hwid_index < 0 || cand->hwid_index >= pack->hwid_heap.count) return NULL;
    return &pack->hwids[cand->hwid_index];
}

const desc_t *candidate_descrec(const candidate_t *cand)
{
    const hwid_t *h = candidate_hwidrec(cand);
    if (!h || h->desc < 0 || h->desc >= cand->pack->desc_heap.count) return NULL;
    return &cand->pack->descs[h->desc];
}

const manufacturer_t *candidate_manufrec(const candidate_t *cand)
{
    const desc_t *d = candidate_descrec(cand);
    if (!d || d->manufacturer < 0 || d->manufacturer >= cand->pack->manufacturer_heap.count) return NULL;
    return &cand->pack->manufacturers[d->manufacturer];
}

const inffile_t *candidate_infrec(const candidate_t *cand)
{
    const manufacturer_t *m = candidate_manufrec(cand);
    if (!m || m->inf < 0 || m->inf >= cand->pack->inffile_heap.count) return NULL;
    return &cand->pack->inffiles[m->inf];
}

const wchar_t *candidate_packdir(const candidate_t *cand)
{
    return cand->pack ? driverpack_folder(cand->pack) : L"";
}

const wchar_t *candidate_packname(const candidate_t *cand)
{
    return cand->pack ? driverpack_filename(cand->pack) : L"";
}

int candidate_isremote(const candidate_t *cand)
{
    return cand->pack && cand->pack->type == PACK_INDEXONLY;
}

const char *candidate_infpath(const candidate_t *cand)
{
    const inffile_t *inf = candidate_infrec(cand);
    return inf ? driverpack_str(cand->pack, inf->folder) : "";
}

const char *candidate_infname(const candidate_t *cand)
{
    const inffile_t *inf = candidate_infrec(cand);
    return inf ? driverpack_str(cand->pack, inf->name) : "";
}

const char *candidate_infcolumn(const candidate_t *cand, int i)
{
    const inffile_t *inf = candidate_infrec(cand);
    if (!inf || i < 0 || i >= INF_COLUMNS) return "";
    return driverpack_str(cand->pack, inf->fields[i]);
}

const char *candidate_infcatalog(const candidate_t *cand, int i)
{
    const inffile_t *inf = candidate_infrec(cand);
    if (!inf || i < 0 || i >= INF_COLUMNS) return "";
    return driverpack_str(cand->pack, inf->cats[i]);
}

const datever_t *candidate_infdate(const candidate_t *cand)
{
    static const datever_t none = {0, 0, 0, 0, 0, 0, 0};
    const inffile_t *inf = candidate_infrec(cand);
    return inf ? &inf->date : &none;
}

int candidate_infsize(const candidate_t *cand)
{
    const inffile_t *inf = candidate_infrec(cand);
    return inf ? inf->size : 0;
}

int candidate_infchecksum(const candidate_t *cand)
{
    const inffile_t *inf = candidate_infrec(cand);
    return inf ? inf->checksum : 0;
}

const char *candidate_manufname(const candidate_t *cand)
{
    const manufacturer_t *m = candidate_manufrec(cand);
    return m ? driverpack_str(cand->pack, m->name) : "";
}

char *candidate_modelsection(const candidate_t *cand, char *buf, int cap)
{
    const desc_t *d = candidate_descrec(cand);
    if (!d) {
        if (cap > 0) buf[0] = 0;
        return buf;
    }
    return driverpack_modelsection(cand->pack, buf, cap, d->decoration, d->manufacturer);
}

const char *candidate_desc(const candidate_t *cand)
{
    const desc_t *d = candidate_descrec(cand);
    return d ? driverpack_str(cand->pack, d->description) : "";
}

const char *candidate_installsection(const candidate_t *cand)
{
    const desc_t *d = candidate_descrec(cand);
    return d ? driverpack_str(cand->pack, d->installsection) : "";
}

const char *candidate_foundsection(const candidate_t *cand)
{
    const desc_t *d = candidate_descrec(cand);
    return d ? driverpack_str(cand->pack, d->foundsection) : "";
}

int candidate_featurescore(const candidate_t *cand)
{
    /* A pack may rate a whole folder: "feature_NN" overrides the INF's own score. */
    const char *marked = StrStrIA(candidate_infpath(cand), "feature_");
    if (marked) {
        long n = strtol(marked + 8, NULL, 10);
        return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : (int)n;
    }
    const desc_t *d = candidate_descrec(cand);
    return d ? d->featurescore : 0;
}

int candidate_idpos(const candidate_t *cand)
{
    const hwid_t *h = candidate_hwidrec(cand);
    return h ? h->position : 0;
}

const char *candidate_hwid(const candidate_t *cand)
{
    const hwid_t *h = candidate_hwidrec(cand);
    return h ? driverpack_str(cand->pack, h->id) : "";
}
