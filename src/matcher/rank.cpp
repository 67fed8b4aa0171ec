/* rank.cpp: the rank order of each device's candidates, duplicate marking, the
   matcher's log table, the candidate block and the date and version comparisons. */
#include "matcher/rank.h"

#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "core/log.h"
#include "core/settings.h"
#include "core/strutil.h"
#include "index/infindex.h"

#define COLUMN_TEXT 8192           /* bytes of a composed column text, NUL included */

/* Sign of the difference, which may not fit an int. */
static int sign_of(long long a, long long b)
{
    return a > b ? 1 : a < b ? -1 : 0;
}

int date_compare(const datever_t *a, const datever_t *b)
{
    if ((optflags & OPT_FILTERSP) && b->year < 1000) return 0;
    if (a->year != b->year) return sign_of(a->year, b->year);
    if (a->month != b->month) return sign_of(a->month, b->month);
    return sign_of(a->day, b->day);
}

int version_compare(const datever_t *a, const datever_t *b)
{
    if ((optflags & OPT_FILTERSP) && b->v1 < 0) return 0;
    if (a->v1 != b->v1) return sign_of(a->v1, b->v1);
    if (a->v2 != b->v2) return sign_of(a->v2, b->v2);
    if (a->v3 != b->v3) return sign_of(a->v3, b->v3);
    return sign_of(a->v4, b->v4);
}

/* What the comparison reads of a candidate, gathered once per candidate. */
typedef struct rankkey_t {
    int32_t validity;
    uint32_t score;
    int32_t year, month, day;      /* of the INF */
    int32_t decoration;
    int32_t marker;
    int32_t status;                /* without CAND_DUP */
    int32_t checksum;              /* of the INF, for the duplicate test */
    int32_t index;                 /* position in build order */
} rankkey_t;

static void rankkey_make(const candidate_t *cand, rankkey_t *key, int index)
{
    const datever_t *date = candidate_infdate(cand);
    key->validity = cand->validity;
    key->score = cand->score;
    key->year = date->year;
    key->month = date->month;
    key->day = date->day;
    key->decoration = cand->decoration_score;
    key->marker = cand->marker_score;
    key->status = cand->status & ~CAND_DUP;
    key->checksum = candidate_infchecksum(cand);
    key->index = index;
}

/* The rules in their order; the first that differs decides. */
static int rankkey_compare(const rankkey_t *a, const rankkey_t *b, int filtersp)
{
    if (a->validity != b->validity) return sign_of(a->validity, b->validity);
    if (a->score != b->score) return a->score < b->score ? 1 : -1;
    if (!(filtersp && b->year < 1000)) {
        if (a->year != b->year) return sign_of(a->year, b->year);
        if (a->month != b->month) return sign_of(a->month, b->month);
        if (a->day != b->day) return sign_of(a->day, b->day);
    }
    if (a->decoration != b->decoration) return sign_of(a->decoration, b->decoration);
    if (a->marker != b->marker) return sign_of(a->marker, b->marker);
    return sign_of(a->status, b->status);
}

int candidate_compare(const candidate_t *a, const candidate_t *b)
{
    rankkey_t ka, kb;
    rankkey_make(a, &ka, 0);
    rankkey_make(b, &kb, 0);
    return rankkey_compare(&ka, &kb, (optflags & OPT_FILTERSP) != 0);
}

/* The models-section name of candidate i, kept in names (may be NULL) once made;
   else made into buf. */
static const char *rank_section(char **names, const candidate_t *cands, int i, char *buf)
{
    if (names && names[i]) return names[i];
    candidate_modelsection(&cands[i], buf, MODELS_NAME);
    if (names) names[i] = _strdup(buf);
    return names && names[i] ? names[i] : buf;
}

/* Marks each candidate that repeats an earlier one: the same INF content, ID text and
   models section. The checksum is compared first (from keys, in rank order, when
   given), the texts only when it agrees. */
