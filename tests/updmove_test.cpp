/* updmove_test.cpp: a finished download moved out of "update", over folders made in
   the test: older packs replaced only by a successor that reads as 7z and has exactly
   their prefix, old downloaded index files replaced only when the whole new set is in,
   incomplete and refused files never moved, nothing made for a refused path. */
#include <gtest/gtest.h>

#include <windows.h>

#include <deque>
#include <string>
#include <vector>

#include "e2e.h"
#include "update/updmove.h"

namespace {

/* Runs a program of the Unix side (Wine starts them) and waits; false when it cannot. */
bool unix_run(std::wstring cmd)
{
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(NULL, &cmd[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return false;
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return true;
}

std::wstring slashes(std::wstring path)
{
    for (wchar_t &c : path)
        if (c == L'\\') c = L'/';
    return path;
}

/* A directory link at link to target (relative to the link's folder, '/' between):
   the system's own call where it makes one, else the Unix side's, which Wine shows as
   a reparse point. false when neither can. */
bool make_dirlink(const std::wstring &link, const std::wstring &target)
{
    std::wstring back = target;
    for (wchar_t &c : back)
        if (c == L'/') c = L'\\';
    if (CreateSymbolicLinkW(link.c_str(), back.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) && updmove_islink(link.c_str()))
        return true;
    if (!unix_run(L"Z:\\bin\\ln -s " + target + L" " + slashes(link))) return false;
    /* The wait on a Unix program can end before it has done its work. */
    for (int i = 0; i < 100 && !updmove_islink(link.c_str()); i++) Sleep(20);
    return updmove_islink(link.c_str()) != 0;
}

/* Removes the link made by make_dirlink, never what it points to. */
void remove_dirlink(const std::wstring &link)
{
    if (!updmove_islink(link.c_str())) return;
    if (RemoveDirectoryW(link.c_str()) || DeleteFileW(link.c_str())) return;
    unix_run(L"Z:\\bin\\rm -f " + slashes(link));
    for (int i = 0; i < 100 && updmove_islink(link.c_str()); i++) Sleep(20);
}

class Move : public ::testing::Test {
protected:
    std::wstring work;
    std::vector<btfile_t> files;
    std::deque<std::wstring> names; /* the files' paths; a deque keeps them in place */
    updfolders_t folders = {L"drivers", L"indexes\\VNX", L"tools\\VNX", L"tolvane.exe", L"VNX_R170.exe"};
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
        names.push_back(path);
        f.path = names.back().c_str();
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
        btfiles_t list = {files.data(), (int)files.size(), NULL};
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
    /* The library never writes a ".." path; here it is listed only. */
    add(L"VNX\\tools\\VNX\\..\\..\\newdir\\x.txt", "escape", 1, true, false);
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

DWORD WINAPI close_later(LPVOID handle)
{
    Sleep(400);
    CloseHandle((HANDLE)handle);
    return 0;
}

/* A file still held open for a moment (the library letting go of it) is moved once
   it is free, not left behind. */
TEST_F(Move, FileHeldOpenForAMomentIsMoved)
{
    add(L"VNX\\drivers\\DP_LAN_15.7z", real7z());
    HANDLE held = CreateFileW(L"update\\VNX\\drivers\\DP_LAN_15.7z", GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    HANDLE closer = CreateThread(NULL, 0, close_later, held, 0, NULL);
    std::string log = run();
    WaitForSingleObject(closer, INFINITE);
    CloseHandle(closer);
    EXPECT_TRUE(updmove_is7z(L"drivers\\DP_LAN_15.7z")) << log;
    EXPECT_EQ(log.find("ERROR in MoveFile"), std::string::npos) << log;
}

/* Only what the torrent placed in "update" goes: a user's own files there stay, and
   no link or junction is followed, at any level. */
TEST_F(Move, RemovalTakesOnlyTheTorrentsFiles)
{
    add(L"VNX\\drivers\\DP_LAN_15.7z", real7z());
    add(L"VNX\\drivers\\DP_Video_20.7z", "skipped, sparse", 0);
    file_write(L"update\\mine.txt", "user's");
    file_write(L"update\\VNX\\drivers\\notes.txt", "user's too");
    std::string log = run();
    EXPECT_TRUE(file_exists(L"drivers\\DP_LAN_15.7z")) << log;
    EXPECT_FALSE(file_exists(L"update\\VNX\\drivers\\DP_Video_20.7z"));
    EXPECT_EQ(file_read(L"update\\mine.txt"), "user's");
    EXPECT_EQ(file_read(L"update\\VNX\\drivers\\notes.txt"), "user's too");
    EXPECT_NE(log.find("Kept 'update': it holds files the download did not place"), std::string::npos) << log;
}

TEST_F(Move, LinksAreNeverFollowed)
{
    /* What an earlier run of this test may have left. */
    remove_dirlink(L"update\\VNX");
    remove_dirlink(L"update");
    CreateDirectoryW(L"keep", NULL);
    CreateDirectoryW(L"keep\\drivers", NULL);
    file_write(L"keep\\drivers\\DP_LAN_15.7z", real7z());
    file_write(L"keep\\precious.txt", "data");
    CreateDirectoryW(L"update", NULL);
    /* A folder of the torrent's paths that is a link: nothing through it. */
    if (!make_dirlink(L"update\\VNX", L"../keep")) GTEST_SKIP() << "no directory links here";
    add(L"VNX\\drivers\\DP_LAN_15.7z", "", 1, true, false);
    files.back().size = files.back().done = (int64_t)file_read(L"keep\\drivers\\DP_LAN_15.7z").size();
    add(L"VNX\\precious.txt", "", 0, true, false);
    std::string log = run();
    EXPECT_TRUE(file_exists(L"keep\\drivers\\DP_LAN_15.7z")) << log;
    EXPECT_FALSE(file_exists(L"drivers\\DP_LAN_15.7z")) << log;
    EXPECT_EQ(file_read(L"keep\\precious.txt"), "data");
    EXPECT_NE(log.find("a link or junction on its way"), std::string::npos) << log;

    /* "update" itself a link: refused whole. */
    EXPECT_TRUE(updmove_islink(L"update\\VNX")) << "the link itself stays";
    remove_dirlink(L"update\\VNX");
    for (int i = 0; i < 100 && !RemoveDirectoryW(L"update"); i++) Sleep(20);
    ASSERT_FALSE(file_exists(L"update"));
    ASSERT_TRUE(make_dirlink(L"update", L"keep"));
    files.clear();
    add(L"drivers\\DP_LAN_15.7z", "", 1, true, false);
    files.back().size = files.back().done = (int64_t)file_read(L"keep\\drivers\\DP_LAN_15.7z").size();
    add(L"precious.txt", "", 0, true, false);
    log = run();
    EXPECT_TRUE(file_exists(L"keep\\drivers\\DP_LAN_15.7z")) << log;
    EXPECT_EQ(file_read(L"keep\\precious.txt"), "data");
    EXPECT_NE(log.find("'update' is a link or junction, nothing is moved"), std::string::npos) << log;
    EXPECT_TRUE(updmove_islink(L"update"));
    remove_dirlink(L"update");
}

} // namespace
