/* End-to-end tests of "-install HWID INF": the real program under Wine, whose 32-bit
   installation call reports success for any ID, with its console output, its full
   32-bit exit code, the installed-ID file and what it leaves in the extraction folder. */
#include <windows.h>

#include <gtest/gtest.h>

#include "e2e.h"

static std::string unix_lines(const std::string &s)
{
    std::string out;
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

static bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

/* TEMP points into the test's folder while a test runs, so the extraction folder of
   "-install" is the test's own. */
class InstallE2E : public ::testing::Test {
protected:
    std::wstring dir, temp, saved_temp;
    void SetUp() override
    {
        dir = e2e_workdir(L"e2e_install_" + widen(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        temp = dir + L"\\temp";
        CreateDirectoryW(temp.c_str(), NULL);
        wchar_t buf[4096];
        DWORD n = GetEnvironmentVariableW(L"TEMP", buf, 4096);
        saved_temp = n && n < 4096 ? buf : L"";
        SetEnvironmentVariableW(L"TEMP", temp.c_str());
    }
    void TearDown() override { SetEnvironmentVariableW(L"TEMP", saved_temp.empty() ? NULL : saved_temp.c_str()); }
};

TEST_F(InstallE2E, ExitCodeOfOneInstallation)
{
    std::wstring inf = std::wstring(TESTS_DATA) + L"\\inf\\network.inf";
    struct {
        std::wstring options;
        unsigned long code;
        const char *ret;
    } rows[] = {
        {L"", 1, "Ret: 1,0\n"},
        /* simulated: a success that asks for a restart sets bit 31 */
        {L"-disableinstall ", 0x80000001, "Ret: 1,1\n"},
    };
    for (const auto &r : rows) {
        e2e_result_t res = e2e_run(dir, L"-nostamp " + r.options + L"-install PCI\\VEN_8086&DEV_1234 \"" + inf + L"\"");
        ASSERT_TRUE(res.started);
        std::string out = unix_lines(res.out);
        EXPECT_EQ(res.exit_code, r.code) << out;
        EXPECT_TRUE(has(out, "Install 'PCI\\VEN_8086&DEV_1234','" + narrow(inf) + "'\n")) << out;
        EXPECT_TRUE(has(out, r.ret)) << out;
        EXPECT_FALSE(file_exists(dir + L"\\logs")) << "a one-shot run writes no log";
        EXPECT_FALSE(file_exists(temp + L"\\VNX")) << "nothing was extracted, nothing stays";
    }
}

/* "-save-installed-id" before "-install": the list is started afresh and gets the ID;
   a file that is no such list is left as it is. */
TEST_F(InstallE2E, InstalledIdIsRecorded)
{
    std::wstring inf = std::wstring(TESTS_DATA) + L"\\inf\\network.inf";
    file_write(dir + L"\\ids.txt", "USB\\VID_0000&PID_0000\r\n");
    e2e_result_t r = e2e_run(dir, L"-save-installed-id:ids.txt -install PCI\\VEN_8086&DEV_1234 \"" + inf + L"\"");
    EXPECT_EQ(r.exit_code, 1ul) << r.out;
    EXPECT_EQ(file_read(dir + L"\\ids.txt"), "PCI\\VEN_8086&DEV_1234\r\n");

    file_write(dir + L"\\letter.txt", "Dear customer, the invoice follows.\r\n");
    r = e2e_run(dir, L"-save-installed-id:letter.txt -install PCI\\VEN_8086&DEV_1234 \"" + inf + L"\"");
    EXPECT_EQ(r.exit_code, 1ul) << r.out;
    EXPECT_EQ(file_read(dir + L"\\letter.txt"), "Dear customer, the invoice follows.\r\n");
    EXPECT_TRUE(has(r.out, "is not an installed-ID list, it is left alone")) << r.out;
}

/* What lies in the extraction folder before the run is not the run's: it stays, even
   when the INF file being installed is in there. */
TEST_F(InstallE2E, ExtractionFolderKeepsWhatTheRunDidNotWrite)
{
    std::wstring vnx = temp + L"\\VNX";
    CreateDirectoryW(vnx.c_str(), NULL);
    CreateDirectoryW((vnx + L"\\net").c_str(), NULL);
    ASSERT_TRUE(file_write(vnx + L"\\net\\kept.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n"));
    e2e_result_t r = e2e_run(dir, L"-install PCI\\VEN_8086&DEV_1234 \"" + vnx + L"\\net\\kept.inf\"");
    EXPECT_EQ(r.exit_code, 1ul) << r.out;
    EXPECT_EQ(file_read(vnx + L"\\net\\kept.inf"), "[Version]\r\nSignature=\"$Windows NT$\"\r\n");
}
