/* updmove_test.cpp: a finished download moved out of "update", over folders made in
   the test: older packs replaced only by a successor that reads as 7z and has exactly
   their prefix, old downloaded index files replaced only when the whole new set is in,
   incomplete and refused files never moved, nothing made for a refused path. */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "e2e.h"
#include "update/updmove.h"

namespace {

class Move : public ::testing::Test {
protected:
    std::wstring work;
    std::vector<btfile_t> files;
    updfolders_t folders = {L"drivers", L"indexes\\VNX", L"tools\\VNX", L"tolvane.exe"};
    std::wstring pack7z;        /* bytes of a real 7z pack */

    void SetUp() override
    {
        work = e2e_workdir(std::wstring(L"move_") +
                           widen(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        ASSERT_TRUE(SetCurrentDirectoryW(work.c_str()));
        CreateDirectoryW(L"drivers", NULL);
        CreateDirectoryW(L"indexes", NULL);
        CreateDirectoryW(L"indexes\\VNX", NULL);
        CreateDirectoryW(L"src", NULL);
        file_write(L"src\\a.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n");
        verbose = LOG_VERBOSE_LOG_CON | LOG_VERBOSE_LOG_ERR;
    }
    void TearDown() override { SetCurrentDirectoryW(TESTS_WORK); }

    /* A file of the torrent lying in "update" (or not, with present false). */
    void add(const std::wstring &path, const std::string &bytes, int priority = 1, bool complete = true,
             bool present = true)
    {
        btfile_t f = {};
        wcscpy(f.path, path.c_str());
        f.size = (int64_t)bytes.size();
        f.done = complete ? f.size : f.size / 2;
        f.priority = priority;
        files.push_back(f);
        if (!present) return;
        std::wstring full = L"update\\" + path;
        for (size_t i = 0; (i = full.find(L'\\', i + 1)) != std::wstring::npos;)
            CreateDirectoryW(full.substr(0, i).c_str(), NULL);
        file_write(full, bytes);
    }
    std::string real7z(void)
    {
        EXPECT_TRUE(sevenzip_make(work + L"\\p.7z", work + L"\\src"));
        return file_read(work + L"\\p.7z");
    }
    std::string run(updmove_result_t *result = nullptr)
    {
        btfiles_t list = {files.data(), (int)files.size()};
        updmove_result_t r;
        logcap_begin();
        updmove_run(&list, &folders, UPDATE_DIR, result ? result : &r);
        return logcap_end();
    }
};

TEST_F(Move, OlderPackOfExactPrefixReplaced)
{
    file_write(L"drivers\\DP_LAN_14.7z", "old");
    file_write(L"drivers\\DP_LAN_Realtek_14.7z", "foreign");
    file_write(L"drivers\\DP_LAN_9.7z", "older still");
    add(L"VNX\\drivers\\DP_LAN_15.7z", real7z());
    std::string log = run();
    EXPECT_TRUE(updmove_is7z(L"drivers\\DP_LAN_15.7z")) << log;
    EXPECT_FALSE(file_exists(L"drivers\\DP_LAN_14.7z")) << log;
    EXPECT_EQ(file_read(L"drivers\\DP_LAN_Realtek_14.7z"), "foreign");
    EXPECT_EQ(file_read(L"drivers\\DP_LAN_9.7z"), "older still");
    EXPECT_NE(log.find("dep 'DP_LAN_15.7z'\nFile 'drivers\\DP_LAN_15.7z'\n'del drivers\\DP_LAN_14.7z'\n"), std::string::npos) << log;
    EXPECT_FALSE(file_exists(L"update"));
}

/* A successor that does not read as 7z leaves the older pack; a newer local pack is
   never deleted for an older download. */
TEST_F(Move, OlderPackKeptUnlessReplacedByAReadablePack)
{
    file_write(L"drivers\\DP_LAN_14.7z", "old");
    file_write(L"drivers\\DP_Audio_160.7z", "newer here");
    add(L"VNX\\drivers\\DP_LAN_15.7z", "cut off download");
    add(L"VNX\\drivers\\DP_Audio_150.7z", real7z());
    std::string log = run();
    EXPECT_EQ(file_read(L"drivers\\DP_LAN_14.7z"), "old") << log;
    EXPECT_NE(log.find("is not a readable 7z archive, 'drivers\\DP_LAN_14.7z' is kept"), std::string::npos) << log;
    EXPECT_EQ(file_read(L"drivers\\DP_Audio_160.7z"), "newer here");
    EXPECT_TRUE(file_exists(L"drivers\\DP_Audio_150.7z"));
}

TEST_F(Move, OldIndexesReplacedOnlyWhenAllNewAreIn)
{
    file_write(L"indexes\\VNX\\_P_Old_1.bin", "old");
    file_write(L"indexes\\VNX\\DP_Own_1.bin", "own");
    add(L"VNX\\indexes\\VNX\\DP_A_1.bin", "new a");
    add(L"VNX\\indexes\\VNX\\DP_B_1.bin", "new b", 2, true, false);
    std::string log = run();
    EXPECT_EQ(file_read(L"indexes\\VNX\\_P_A_1.bin"), "new a") << log;
    EXPECT_EQ(file_read(L"indexes\\VNX\\_P_Old_1.bin"), "old") << log;
    EXPECT_NE(log.find("1 of 2 new index files are in place, the old ones are kept"), std::string::npos) << log;

    /* The whole set: the old downloaded ones go, the user's own stay. */
    files.clear();
    add(L"VNX\\indexes\\VNX\\DP_A_1.bin", "newer a");
    add(L"VNX\\indexes\\VNX\\DP_B_1.bin", "new b");
    log = run();
    EXPECT_EQ(file_read(L"indexes\\VNX\\_P_A_1.bin"), "newer a") << log;
    EXPECT_EQ(file_read(L"indexes\\VNX\\_P_B_1.bin"), "new b");
    EXPECT_FALSE(file_exists(L"indexes\\VNX\\_P_Old_1.bin"));
    EXPECT_EQ(file_read(L"indexes\\VNX\\DP_Own_1.bin"), "own");
    EXPECT_NE(log.find("New index files: 1\n"), std::string::npos) << log;
}

/* A file the download only touched can stand at full size: it is not complete. */
TEST_F(Move, IncompleteAndUnwantedFilesStay)
{
    file_write(L"drivers\\DP_LAN_14.7z", "old");
    add(L"VNX\\drivers\\DP_LAN_15.7z", real7z(), 1, false);
    add(L"VNX\\drivers\\DP_Video_20.7z", real7z(), 0);
    updmove_result_t result;
    std::string log = run(&result);
    EXPECT_FALSE(file_exists(L"drivers\\DP_LAN_15.7z")) << log;
    EXPECT_FALSE(file_exists(L"drivers\\DP_Video_20.7z"));
    EXPECT_EQ(file_read(L"drivers\\DP_LAN_14.7z"), "old");
    EXPECT_EQ(result.skipped, 1);
    EXPECT_NE(log.find("Skipped 'VNX\\drivers\\DP_LAN_15.7z': not complete"), std::string::npos) << log;
}

/* Refused paths: nothing is made for them and nothing of the user's is replaced. */
TEST_F(Move, RefusedPathsMakeNothing)
{
    file_write(L"settings.cfg", "mine");
    add(L"VNX\\tools\\VNX\\..\\..\\newdir\\x.txt", "escape");
    add(L"VNX\\settings.cfg", "theirs");
    add(L"VNX\\tools\\VNX\\langs\\evil.dll", "code");
    add(L"VNX\\drivers\\sub\\CON.7z", "device");
    updmove_result_t result;
    std::string log = run(&result);
    EXPECT_FALSE(file_exists(L"newdir")) << log;
    EXPECT_FALSE(file_exists(L"tools")) << log;
    EXPECT_FALSE(file_exists(L"drivers\\sub")) << log;
    EXPECT_EQ(file_read(L"settings.cfg"), "mine");
    EXPECT_EQ(result.moved, 0);
    EXPECT_EQ(result.skipped, 4);
    EXPECT_FALSE(file_exists(L"update"));
}

/* A junction inside "update" is removed as a link: what it points to stays. */
TEST_F(Move, RemovalDoesNotFollowLinks)
{
    CreateDirectoryW(L"keep", NULL);
    file_write(L"keep\\precious.txt", "data");
    CreateDirectoryW(L"update", NULL);
    if (!CreateSymbolicLinkW(L"update\\link", (work + L"\\keep").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY))
        GTEST_SKIP() << "no directory links here";
    EXPECT_TRUE(updmove_rmtree(L"update"));
    EXPECT_EQ(file_read(L"keep\\precious.txt"), "data");
}

} // namespace
