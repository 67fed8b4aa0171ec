/* End-to-end tests of the built-in archiver ("-7z"): the real program over packs that
   Debian's 7zz makes at test time, with the full exit code and the console output. */
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "e2e.h"

typedef std::map<std::wstring, std::string> files_t;   /* relative path -> content */

static bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

/* A small driver tree: two INF folders, text and a binary with x86 calls in it. */
static files_t tree_make(const std::wstring &dir)
{
    std::string sys = "MZ";
    for (int i = 0; i < 6000; i++) {
        sys += (char)0xE8;
        sys += (char)(i & 0xFF);
        sys += (char)((i >> 8) & 0xFF);
        sys += "\0\0\x90\x90"[i % 4];
    }
    std::string big;
    for (int i = 0; i < 2000; i++) big += "HWID PCI\\VEN_8086&DEV_" + std::to_string(1000 + i) + "\r\n";
    files_t files = {
        {L"drv\\net\\a.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n"},
        {L"drv\\net\\a.sys", sys},
        {L"drv\\video\\b.inf", big},
    };
    CreateDirectoryW(dir.c_str(), NULL);
    CreateDirectoryW((dir + L"\\drv").c_str(), NULL);
    CreateDirectoryW((dir + L"\\drv\\net").c_str(), NULL);
    CreateDirectoryW((dir + L"\\drv\\video").c_str(), NULL);
    for (const auto &f : files) file_write(dir + L"\\" + f.first, f.second);
    return files;
}

/* Every file of files lies below out with its content; returns the first that does not. */
static std::wstring tree_mismatch(const std::wstring &out, const files_t &files)
{
    for (const auto &f : files)
        if (!file_exists(out + L"\\" + f.first) || file_read(out + L"\\" + f.first) != f.second) return f.first;
    return L"";
}

/* Names in a folder besides "." and "..". */
static int folder_count(const std::wstring &dir)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do {
        if (wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L"..")) n++;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return n;
}

TEST(SevenZipE2E, ExtractsAndTestsEveryMethod)
{
    std::wstring dir = e2e_workdir(L"7z_methods");
    files_t files = tree_make(dir + L"\\tree");
    /* One row per registering unit the program anchors (the branch unit holds all
       five branch filters, the swap unit both byte swaps). */
    struct {
        const wchar_t *name;
        const wchar_t *switches;
    } rows[] = {
        {L"lzma2_bcj_solid", L"-m0=BCJ -m1=LZMA2 -ms=on"},
        {L"lzma", L"-m0=LZMA -mf=off"},
        {L"bcj2", L"-mf=BCJ2 -m0=LZMA"},
        {L"copy", L"-m0=Copy -mf=off"},
        {L"delta", L"-m0=Delta:4 -m1=LZMA -mf=off"},
        {L"swap4", L"-m0=SWAP4 -m1=LZMA -mf=off"},
        {L"arm", L"-m0=ARM -m1=LZMA -mf=off"},
    };
    for (const auto &row : rows) {
        std::wstring name = row.name;
        ASSERT_TRUE(sevenzip_make(dir + L"\\" + name + L".7z", dir + L"\\tree", row.switches)) << narrow(name);
        e2e_result_t r = e2e_run(dir, L"-7z x -y " + name + L".7z -oout_" + name);
        EXPECT_EQ(r.exit_code, 0u) << narrow(name) << "\n" << r.out;
        EXPECT_EQ(tree_mismatch(dir + L"\\out_" + name, files), L"") << narrow(name);
        EXPECT_TRUE(has(r.out, "Executing '7za.exe x -y " + narrow(name) + ".7z -oout_" + narrow(name) + "'")) << r.out;
        EXPECT_TRUE(has(r.out, "Ret: 0")) << r.out;

        r = e2e_run(dir, L"-7z t " + name + L".7z");
        EXPECT_EQ(r.exit_code, 0u) << narrow(name) << "\n" << r.out;
        EXPECT_TRUE(has(r.out, "Everything is Ok")) << r.out;
    }
}

