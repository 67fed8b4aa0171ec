/* collectionload_scale_test.cpp: driver packs of a few hundred bytes that unpack to
   INF files of thousands of equal IDs, manufacturer lines naming one models section,
   sections repeated by the hundred thousand and as many distinct ones. Each loads
   in a fraction of a second; a path whose cost grows with the square of such
   counts takes minutes and meets the test time-out. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "e2e.h"
#include "index/collectionload.h"
#include "index/driverpack.h"
#include "index/infindex.h"

namespace {

class Scale : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_reset();
        verbose |= LOG_VERBOSE_LOG_ERR | LOG_VERBOSE_LOG_CON;
    }
    void TearDown() override { collection_destroy(&col); }
    /* Packs one INF text (in copies files) with 7zz into drivers\DP_Scale_1.7z and
       loads the folder. Returns the pack; its size on disk goes to packsize. */
    driverpack_t *load(const std::string &name, const std::string &inf, int copies = 1)
    {
        std::wstring work = e2e_workdir(L"scale_" + widen(name));
        std::wstring src = work + L"\\src", drivers = work + L"\\drivers", idx = work + L"\\idx";
        for (const std::wstring &d : {src, drivers, idx}) CreateDirectoryW(d.c_str(), NULL);
        EXPECT_TRUE(file_write(src + L"\\big.inf", inf));
        for (int i = 1; i < copies; i++) EXPECT_TRUE(file_write(src + L"\\big" + std::to_wstring(i) + L".inf", inf));
        EXPECT_TRUE(sevenzip_make(drivers + L"\\DP_Scale_1.7z", src));
        packsize = file_read(drivers + L"\\DP_Scale_1.7z").size();
        collection_create(&col, drivers.c_str(), idx.c_str(), idx.c_str(), OPT_COMPRESSINDEX, 0);
        logcap_begin();
        driverpack_genindex(&col);
        log = logcap_end();
        driverpack_t *pack = collection_packcount(&col) > 1 ? collection_pack(&col, 1) : NULL;
        EXPECT_TRUE(pack) << log;
        if (pack) {
            EXPECT_FALSE(pack->failed) << log;
        }
        return pack;
    }
    /* The hwid indexes found for id, in the order the index gives them. */
    static std::vector<int> hits(const driverpack_t *pack, const char *id)
    {
        std::vector<int> out;
        int cursor = 0;
        for (int h = driverpack_findhwid(pack, id, &cursor); h >= 0; h = driverpack_findhwid(pack, id, &cursor))
            out.push_back(h);
        return out;
    }
    collection_t col = {};
    size_t packsize = 0;
    std::string log;
};

const char *const HEAD = "[Version]\r\nSignature=\"$Windows NT$\"\r\n";

/* Every model line names the same ID: the ID index holds them all, in order. */
TEST_F(Scale, ModelLinesOfOneId)
{
    const int n = 500000;
    driverpack_t *pack = load("one_id", std::string(HEAD) + "[Manufacturer]\r\nm=M\r\n[M]\r\n" +
                                            repeat("d=I,PCI\\VEN_1\r\n", n) + "[I]\r\n");
    ASSERT_TRUE(pack);
    EXPECT_LT(packsize, 4096u) << "a pack of a few hundred bytes";
    EXPECT_EQ(pack->hwid_heap.count, n);
    std::vector<int> h = hits(pack, "PCI\\VEN_1");
    ASSERT_EQ(h.size(), (size_t)n);
    for (int i = 0; i < n; i++) ASSERT_EQ(h[i], i);
}

/* Many manufacturer lines name one models section: its lines are read for each. */
TEST_F(Scale, ManufacturerLinesNamingOneSection)
{
    const int mfg = 400, lines = 1000;
    driverpack_t *pack = load("one_section", std::string(HEAD) + "[Manufacturer]\r\n" + repeat("m=M\r\n", mfg) +
                                                 "[M]\r\n" + repeat("d=I,PCI\\VEN_2\r\n", lines) + "[I]\r\n");
    ASSERT_TRUE(pack);
    EXPECT_LT(packsize, 4096u);
    EXPECT_EQ(pack->manufacturer_heap.count, mfg);
    EXPECT_EQ(pack->desc_heap.count, mfg * lines);
    EXPECT_EQ(hits(pack, "PCI\\VEN_2").size(), (size_t)(mfg * lines));
}

/* Thousands of manufacturer lines times thousands of model lines: the INF file's
   records stop at their cap with one log line, and the pack is complete as far as
   it goes (not failed, so not indexed again on every run). */
TEST_F(Scale, ManufacturerTimesModelLinesCapped)
{
    const int mfg = 1500, lines = 1500;
    driverpack_t *pack = load("capped", std::string(HEAD) + "[Manufacturer]\r\n" + repeat("m=M\r\n", mfg) + "[M]\r\n" +
                                            repeat("d=I,PCI\\VEN_7\r\n", lines) + "[I]\r\n");
    ASSERT_TRUE(pack);
    EXPECT_LT(packsize, 4096u);
    EXPECT_EQ(pack->desc_heap.count + pack->hwid_heap.count, INF_RECORDS_MAX);
    EXPECT_EQ(pack->desc_heap.count, pack->hwid_heap.count);
    size_t at = log.find("has more than 2000000 model lines and IDs; the rest is not read");
    EXPECT_NE(at, std::string::npos) << log.substr(0, 2000);
    if (at != std::string::npos) {
        EXPECT_EQ(log.find("has more than", at + 1), std::string::npos) << "logged once";
    }
    ASSERT_GT(pack->desc_heap.count, lines + 1);
    EXPECT_EQ(pack->descs[lines].manufacturer, 1);
    EXPECT_EQ(pack->descs[lines + 1].description, pack->descs[1].description);
    EXPECT_EQ(hits(pack, "PCI\\VEN_7").size(), (size_t)pack->hwid_heap.count);
}