static void rank_markdups(candidate_t *cands, const rankkey_t *keys, int n)
{
    /* Without the cache the names are made again for each comparison. */
    char **names = (char **)calloc((size_t)n, sizeof(char *));
    char bufi[MODELS_NAME], bufj[MODELS_NAME];
    for (int i = 0; i + 1 < n; i++) {
        int sum = keys ? keys[i].checksum : candidate_infchecksum(&cands[i]);
        for (int j = i + 1; j < n; j++) {
            if (cands[j].status & CAND_DUP) continue;  /* marking again changes nothing */
            if (sum != (keys ? keys[j].checksum : candidate_infchecksum(&cands[j]))) continue;
            if (strcmp(candidate_hwid(&cands[i]), candidate_hwid(&cands[j])) != 0) continue;
            if (strcmp(rank_section(names, cands, i, bufi), rank_section(names, cands, j, bufj)) == 0)
                cands[j].status |= CAND_DUP;
        }
    }
    if (names) {
        for (int i = 0; i < n; i++) free(names[i]);
        free(names);
    }
}

/* Selection by exchange: only a strictly better candidate replaces the best, and the
   exchange moves the record at i to where the best was. The comparison is not a
   strict weak ordering, so this order is part of the result. */
static void rank_select(rankkey_t *keys, int n, int filtersp)
{
    for (int i = 0; i + 1 < n; i++) {
        int best = i;
        for (int j = i + 1; j < n; j++)
            if (rankkey_compare(&keys[best], &keys[j], filtersp) < 0) best = j;
        if (best != i) {
            rankkey_t swap = keys[i];
            keys[i] = keys[best];
            keys[best] = swap;
        }
    }
}

/* Ranks the n candidates of one device in place. The selection runs on the gathered
   keys, which keeps a device with thousands of candidates quick; the records then
   follow the keys' order. */
static void rank_device(candidate_t *cands, int n, int filtersp)
{
    rankkey_t *keys = (rankkey_t *)malloc((size_t)n * sizeof *keys);
    candidate_t *sorted = (candidate_t *)malloc((size_t)n * sizeof *sorted);
    if (!keys || !sorted) {
        log_error("No mem %d\n", n * (int)(sizeof *keys + sizeof *sorted));
        free(keys);
        free(sorted);
        /* The same selection, one record exchange at a time. */
        for (int i = 0; i + 1 < n; i++) {
            int best = i;
            for (int j = i + 1; j < n; j++)
                if (candidate_compare(&cands[best], &cands[j]) < 0) best = j;
            if (best != i) {
                candidate_t swap = cands[i];
                cands[i] = cands[best];
                cands[best] = swap;
            }
        }
        rank_markdups(cands, NULL, n);
        return;
    }
    for (int i = 0; i < n; i++) rankkey_make(&cands[i], &keys[i], i);
    rank_select(keys, n, filtersp);
    for (int i = 0; i < n; i++) sorted[i] = cands[keys[i].index];
    memcpy(cands, sorted, (size_t)n * sizeof *cands);
    free(sorted);
    rank_markdups(cands, keys, n);
    free(keys);
}

void matcher_rank(matcher_t *matcher)
{
    int total = matcher->candidates_heap.count;
    int filtersp = (optflags & OPT_FILTERSP) != 0;
    for (int d = 0; d < matcher->devresults_heap.count; d++) {
        const devresult_t *dr = &matcher->devresults[d];
        int n = dr->count;
        if (n < 2 || dr->first < 0 || dr->first > total - n) continue;
        rank_device(matcher->candidates + dr->first, n, filtersp);
    }
    timer_matcher = (long)GetTickCount() - timer_matcher;
}

/* Printing. */

/* The composed texts of a candidate's table columns. */
typedef struct rowtext_t {
    char section[MODELS_NAME];     /* models-section name */
    char pack[COLUMN_TEXT];        /* "%ws\%ws" of the pack's folder and file name */
    char inf[COLUMN_TEXT];         /* "%s%s" of the INF's folder and name */
    char version[64];              /* "%d.%d.%d.%d" */
} rowtext_t;

static void rowtext_make(const candidate_t *cand, rowtext_t *t)
{
    candidate_modelsection(cand, t->section, MODELS_NAME);
    /* The pack's names are wide: converted as the log converts wide texts, so that
       the widths count the bytes the log will write. */
    wchar_t wide[COLUMN_TEXT];
    int wn = wformat(wide, COLUMN_TEXT, L"%s\\%s", candidate_packdir(cand), candidate_packname(cand));
    int n = wn ? WideCharToMultiByte(crt_codepage(), 0, wide, wn, t->pack, COLUMN_TEXT - 1, NULL, NULL) : 0;
    t->pack[n > 0 ? n : 0] = 0;
    _snprintf(t->inf, COLUMN_TEXT - 1, "%s%s", candidate_infpath(cand), candidate_infname(cand));
    t->inf[COLUMN_TEXT - 1] = 0;
    const datever_t *v = candidate_infdate(cand);
    _snprintf(t->version, sizeof t->version - 1, "%d.%d.%d.%d", v->v1, v->v2, v->v3, v->v4);
    t->version[sizeof t->version - 1] = 0;
}