/* The install thread names INF folders inside the pack and expects them, with their
   contents, at the same place below the output folder. */
TEST(SevenZipE2E, NamedFolderKeepsItsPathBelowOutput)
{
    std::wstring dir = e2e_workdir(L"7z_folder");
    files_t files = tree_make(dir + L"\\tree");
    ASSERT_TRUE(sevenzip_make(dir + L"\\pack.7z", dir + L"\\tree", L"-ms=on"));
    std::wstring out = dir + L"\\job dir";
    e2e_result_t r = e2e_run(dir, L"-7z x -y \"" + dir + L"\\pack.7z\" \"-o" + out + L"\" \"drv\\net\\\"");
    EXPECT_EQ(r.exit_code, 0u) << r.out;
    EXPECT_EQ(file_read(out + L"\\drv\\net\\a.inf"), files[L"drv\\net\\a.inf"]);
    EXPECT_EQ(file_read(out + L"\\drv\\net\\a.sys"), files[L"drv\\net\\a.sys"]);
    EXPECT_FALSE(file_exists(out + L"\\drv\\video")) << "only the named folder";

    /* "e" drops the folder names */
    r = e2e_run(dir, L"-7z e pack.7z -oflat");
    EXPECT_EQ(r.exit_code, 0u) << r.out;
    EXPECT_EQ(file_read(dir + L"\\flat\\b.inf"), files[L"drv\\video\\b.inf"]);
    EXPECT_EQ(file_read(dir + L"\\flat\\a.inf"), files[L"drv\\net\\a.inf"]);
}

TEST(SevenZipE2E, ListDoesNothingAndInfoNamesThe7zFormat)
{
    std::wstring dir = e2e_workdir(L"7z_list");
    tree_make(dir + L"\\tree");
    ASSERT_TRUE(sevenzip_make(dir + L"\\pack.7z", dir + L"\\tree"));
    e2e_result_t r = e2e_run(dir, L"-7z l pack.7z");
    EXPECT_EQ(r.exit_code, 0u) << r.out;
    EXPECT_FALSE(has(r.out, "a.inf")) << r.out;
    EXPECT_EQ(folder_count(dir), 2) << "nothing but the tree and the pack";

    r = e2e_run(dir, L"-7z i");
    EXPECT_EQ(r.exit_code, 0u) << r.out;
    EXPECT_TRUE(has(r.out, "Formats:")) << r.out;
    EXPECT_TRUE(has(r.out, " 7z ")) << r.out;
}

TEST(SevenZipE2E, RefusedCommandsEndWith7)
{
    std::wstring dir = e2e_workdir(L"7z_refused");
    tree_make(dir + L"\\tree");
    ASSERT_TRUE(sevenzip_make(dir + L"\\pack.7z", dir + L"\\tree"));
    std::string pack = file_read(dir + L"\\pack.7z");
    struct {
        const wchar_t *args;
        const char *message;
    } rows[] = {
        {L"a new.7z tree", "Error: Incorrect command line"},
        {L"u pack.7z tree", "Error: Incorrect command line"},
        {L"d pack.7z drv\\net\\a.inf", "Error: Incorrect command line"},
        {L"b", "Error: Incorrect command line"},
        {L"h pack.7z", "Incorrect command line"},
        {L"rn pack.7z drv drv2", "Incorrect command line"},
        {L"x -qq pack.7z", "Incorrect command line"},
        {L"x", "Incorrect command line"},
    };
    for (const auto &row : rows) {
        e2e_result_t r = e2e_run(dir, std::wstring(L"-7z ") + row.args);
        EXPECT_EQ(r.exit_code, 7u) << narrow(row.args) << "\n" << r.out;
        EXPECT_TRUE(has(r.out, row.message)) << narrow(row.args) << "\n" << r.out;
    }
    EXPECT_FALSE(file_exists(dir + L"\\new.7z"));
    EXPECT_EQ(file_read(dir + L"\\pack.7z"), pack) << "the pack is left as it was";
    EXPECT_EQ(folder_count(dir), 2);
}