/* Forty INF files of 2 MiB, decoded far faster than their expansions are parsed:
   the loader waits for the worker instead of holding all their texts at once. */
TEST_F(Scale, RingHoldsBoundedBytes)
{
    const int files = 40;
    std::string inf = std::string(HEAD) + "[Strings]\r\na=\"" + std::string(200, 'a') + "\"\r\n[Version]\r\n";
    while (inf.size() < (2u << 20)) inf += "k=%a%%a%,%a%%a%\r\n";
    driverpack_t *pack = load("ring", inf, files);
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->inffile_heap.count, files);
    EXPECT_GT(index_ringpeak, inf.size());
    EXPECT_LE(index_ringpeak, (size_t)RING_BYTES + inf.size() + 4096);
}

/* A models section repeated without lines by the hundred thousand, named by
   thousands of manufacturer lines; one repeat holds the model line. */
TEST_F(Scale, RepeatedEmptySections)
{
    const int mfg = 4000, repeats = 500000;
    driverpack_t *pack = load("repeats", std::string(HEAD) + "[Manufacturer]\r\n" + repeat("m=M\r\n", mfg) +
                                             repeat("[M]\r\n", repeats) + "[M]\r\nd=I,PCI\\VEN_3\r\n" +
                                             repeat("[M]\r\n; nothing\r\n", repeats) + "[I]\r\n");
    ASSERT_TRUE(pack);
    EXPECT_LT(packsize, 4096u);
    EXPECT_EQ(pack->desc_heap.count, mfg);
    EXPECT_EQ(hits(pack, "PCI\\VEN_3").size(), (size_t)mfg);
}

/* Model lines alternate between two install sections, each repeated thousands of
   times with content: the feature score of each is read once. */
TEST_F(Scale, AlternatingRepeatedInstallSections)
{
    const int lines = 50000, repeats = 50000;
    driverpack_t *pack = load("install", std::string(HEAD) + "[Manufacturer]\r\nm=M\r\n[M]\r\n" +
                                             repeat("a=A,PCI\\VEN_4\r\nb=B,PCI\\VEN_5\r\n", lines / 2) +
                                             repeat("[A]\r\nFeatureScore=0x02\r\n[B]\r\nCopyFiles=x\r\n", repeats) +
                                             "[A]\r\nFeatureScore=0x03\r\n");
    ASSERT_TRUE(pack);
    EXPECT_LT(packsize, 4096u);
    ASSERT_EQ(pack->desc_heap.count, lines);
    EXPECT_EQ(pack->descs[0].featurescore, 3) << "the last featurescore line of all [A]";
    EXPECT_EQ(pack->descs[1].featurescore, FEATURESCORE_NONE);
    EXPECT_EQ(pack->descs[lines - 2].featurescore, 3);
}

/* A decoration of 2,000 characters and 100,000 model lines, each naming an install
   section of its own that does not exist: each line's search costs one pass over
   its decorated name, not one per length it is cut to. */
TEST_F(Scale, DistinctInstallSectionsUnderLongDecoration)
{
    const int lines = 100000;
    const std::string deco(2000, 'd');
    std::string models;
    for (int i = 0; i < lines; i++) models += "x=S" + std::to_string(i) + ",PCI\\VEN_8\r\n";
    driverpack_t *pack = load("longdeco", std::string(HEAD) + "[Manufacturer]\r\nm=M," + deco + "\r\n[M." + deco +
                                              "]\r\n" + models + "[S1." + deco.substr(0, 10) + "]\r\n");
    ASSERT_TRUE(pack);
    EXPECT_LT(packsize, 65536u);
    ASSERT_EQ(pack->desc_heap.count, lines);
    EXPECT_STREQ(driverpack_str(pack, pack->descs[0].foundsection), "{missing}");
    EXPECT_STREQ(driverpack_str(pack, pack->descs[1].foundsection), ("s1." + deco.substr(0, 10)).c_str())
        << "a cut of the decorated name is found";
    EXPECT_STREQ(driverpack_str(pack, pack->descs[lines - 1].foundsection), "{missing}");
}

/* Hundreds of thousands of distinct sections, each model line's install section
   among them: lookups in the section table stay short. */
TEST_F(Scale, DistinctSections)
{
    const int n = 200000;
    std::string models, sections;
    for (int i = 0; i < n; i++) {
        models += "d=S" + std::to_string(i) + ",PCI\\VEN_6\r\n";
        sections += "[S" + std::to_string(i) + "]\r\n";
    }
    driverpack_t *pack = load("distinct", std::string(HEAD) + "[Manufacturer]\r\nm=M\r\n[M]\r\n" + models + sections);
    ASSERT_TRUE(pack);
    ASSERT_EQ(pack->desc_heap.count, n);
    EXPECT_STREQ(driverpack_str(pack, pack->descs[n - 1].foundsection), ("s" + std::to_string(n - 1)).c_str());
}

}  // namespace
