/* validity.cpp: the path-marker table and score, the validity rules of a candidate
   and the catalog column that confirms it for the running Windows. */
#include "matcher/validity.h"

#include <shlwapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/settings.h"
#include "core/strutil.h"
#include "index/decor.h"
#include "index/infindex.h"
#include "state/sysinfo.h"

#define FOLDER_LOCAL 1024          /* bytes of a folder lower-cased without an allocation */

const pathmarker_t pathmarker_table[PATHMARKER_COUNT] = {
    {"5x86", 5, 1, 0},     {"6x86", 6, 0, 0},     {"7x86", 6, 1, 0},    {"8x86", 6, 2, 0},
    {"81x86", 6, 3, 0},    {"9x86", 6, 4, 0},     {"10x86", 10, 0, 0},  {"5x64", 5, 2, 1},
    {"6x64", 6, 0, 1},     {"7x64", 6, 1, 1},     {"8x64", 6, 2, 1},    {"81x64", 6, 3, 1},
    {"9x64", 6, 4, 1},     {"10x64", 10, 0, 1},   {"allnt", 4, 0, -1},  {"allxp", 5, 0, -1},
    {"all6", 6, 0, -1},    {"all7", 6, 1, -1},    {"all8\\", 6, 2, -1}, {"all81", 6, 3, -1},
    {"all9", 6, 4, -1},    {"all10", 10, 0, -1},  {"allx86", -1, -1, 0}, {"allx64", -1, -1, 1},
    {"all8x86", 6, 2, 0},  {"all8x64", 6, 2, 1},  {"ntx86", -1, -1, 0}, {"ntx64", -1, -1, 1},
    {"x86\\", -1, -1, 0},  {"x64\\", -1, -1, 1},  {"winall", 0, 0, 0},
};

/* Root hubs of the Intel USB 3 controllers that the intel_4th folders are for. */
static const wchar_t *const intel_4th_hubs[] = {
    L"IUSB3\\ROOT_HUB30&VID_8086&PID_8C31", L"IUSB3\\ROOT_HUB30&VID_8086&PID_9C31",
    L"IUSB3\\ROOT_HUB30&VID_8086&PID_0F35", L"IUSB3\\ROOT_HUB30&VID_8086&PID_8CB1",
};

int pathmarker_score(const state_t *state, const char *folder)
{
    char local[FOLDER_LOCAL];
    size_t n = strlen(folder);
    char *copy = local;
    if (n < FOLDER_LOCAL) {
        memcpy(local, folder, n + 1);
        mem_tolower(local, (int)n);
    } else if (!(copy = strdup_lower(folder))) {
        return 0;
    }
    int result = 0, major = -1, minor = -1, arch = -1;
    for (const pathmarker_t &row : pathmarker_table) {
        if (!strstr(copy, row.pattern)) continue;
        result = 1;
        if (row.major == 0) continue;
        /* Each is the highest over the matches on its own. */
        if (row.major > major) major = row.major;
        if (row.minor > minor) minor = row.minor;
        if (row.arch > arch) arch = row.arch;
    }
    if (copy != local) free(copy);

    /* Major and minor are compared apart: a folder for 6.3 does not fit 10.0. */
    if (major >= 0 && minor >= 0 && major <= (long long)state->version.dwMajorVersion &&
        minor <= (long long)state->version.dwMinorVersion)
        result += 10;
    if (result && major < 0) result += 2;
    if (arch >= 0 && arch == state->is64) result += 20;
    if (result && arch < 0) result += 4;
    return result;
}

int candidate_hwidcontains(const candidate_t *cand, state_t *state, const wchar_t *part)
{
    if (!cand->devresult || !cand->devresult->device) return 0;
    /* The first string of the hardware-ID list. */
    return StrStrIW(state_wtext(state, cand->devresult->device->hwids), part) != NULL;
}

int candidate_idsectionrule(const candidate_t *cand, state_t *state, const wchar_t *hwid_part,
                            const char *section_part)
{
    if (!candidate_hwidcontains(cand, state, hwid_part)) return 0;
    char section[MODELS_NAME];
    return StrStrIA(candidate_modelsection(cand, section, MODELS_NAME), section_part) != NULL;
}

int candidate_notebookrule(const candidate_t *cand)
{
    const char *folder = candidate_infpath(cand);
    if (!StrStrIA(folder, "_nb\\") && !StrStrIA(folder, "Touchpad_Mouse\\")) return 1;
    return laptop_detected && vendor_marker[0] && StrStrIA(folder, vendor_marker);
}