static void width_raise(int *width, const char *text)
{
    int n = (int)strlen(text);
    if (n > *width) *width = n;
}

void candidate_colwidths(const candidate_t *cand, int widths[RANK_COLUMNS])
{
    rowtext_t *t = (rowtext_t *)malloc(sizeof *t);
    if (!t) {
        log_error("No mem %d\n", (int)sizeof *t);
        return;
    }
    rowtext_make(cand, t);
    width_raise(&widths[0], t->section);
    width_raise(&widths[1], t->pack);
    width_raise(&widths[2], t->inf);
    width_raise(&widths[3], candidate_manufname(cand));
    width_raise(&widths[4], t->version);
    width_raise(&widths[5], candidate_hwid(cand));
    width_raise(&widths[6], candidate_desc(cand));
    free(t);
}

void candidate_printrow(const candidate_t *cand, const int widths[RANK_COLUMNS])
{
    rowtext_t *t = (rowtext_t *)malloc(sizeof *t);
    if (!t) {
        log_error("No mem %d\n", (int)sizeof *t);
        return;
    }
    rowtext_make(cand, t);
    const datever_t *date = candidate_infdate(cand);
    /* Narrow texts only: the widths count bytes. */
    log_tofile("  %d | %08X | %2d.%02d.%4d | %3d | %d | %3X | %-*s | %-*s | %8X | %-*s | %-*s | %*s | %-*s | %-*s\n",
               cand->validity, cand->score, date->day, date->month, date->year, cand->decoration_score,
               cand->marker_score, cand->status, widths[0], t->section, widths[1], t->pack,
               candidate_infchecksum(cand), widths[2], t->inf, widths[3], candidate_manufname(cand),
               widths[4], t->version, widths[5], candidate_hwid(cand), widths[6], candidate_desc(cand));
    free(t);
}

void candidate_print(const candidate_t *cand)
{
    char section[MODELS_NAME];
    const datever_t *v = candidate_infdate(cand);
    log_tofile("  Pack:     %ws\\%ws\n", candidate_packdir(cand), candidate_packname(cand));
    log_tofile("  Name:     %s\n", candidate_desc(cand));
    log_tofile("  Provider: %s\n", candidate_manufname(cand));
    log_tofile("  Date:     %2d.%02d.%4d\n", v->day, v->month, v->year);
    log_tofile("  Version:  %d.%d.%d.%d\n", v->v1, v->v2, v->v3, v->v4);
    log_tofile("  HWID:     %s\n", candidate_hwid(cand));
    log_tofile("  inf:      %s%s,%s\n", candidate_infpath(cand), candidate_infname(cand),
               candidate_modelsection(cand, section, MODELS_NAME));
    log_tofile("  Score:    %08X\n", cand->score);
    log_tofile("\n");
}

void matcher_print(matcher_t *matcher)
{
    if (!(verbose & LOG_VERBOSE_MATCHER)) return;
    state_t *state = matcher->state;
    log_tofile("\n{matcher_print[devices=%d,hwids=%d]\n", matcher->devresults_heap.count,
               matcher->candidates_heap.count);
    int total = matcher->candidates_heap.count;
    for (int d = 0; d < matcher->devresults_heap.count; d++) {
        const devresult_t *dr = &matcher->devresults[d];
        device_dump(dr->device, state);
        log_tofile("DriverInfo\n");
        if (dr->driver) driver_dump(dr->driver, state);
        else log_tofile("##NoDriver\n");
        if (dr->count > 0 && dr->first >= 0 && dr->first <= total - dr->count) {
            int widths[RANK_COLUMNS] = {0};
            const candidate_t *cands = matcher->candidates + dr->first;
            for (int i = 0; i < dr->count; i++) candidate_colwidths(&cands[i], widths);
            for (int i = 0; i < dr->count; i++) candidate_printrow(&cands[i], widths);
        }
        log_tofile("\n");
    }
    log_tofile("}matcher_print\n\n");
}
