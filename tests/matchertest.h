/* matchertest.h: a scan set built in memory for the matcher tests: a state with
   chosen devices, installed drivers, Windows version and architecture (set as "-v:"
   and "-a:" set them), and packs indexed from INF texts, matched and ranked. */
#ifndef TOLVANE_TESTS_MATCHERTEST_H
#define TOLVANE_TESTS_MATCHERTEST_H

#include <string>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "index/collectionload.h"
#include "index/driverpack.h"
#include "index/infindex.h"
#include "matcher/matcher.h"
#include "matcher/rank.h"
#include "state/state.h"
#include "state/sysinfo.h"
#include "statetest.h"

/* An installed driver as a test gives it. */
struct testdriver_t {
    std::wstring provider = L"Maker";
    std::wstring matching_id;           /* "" leaves the value absent */
    std::wstring sectionext = L".NT";
    datever_t date = {1, 1, 2010, 1, 0, 0, 0};
    int catalog_bits = 0;
    int feature_score = 0xFF;
    int identifier_score = 0;
};

struct scene_t {
    state_t state;
    collection_t col;
    matcher_t matcher;

    /* version: major * 10 + minor as "-v:" takes it; arch 32 or 64 as "-a:". */
    explicit scene_t(int version = 61, int arch = 64, unsigned flags = 0)
    {
        test_settings(0);
        optflags = flags;
        state_create(&state);
        emul_osversion = version;
        emul_arch = arch;
        state_applyemulation(&state);
        emul_osversion = emul_arch = 0;
        collection_create(&col, L"drivers", L"indexes", L"txt", 0, 0);
        matcher_create(&matcher, &state, &col);
        laptop_detected = 0;
    }
    ~scene_t()
    {
        matcher_destroy(&matcher);
        collection_destroy(&col);
        state_destroy(&state);
        settings_reset();
    }

    driverpack_t *pack(const wchar_t *name = L"test.7z")
    {
        return collection_addpack(&col, L"drivers", name);
    }
    /* Parses an INF text into a pack as <folder><name>. */
    void inf(driverpack_t *p, const std::string &text, const wchar_t *folder = L"sub\\",
             const wchar_t *name = L"a.inf")
    {
        std::vector<char> buf(text.begin(), text.end());
        driverpack_indexinf(p, folder, name, buf.data(), (int)buf.size());
    }
    /* A catalog of the pack with its OSAttr value. */
    void cat(driverpack_t *p, const wchar_t *folder, const wchar_t *name, const char *osattr)
    {
        driverpack_addcat(p, folder, name, osattr);
    }

    int device(const std::vector<std::wstring> &hwids, const std::vector<std::wstring> &compat = {},
               unsigned problem = 0)
    {
        int d = add_device(&state, L"Device " + std::to_wstring(state_devicecount(&state)), hwids);
        if (!compat.empty()) state_device(&state, d)->compatids = put_multisz(&state, compat);
        state_device(&state, d)->problem = problem;
        return d;
    }
    driver_t *driver(int d, const testdriver_t &t)
    {
        int i = heap_additem_index(&state.drivers_heap);
        driver_t *drv = &state.drivers[i];
        drv->desc = state_putwstr(&state, L"Installed");
        drv->provider = state_putwstr(&state, t.provider.c_str());
        if (!t.matching_id.empty()) drv->matching_id = state_putwstr(&state, t.matching_id.c_str());
        drv->inf_name = state_putwstr(&state, L"oem1.inf");
        drv->inf_section = state_putwstr(&state, L"Inst");
        drv->inf_sectionext = state_putwstr(&state, t.sectionext.c_str());
        drv = &state.drivers[i];
        drv->datever = t.date;
        drv->catalog_bits = t.catalog_bits;
        drv->feature_score = t.feature_score;
        drv->identifier_score = t.identifier_score;
        state_device(&state, d)->driver_index = i;
        return drv;
    }
    /* Indexes every pack, then builds and ranks. */
    void run()
    {
        for (int i = 0; i < collection_packcount(&col); i++) driverpack_buildindex(collection_pack(&col, i));
        matcher_build(&matcher);
        matcher_rank(&matcher);
    }
    const devresult_t &res(int d) const { return matcher.devresults[d]; }
    int count(int d) const { return matcher.devresults[d].count; }
    const candidate_t &cand(int d, int i = 0) const
    {
        return matcher.candidates[matcher.devresults[d].first + i];
    }
};

/* A small INF: one manufacturer line "Models<decorations>", the given models sections
   (each a header name and its model lines), install sections and [Version] lines. */
inline std::string inf_text(const std::string &version_lines, const std::string &manufacturer,
                            const std::string &models, const std::string &rest = "[Inst]\n[Inst.NT]\n")
{
    return "[Version]\nSignature=\"$Windows NT$\"\n" + version_lines + "[Manufacturer]\n%Mfg% = " +
           manufacturer + "\n" + models + rest + "[Strings]\nMfg = \"Maker Inc\"\n";
}

#endif