int candidate_versionrule(const candidate_t *cand, const state_t *state)
{
    const char *folder = candidate_infpath(cand);
    if (!StrStrIA(folder, "matchver\\") && !StrStrIA(folder, "L\\Realtek\\") && !StrStrIA(folder, "L\\R\\"))
        return 1;
    DWORD major = state->version.dwMajorVersion, minor = state->version.dwMinorVersion;
    switch (candidate_infdate(cand)->v1) {
    case 6: return major != 5;
    case 106: return major == 6 && minor == 0;
    case 5: return major == 5;
    default: return 1;
    }
}

int manufacturer_bestdecoration(const driverpack_t *pack, int manufacturer, const state_t *state)
{
    if (!pack || manufacturer < 0 || manufacturer >= pack->manufacturer_heap.count) return -1;
    const manufacturer_t *m = &pack->manufacturers[manufacturer];
    char section[MODELS_NAME];
    int best = -1;
    for (int s = 0; s < m->count; s++) {
        driverpack_modelsection(pack, section, MODELS_NAME, s, manufacturer);
        int score = decor_score(decor_index(section), state);
        if (score > best) best = score;
    }
    return best;
}

int candidate_validityfor(const candidate_t *cand, state_t *state, int decoration_score, int best_decoration)
{
    /* Rule 1: a section of the same manufacturer line that fits this system better wins. */
    if (best_decoration > decoration_score) return VALIDITY_REJECTED;
    if (!candidate_notebookrule(cand)) return VALIDITY_REJECTED;

    const char *folder = candidate_infpath(cand);
    if (StrStrIA(folder, "intel_2nd\\") &&
        !candidate_hwidcontains(cand, state, L"IUSB3\\ROOT_HUB30&VID_8086&PID_1E31"))
        return VALIDITY_REJECTED;
    if (StrStrIA(folder, "intel_4th\\")) {
        int fits = 0;
        for (const wchar_t *hub : intel_4th_hubs) fits |= candidate_hwidcontains(cand, state, hub);
        if (!fits) return VALIDITY_REJECTED;
    }
    if (!candidate_versionrule(cand, state)) return VALIDITY_REJECTED;
    /* This wireless card takes no driver from a Realtek section. */
    if (candidate_idsectionrule(cand, state, L"VEN_168C&DEV_002B&SUBSYS_30A117AA", "Realtek"))
        return VALIDITY_REJECTED;
    if (StrStrIA(folder, "matchmarker\\") && (pathmarker_score(state, folder) & 7) != 7)
        return VALIDITY_REJECTED;

    if (optflags & OPT_FILTERSP) return VALIDITY_CONFIRMED;
    return candidate_signedforos(cand, state) ? VALIDITY_CONFIRMED : VALIDITY_ACCEPTED;
}

int candidate_validity(const candidate_t *cand, state_t *state, int decoration_score)
{
    const desc_t *d = candidate_descrec(cand);
    int best = d && candidate_manufrec(cand) ? manufacturer_bestdecoration(cand->pack, d->manufacturer, state) : -1;
    return candidate_validityfor(cand, state, decoration_score, best);
}

int candidate_catindex(const candidate_t *cand, const state_t *state)
{
    if (state->is64 && candidate_infcatalog(cand, INF_CATALOGFILE_NTAMD64)[0]) return INF_CATALOGFILE_NTAMD64;
    /* The x86 catalog comes before the plain .nt one on 64-bit Windows too. */
    if (candidate_infcatalog(cand, INF_CATALOGFILE_NTX86)[0]) return INF_CATALOGFILE_NTX86;
    if (candidate_infcatalog(cand, INF_CATALOGFILE_NT)[0]) return INF_CATALOGFILE_NT;
    if (candidate_infcatalog(cand, INF_CATALOGFILE)[0]) return INF_CATALOGFILE;
    return 0;
}

int candidate_signedforos(const candidate_t *cand, const state_t *state)
{
    int column = candidate_catindex(cand, state);
    if (!column) return 0;
    const char *attr = candidate_infcatalog(cand, column);
    char os[32];
    _snprintf(os, sizeof os - 1, "2:%d.%d", (int)state->version.dwMajorVersion,
              (int)state->version.dwMinorVersion);
    os[sizeof os - 1] = 0;
    return attr[0] && strstr(attr, os) != NULL;
}