TEST(SevenZipE2E, UnreadablePackEndsWith2)
{
    std::wstring dir = e2e_workdir(L"7z_bad");
    tree_make(dir + L"\\tree");
    ASSERT_TRUE(sevenzip_make(dir + L"\\good.7z", dir + L"\\tree", L"-m0=LZMA -mf=off"));
    ASSERT_TRUE(sevenzip_make(dir + L"\\ppmd.7z", dir + L"\\tree", L"-m0=PPMd"));
    std::string good = file_read(dir + L"\\good.7z");
    std::string corrupt = good;
    for (size_t i = 64; i < 96 && i < corrupt.size(); i++) corrupt[i] ^= 0x5A;   /* packed data */
    file_write(dir + L"\\corrupt.7z", corrupt);
    file_write(dir + L"\\truncated.7z", good.substr(0, good.size() / 2));
    file_write(dir + L"\\text.7z", "not an archive\r\n");
    const wchar_t *packs[] = {L"missing.7z", L"corrupt.7z", L"truncated.7z", L"text.7z", L"ppmd.7z"};
    for (const wchar_t *pack : packs) {
        e2e_result_t r = e2e_run(dir, std::wstring(L"-7z x -y ") + pack + L" -oout");
        EXPECT_EQ(r.exit_code, 2u) << narrow(pack) << "\n" << r.out;
        EXPECT_TRUE(has(r.out, "Ret: 2")) << r.out;
        r = e2e_run(dir, std::wstring(L"-7z t ") + pack);
        EXPECT_EQ(r.exit_code, 2u) << narrow(pack) << "\n" << r.out;
    }
}

TEST(SevenZipE2E, SlashFormRunsTheSameAndNoLogIsWritten)
{
    std::wstring dir = e2e_workdir(L"7z_slash");
    files_t files = tree_make(dir + L"\\tree");
    ASSERT_TRUE(sevenzip_make(dir + L"\\pack.7z", dir + L"\\tree", L"-ms=on"));
    e2e_result_t r = e2e_run(dir, L"-nogui /7z x -y pack.7z -oout");
    EXPECT_EQ(r.exit_code, 0u) << r.out;
    EXPECT_TRUE(has(r.out, "Executing '7za.exe x -y pack.7z -oout'")) << r.out;
    EXPECT_EQ(tree_mismatch(dir + L"\\out", files), L"");
    EXPECT_FALSE(file_exists(dir + L"\\logs")) << "a -7z run creates no log";
    EXPECT_FALSE(file_exists(dir + L"\\settings.cfg")) << "nor the settings file";
}

/* Only the word itself starts the archiver: the same letters in the program's own
   folder or inside a value are not its start. */
TEST(SevenZipE2E, WordNotLettersStartsTheArchiver)
{
    std::wstring dir = e2e_workdir(L"7z_word");
    tree_make(dir + L"\\tree");
    ASSERT_TRUE(sevenzip_make(dir + L"\\pack.7z", dir + L"\\tree"));
    std::wstring tool = dir + L"\\tool-7z";
    CreateDirectoryW(tool.c_str(), NULL);
    ASSERT_TRUE(CopyFileW(TOLVANE_EXE, (tool + L"\\tolvane.exe").c_str(), FALSE));
    struct {
        const wchar_t *args;
        const char *executing;
    } rows[] = {
        {L"-7z t pack.7z", "Executing '7za.exe t pack.7z'"},
        {L"\"-finish_cmd:a /7z b\" /7z t pack.7z", "Executing '7za.exe t pack.7z'"},
    };
    for (const auto &row : rows) {
        e2e_result_t r = e2e_run_exe(tool + L"\\tolvane.exe", dir, row.args);
        EXPECT_EQ(r.exit_code, 0u) << narrow(row.args) << "\n" << r.out;
        EXPECT_TRUE(has(r.out, row.executing)) << r.out;
        EXPECT_TRUE(has(r.out, "Everything is Ok")) << r.out;
    }
}
