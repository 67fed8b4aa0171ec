/* In-process tests of the archiver entry: many runs in one process, as the install
   thread makes them, and what a run leaves behind in the process. */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "e2e.h"
#include "install/install.h"
#include "install/sevenzip.h"

/* Each case has its own folder and pack: CTest runs the cases as parallel processes. */
class SevenZip : public ::testing::Test {
protected:
    std::wstring pack_dir;
    std::string inf_text, sys_bytes;

    void SetUp() override
    {
        install_state = INSTALL_RUNNING;
        pack_dir = e2e_workdir(std::wstring(L"7z_inproc_") +
                               widen(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::wstring tree = pack_dir + L"\\tree";
        CreateDirectoryW(tree.c_str(), NULL);
        CreateDirectoryW((tree + L"\\net").c_str(), NULL);
        inf_text = "[Version]\r\nSignature=\"$Windows NT$\"\r\n";
        for (int i = 0; i < 50000; i++) sys_bytes += (char)((i * 7) ^ (i >> 5));
        file_write(tree + L"\\net\\a.inf", inf_text);
        file_write(tree + L"\\net\\a.sys", sys_bytes);
        ASSERT_TRUE(sevenzip_make(pack_dir + L"\\pack.7z", tree, L"-ms=on"));
        sevenzip_linkcodecs();
    }
    void TearDown() override { install_state = INSTALL_IDLE; }
    static int run(const std::wstring &args) { return main7z((L"7za.exe " + args).c_str()); }
};

/* A failed run (each ends in a different part of the archiver) leaves nothing that
   breaks the next one. */
TEST_F(SevenZip, RepeatedRunsKeepWorking)
{
    std::wstring pack = L"\"" + pack_dir + L"\\pack.7z\"";
    std::wstring out = pack_dir + L"\\out";
    struct {
        std::wstring args;
        int code;
    } rows[] = {
        {L"t " + pack, 0},
        {L"x -y \"" + pack_dir + L"\\missing.7z\" \"-o" + out + L"\"", 2},
        {L"a \"" + pack_dir + L"\\new.7z\" " + pack, 7},
        {L"x -qq " + pack, 7},
        {L"", 0},   /* the program name alone: the help */
        {L"i", 0},
        {L"x -y " + pack + L" \"-o" + out + L"\"", 0},
        {L"x -y " + pack + L" \"-o" + out + L"\"", 0},
    };
    for (const auto &row : rows) EXPECT_EQ(run(row.args), row.code) << narrow(row.args);
    EXPECT_EQ(file_read(out + L"\\net\\a.sys"), sys_bytes);
    EXPECT_EQ(file_read(out + L"\\net\\a.inf"), inf_text);
}

/* The archiver switches the process's ANSI file functions to the OEM code page; the
   rest of the program keeps the mode it had. */
TEST_F(SevenZip, FileApisModeComesBack)
{
    std::wstring t = L"t \"" + pack_dir + L"\\pack.7z\"";
    ASSERT_TRUE(AreFileApisANSI());
    EXPECT_EQ(run(t), 0);
    EXPECT_TRUE(AreFileApisANSI()) << "a good run";
    EXPECT_EQ(run(L"t \"" + pack_dir + L"\\missing.7z\""), 2);
    EXPECT_TRUE(AreFileApisANSI()) << "a failed run";
    SetFileApisToOEM();
    EXPECT_EQ(run(t), 0);
    EXPECT_FALSE(AreFileApisANSI()) << "the caller's own choice stays";
    SetFileApisToANSI();
}

TEST_F(SevenZip, ProgressHooksReportTotalAndDone)
{
    std::wstring x = L"x -y \"" + pack_dir + L"\\pack.7z\" \"-o" + pack_dir + L"\\progress\"";
    unsigned long long size = inf_text.size() + sys_bytes.size();
    extract_bytesdone = 12345;
    extract_bytestotal = 0;
    EXPECT_EQ(run(x), 0);
    EXPECT_EQ(extract_bytestotal.load(), size);
    EXPECT_EQ(extract_bytesdone.load(), size);

    /* without a job ("-7z") the total is kept, the progress hook touches nothing */
    install_state = INSTALL_IDLE;
    extract_bytesdone = 12345;
    EXPECT_EQ(run(x), 0);
    EXPECT_EQ(extract_bytestotal.load(), size);
    EXPECT_EQ(extract_bytesdone.load(), 0u);
}
