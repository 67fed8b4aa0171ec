/* parse_utf8cp_test.cpp: UTF-16 INF text converted where the ANSI code page is
   UTF-8 (this program's manifest asks for it), so that a character takes 3 bytes
   instead of its 2 of UTF-16: a loose INF file and one inside a 7z pack. */
#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "core/settings.h"
#include "index/collectionload.h"
#include "index/parse.h"
#include "index_testutil.h"

namespace {

class Utf8CodePage : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_reset();
        verbose |= LOG_VERBOSE_LOG_ERR | LOG_VERBOSE_LOG_CON;
        ASSERT_EQ(GetACP(), (UINT)CP_UTF8) << "the manifest's activeCodePage did not take effect";
    }
    void TearDown() override { settings_reset(); }
};

/* The camera fixture holds more Chinese characters than ASCII ones: in UTF-8 its
   text is longer than in UTF-16. */
const std::string CAMERA_MAKER = "\xE5\x8D\x83\xE7\x9B\x9B\xE7\xA7\x91\xE6\x8A\x80\xE6\x9C\x89\xE9\x99\x90\xE5\x85\xAC\xE5\x8F\xB8";

/* The camera's records: its maker, six IDs, and every description in UTF-8. */
void expect_camera(const driverpack_t *pack, int inf, const std::string &log)
{
    ASSERT_GT(pack->inffile_heap.count, inf);
    std::string utf8 = fixture_read(L"camera.inf");
    EXPECT_EQ(pack->inffiles[inf].size, (int)utf8.size()) << log;
    ASSERT_EQ(pack->manufacturer_heap.count, 1) << log;
    EXPECT_EQ(driverpack_str(pack, pack->manufacturers[0].name), CAMERA_MAKER);
    EXPECT_EQ(pack->hwid_heap.count, 6);
    EXPECT_EQ(log.find("Error:"), std::string::npos) << log;
}

TEST_F(Utf8CodePage, LooseUtf16InfFile)
{
    std::string wide = utf16_of(fixture_read(L"camera.inf"));
    ASSERT_GT(utf16_ansisize(wide.data(), (int)wide.size()), (int)wide.size());
    test_pack_t tp;
    logcap_begin();
    tp.add(wide, L"camera.inf", L"camera\\");
    expect_camera(tp.pack, 0, logcap_end());
}

TEST_F(Utf8CodePage, Utf16InfFileInAPack)
{
    std::wstring work = e2e_workdir(L"utf8cp_pack");
    std::wstring src = work + L"\\src", drivers = work + L"\\drivers";
    CreateDirectoryW(src.c_str(), NULL);
    CreateDirectoryW((src + L"\\camera").c_str(), NULL);
    CreateDirectoryW(drivers.c_str(), NULL);
    ASSERT_TRUE(file_write(src + L"\\camera\\camera.inf", utf16_of(fixture_read(L"camera.inf"))));
    ASSERT_TRUE(sevenzip_make(drivers + L"\\DP_Camera_1.7z", src));

    collection_t col;
    collection_create(&col, drivers.c_str(), (work + L"\\idx").c_str(), (work + L"\\txt").c_str(), optflags, 0);
    logcap_begin();
    driverpack_genindex(&col);
    std::string log = logcap_end();
    ASSERT_EQ(collection_packcount(&col), 2) << log;
    driverpack_t *pack = collection_pack(&col, 1);
    EXPECT_FALSE(pack->failed) << log;
    expect_camera(pack, 0, log);
    collection_destroy(&col);
}

}  // namespace
