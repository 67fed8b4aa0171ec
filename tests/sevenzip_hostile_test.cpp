/* End-to-end tests of the built-in archiver ("-7z") over hostile packs: 7zz packs
   whose header bytes were crafted (tests/hostile7z.h). Each must end with the
   archiver's own exit code and message, never with a crash or a stall. */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e.h"
#include "hostile7z.h"

namespace {

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

/* Deep enough that making each folder by its full path costs many times the
   extraction, and within the Unix path length that Wine can still create. */
const int DEEP = 1000;

class Hostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::wstring name = L"7z_hostile_" + widen(::testing::UnitTest::GetInstance()->current_test_info()->name());
        /* Folder removal from the Windows side costs like folder creation. */
        ASSERT_TRUE(unix_remove(std::wstring(TESTS_WORK) + L"\\" + name));
        dir = e2e_workdir(name);
        ASSERT_TRUE(hostile_base(dir, &base));
    }
    /* Writes bytes as dir\name; fails the test when the crafting failed. */
    void put(const std::wstring &name, const std::string &bytes)
    {
        ASSERT_FALSE(bytes.empty()) << narrow(name) << ": the 7zz pack is not as expected";
        ASSERT_TRUE(file_write(dir + L"\\" + name, bytes));
    }
    std::wstring dir;
    hostile_base_t base;
};

/* Packs on which the archiver crashed: refused or partly read, with exit code 2. */
TEST_F(Hostile, CrashingPacksEndWithError2)
{
    struct {
        const wchar_t *name;
        std::string bytes;
        const char *message;
    } rows[] = {
        /* The encoded header's folder list points into streams it cannot have. */
        {L"external.7z", hostile_external(base.encoded), "Can not open file as archive"},
        /* One stream for a folder of three files. */
        {L"solid_nosub.7z", hostile_nosubstreams(base.solid), "Can not open file as archive"},
        /* Files with data, and no streams at all (found by fuzzing). */
        {L"nostreams.7z", hostile_nostreams(base.copy), "Can not open file as archive"},
        /* Stream counts whose total does not fit the count of digests. */
        {L"counts.7z", hostile_streamcounts(base.copy, {{0x7FFFFFFF, 0x7FFFFFFF, 3}}), "Can not open file as archive"},
        /* The second of three Copy folders has a coder that does not exist. */
        {L"coder.7z", hostile_coder(base.copy, 1), "Unsupported Method"},
    };
    for (auto &row : rows) {
        put(row.name, row.bytes);
        for (const wchar_t *cmd : {L"t ", L"x -y -oout "}) {
            e2e_result_t r = e2e_run(dir, std::wstring(L"-7z ") + cmd + row.name);
            EXPECT_EQ(r.exit_code, 2u) << narrow(cmd) << narrow(row.name) << "\n" << r.out;
            EXPECT_TRUE(has(r.out, row.message)) << narrow(row.name) << "\n" << r.out;
            EXPECT_TRUE(has(r.out, "Ret: 2")) << r.out;
        }
    }
}

/* A folder without a coder costs only its own files: the Copy folders around it are
   extracted whole. */
TEST_F(Hostile, MissingCoderSkipsOnlyItsFolder)
{
    std::string pack = hostile_coder(base.copy, 1);
    put(L"coder.7z", pack);
    z7map_t map;
    ASSERT_TRUE(z7_map(base.copy, &map));
    e2e_result_t r = e2e_run(dir, L"-7z x -y -oout coder.7z");
    EXPECT_EQ(r.exit_code, 2u) << r.out;
    int whole = 0;
    for (const auto &f : HOSTILE_FILES)
        if (file_read(dir + L"\\out\\" + widen(f[0])) == f[1]) whole++;
    EXPECT_EQ(whole, 2) << r.out;
}

/* Valid headers on which the archiver crashed: without SubStreamsInfo every folder is
   one file; a second list of stream counts replaces the first. */
TEST_F(Hostile, OddButValidHeadersAreRead)
{
    struct {
        const wchar_t *name;
        std::string bytes;
    } rows[] = {
        {L"nosub.7z", hostile_nosubstreams(base.copy)},
        {L"twice.7z", hostile_streamcounts(base.copy, {{1, 1, 1}, {1, 1, 1}})},
    };
    for (auto &row : rows) {
        std::wstring name = row.name;
        put(name, row.bytes);
        e2e_result_t r = e2e_run(dir, L"-7z t " + name);
        EXPECT_EQ(r.exit_code, 0u) << narrow(name) << "\n" << r.out;
        EXPECT_TRUE(has(r.out, "Everything is Ok")) << r.out;
        r = e2e_run(dir, L"-7z x -y -oout_" + name + L" " + name);
        EXPECT_EQ(r.exit_code, 0u) << narrow(name) << "\n" << r.out;
        for (const auto &f : HOSTILE_FILES)
            EXPECT_EQ(file_read(dir + L"\\out_" + name + L"\\" + widen(f[0])), f[1]) << narrow(name) << " " << f[0];
    }
}

/* Windows cuts a path of more than 32,767 characters short instead of refusing it:
   such an entry would be written under another, shorter name. */
TEST_F(Hostile, NameLongerThanAWindowsPathIsRefused)
{
    std::wstring name(32800, L'n');
    put(L"long.7z", hostile_renamed(base.copy, L"drv\\b.txt", L"drv/" + name));
    e2e_result_t r = e2e_run(dir, L"-7z x -y -oout long.7z");
    EXPECT_EQ(r.exit_code, 2u) << r.out.substr(0, 2000);
    EXPECT_TRUE(has(r.out, "path too long")) << r.out.substr(0, 2000);
    EXPECT_EQ(file_read(dir + L"\\out\\c.inf"), HOSTILE_FILES[2][1]);
    EXPECT_EQ(file_read(dir + L"\\out\\drv\\a.inf"), HOSTILE_FILES[0][1]);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\out\\drv\\n*").c_str(), &fd);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "a cut-short name: " << narrow(fd.cFileName);
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

/* Thousands of folders deep: extracted whole, and in time. */
TEST_F(Hostile, EntryThousandsOfFoldersDeepIsExtracted)
{
    std::wstring deep;
    for (int i = 0; i < DEEP; i++) deep += L"d/";
    put(L"deep.7z", hostile_renamed(base.copy, L"drv\\b.txt", deep + L"b.txt"));
    e2e_result_t r = e2e_run(dir, L"-7z x -y -oout deep.7z", L"logs", 100000);
    EXPECT_EQ(r.exit_code, 0u) << r.out.substr(0, 2000);
    std::wstring path = L"\\\\?\\" + dir + L"\\out\\";
    for (int i = 0; i < DEEP; i++) path += L"d\\";
    EXPECT_EQ(file_read(path + L"b.txt"), HOSTILE_FILES[1][1]);
    EXPECT_EQ(file_read(dir + L"\\out\\c.inf"), HOSTILE_FILES[2][1]);
    EXPECT_TRUE(unix_remove(dir));
}

}  // namespace
