/* matcher_scale_test.cpp: packs of a few hundred bytes whose model lines name one ID
   that several devices have, loaded with the real loader and matched. Build and rank
   stay quick however many lines a pack holds; a cost that grows with the square of
   the lines again meets the test time-out. */
#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"
#include "e2e.h"
#include "index/collectionload.h"
#include "index/driverpack.h"
#include "matcher/matcher.h"
#include "matcher/rank.h"
#include "state/state.h"
#include "state/sysinfo.h"
#include "statetest.h"

namespace {

const char *const HEAD = "[Version]\r\nSignature=\"$Windows NT$\"\r\n";
const int CAP = 4096;                  /* candidates one device may collect */
const int TOTAL = 65536;               /* candidates of one build */

class MatcherScale : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_settings(0);
        state_create(&state);
        state_readsysinfo(&state);
    }
    void TearDown() override
    {
        matcher_destroy(&matcher);
        collection_destroy(&col);
        state_destroy(&state);
        settings_reset();
    }
    /* Packs the INF text with 7zz, loads the folder, adds the devices and matches. */
    void run(const std::string &name, const std::string &inf, int devices, const wchar_t *id)
    {
        std::wstring work = e2e_workdir(L"mscale_" + widen(name));
        std::wstring src = work + L"\\src", drivers = work + L"\\drivers", idx = work + L"\\idx";
        for (const std::wstring &d : {src, drivers, idx}) CreateDirectoryW(d.c_str(), NULL);
        ASSERT_TRUE(file_write(src + L"\\big.inf", inf));
        ASSERT_TRUE(sevenzip_make(drivers + L"\\DP_Hostile_1.7z", src));
        EXPECT_LT(file_read(drivers + L"\\DP_Hostile_1.7z").size(), 4096u) << "a pack of a few hundred bytes";
        collection_create(&col, drivers.c_str(), idx.c_str(), idx.c_str(), 0, 0);
        logcap_begin();
        driverpack_genindex(&col);
        for (int i = 0; i < devices; i++) {
            int d = add_device(&state, L"Bridge " + std::to_wstring(i), {id, L"PCI\\CC_0604"});
            state_device(&state, d)->instanceid = state_putwstr(&state, (L"PCI\\BRIDGE\\" + std::to_wstring(i)).c_str());
        }
        matcher_create(&matcher, &state, &col);
        matcher_build(&matcher);
        matcher_rank(&matcher);
        log = logcap_end();
    }
    state_t state = {};
    collection_t col = {};
    matcher_t matcher = {};
    std::string log;
};

/* Half a million lines naming an ID of every bridge: each device keeps the first CAP,
   with one line naming it and the pack. */
TEST_F(MatcherScale, ModelLinesOfOneIdAreCappedPerDevice)
{
    const int lines = 500000, devices = 3;
    run("one_id", std::string(HEAD) + "[Manufacturer]\r\nm=M\r\n[M]\r\n" +
                      repeat("d=I,PCI\\VEN_8086&DEV_244E\r\n", lines) + "[I]\r\n",
        devices, L"PCI\\VEN_8086&DEV_244E");
    ASSERT_EQ(matcher.devresults_heap.count, devices);
    for (int d = 0; d < devices; d++) {
        EXPECT_EQ(matcher.devresults[d].count, CAP) << d;
        std::string line = "device 'Bridge " + std::to_string(d) + "' (PCI\\BRIDGE\\" + std::to_string(d) +
                           ") has more than 4096 candidates; the rest from '";
        size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << log.substr(0, 2000);
        EXPECT_NE(log.find("DP_Hostile_1.7z' on are dropped\n", at), std::string::npos);
        EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "one line per device";
    }
    /* Every kept candidate repeats the first. */
    const candidate_t *c = matcher.candidates + matcher.devresults[0].first;
    EXPECT_FALSE(c[0].status & CAND_DUP);
    EXPECT_TRUE(c[CAP - 1].status & CAND_DUP);
}

/* Thousands of devices with that ID (a snapshot may name them): the build as a whole
   stops at TOTAL candidates, said once; the devices after get none. */
TEST_F(MatcherScale, BuildIsCappedAsAWhole)
{
    const int lines = 5000, devices = 20;
    run("total", std::string(HEAD) + "[Manufacturer]\r\nm=M\r\n[M]\r\n" +
                     repeat("d=I,PCI\\VEN_8086&DEV_244E\r\n", lines) + "[I]\r\n",
        devices, L"PCI\\VEN_8086&DEV_244E");
    ASSERT_EQ(matcher.devresults_heap.count, devices);
    const int full = TOTAL / CAP;
    for (int d = 0; d < devices; d++) EXPECT_EQ(matcher.devresults[d].count, d < full ? CAP : 0) << d;
    std::string line = "more than 65536 candidates; device 'Bridge " + std::to_string(full) + "' (PCI\\BRIDGE\\" +
                       std::to_string(full) + ") and the devices after it get none from '";
    size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log.substr(0, 3000);
    EXPECT_EQ(log.find("more than 65536", at + 1), std::string::npos) << "said once";
}

/* A manufacturer line listing a hundred thousand decorations beside thousands of
   model lines: its sections are weighed once, not once per candidate. Every
   candidate stays valid, none of the listed sections fitting better. */
TEST_F(MatcherScale, ManufacturerLineWithManyDecorations)
{
    const int decorations = 100000, lines = 4000;
    std::string mfg = "m=M" + repeat(",nt.x", decorations);
    run("many_decorations", std::string(HEAD) + "[Manufacturer]\r\n" + mfg + "\r\n[M]\r\n" +
                                repeat("d=I,PCI\\VEN_10DE&DEV_0001\r\n", lines) + "[I]\r\n",
        2, L"PCI\\VEN_10DE&DEV_0001");
    ASSERT_EQ(matcher.devresults_heap.count, 2);
    ASSERT_GE(collection_packcount(&col), 2);
    for (int d = 0; d < 2; d++) {
        ASSERT_EQ(matcher.devresults[d].count, lines) << log.substr(0, 2000);
        const candidate_t *c = matcher.candidates + matcher.devresults[d].first;
        for (int i = 0; i < lines; i++) ASSERT_NE(c[i].validity, 0) << i;
    }
}

}  // namespace
