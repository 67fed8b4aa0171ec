/* End-to-end tests of start-up and shut-down: the real program in a working folder,
   its log, its "settings.cfg", its standard output and its full exit code. */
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

TEST(CoreE2E, DefaultRunWritesLogTimesAndSettings)
{
    std::wstring dir = e2e_workdir(L"e2e_default");
    e2e_result_t r = e2e_run(dir, L"-nogui");
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0u);
    std::string log = unix_lines(r.log);
    EXPECT_EQ(log.rfind("{start logging\nZ169 (17.03.2015)\n\n", 0), 0u) << log;
    EXPECT_TRUE(log.size() >= 13 && log.compare(log.size() - 13, 13, "}stop logging") == 0) << log;
    EXPECT_TRUE(has(log, "Settings\n  drp_dir='drivers'\n")) << log;
    EXPECT_TRUE(has(log, "Times\n  devicescan: ")) << log;
    EXPECT_TRUE(has(log, "\n  total:      ")) << log;
    EXPECT_TRUE(file_exists(dir + L"\\drivers"));
    EXPECT_TRUE(file_exists(dir + L"\\indexes\\VNX\\txt"));
    std::string cfg = file_read(dir + L"\\settings.cfg");
    EXPECT_EQ(cfg.rfind("\"-drp_dir:drivers\"\r\n", 0), 0u) << cfg;
    /* the stamped name: YYYY_MM_DD__HH_MM_SS__NAME_log.txt */
    std::wstring name = r.log_path.substr(r.log_path.rfind(L'\\') + 1);
    EXPECT_GT(name.size(), 30u);
    EXPECT_EQ(name.substr(10, 2), L"__");
}

TEST(CoreE2E, VerboseZeroKeepsOnlyFileLines)
{
    std::wstring dir = e2e_workdir(L"e2e_verbose0");
    e2e_result_t r = e2e_run(dir, L"-nogui -nostamp -verbose:0 -bogus");
    EXPECT_EQ(r.exit_code, 0u);
    std::string log = unix_lines(file_read(dir + L"\\logs\\log.txt"));
    EXPECT_EQ(log.rfind("{start logging\n", 0), 0u);
    EXPECT_FALSE(has(log, "Times")) << log;
    EXPECT_FALSE(has(log, "Settings")) << log;
    EXPECT_FALSE(has(log, "Args:")) << "a message kept from before the log needs its flag at the end";
    EXPECT_FALSE(has(unix_lines(r.out), "Unknown argument")) << "not even errors without their flag";
}

/* The options are parsed before the log opens: their messages reach standard output at
   once and the log after its start lines. */
TEST(CoreE2E, OptionMessagesReachTheLog)
{
    std::wstring dir = e2e_workdir(L"e2e_unknown");
    e2e_result_t r = e2e_run(dir, L"-nogui -nostamp frobnicate -cfg:missing.cfg");
    EXPECT_EQ(r.exit_code, 0u);
    std::string out = unix_lines(r.out), log = unix_lines(r.log);
    const char *lines[] = {"Unknown argument 'frobnicate'\n", "Failed to open 'missing.cfg'\n",
                           "tolvane.exe\" -nogui -nostamp frobnicate -cfg:missing.cfg]\n"};
    for (const char *line : lines) {
        EXPECT_TRUE(has(out, line)) << line << out;
        EXPECT_TRUE(has(log, line)) << line << log;
    }
    EXPECT_EQ(log.rfind("{start logging\nZ169 (17.03.2015)\n\nFailed to open", 0), 0u) << log;
    /* once each, in the order written */
    EXPECT_LT(log.find("Failed to open"), log.find("Unknown argument"));
    EXPECT_EQ(log.find("Unknown argument"), log.rfind("Unknown argument"));
}

TEST(CoreE2E, NoLogFileAndLogDir)
{
    std::wstring dir = e2e_workdir(L"e2e_nolog");
    e2e_result_t r = e2e_run(dir, L"-nogui -nologfile -log_dir:elsewhere\\deep");
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(file_exists(dir + L"\\elsewhere\\deep")) << "the folder exists for the snapshots";
    EXPECT_EQ(e2e_run(dir, L"-nogui -nologfile", L"elsewhere\\deep").log_path, L"");

    r = e2e_run(dir, L"-nogui -nostamp -log_dir:elsewhere\\deep", L"elsewhere\\deep");
    EXPECT_TRUE(file_exists(dir + L"\\elsewhere\\deep\\log.txt"));
    EXPECT_TRUE(has(r.log, "log_dir='elsewhere\\deep'")) << r.log;
}

TEST(CoreE2E, OptionsFilesInOrder)
{
    std::wstring dir = e2e_workdir(L"e2e_cfg");
    CreateDirectoryW((dir + L"\\tools").c_str(), NULL);
    CreateDirectoryW((dir + L"\\tools\\VNX").c_str(), NULL);
    file_write(dir + L"\\tools\\VNX\\settings.cfg", "-log_dir:fromtools\r\n-nostamp\r\n");

    /* only tools\VNX\settings.cfg exists */
    e2e_result_t r = e2e_run(dir, L"-nogui -preservecfg", L"fromtools");
    EXPECT_TRUE(file_exists(dir + L"\\fromtools\\log.txt"));
    EXPECT_FALSE(file_exists(dir + L"\\settings.cfg")) << "-preservecfg writes nothing";

    /* settings.cfg in the working folder wins over tools\VNX */
    file_write(dir + L"\\settings.cfg", "\"-log_dir:fromwork\"\r\n-nostamp -preservecfg\r\n");
    r = e2e_run(dir, L"-nogui", L"fromwork");
    EXPECT_TRUE(file_exists(dir + L"\\fromwork\\log.txt"));
    EXPECT_EQ(file_read(dir + L"\\settings.cfg"), "\"-log_dir:fromwork\"\r\n-nostamp -preservecfg\r\n");

    /* -cfg: names the only file read; the command line overrides it */
    file_write(dir + L"\\mine.cfg", "-log_dir:fromcfg -nostamp -preservecfg\r\n-hintdelay:77\r\n");
    r = e2e_run(dir, L"-nogui /CFG:mine.cfg -log_dir:fromline", L"fromline");
    EXPECT_TRUE(file_exists(dir + L"\\fromline\\log.txt"));
    EXPECT_FALSE(file_exists(dir + L"\\fromcfg"));
    EXPECT_TRUE(has(unix_lines(r.out), "Args:[-log_dir:fromcfg -nostamp -preservecfg -hintdelay:77 ]\n")) << r.out;
}

/* A "settings.cfg" that an editor saved as UTF-16 is read like any other. */
TEST(CoreE2E, Utf16SettingsFileIsRead)
{
    std::wstring dir = e2e_workdir(L"e2e_cfg16");
    std::string bytes = "\xFF\xFE";
    for (char c : std::string("\"-log_dir:from utf16\"\r\n-nostamp -preservecfg\r\n")) {
        bytes += c;
        bytes += '\0';
    }
    file_write(dir + L"\\settings.cfg", bytes);
    e2e_result_t r = e2e_run(dir, L"-nogui", L"from utf16");
    EXPECT_TRUE(file_exists(dir + L"\\from utf16\\log.txt")) << r.out;
    EXPECT_EQ(file_read(dir + L"\\settings.cfg"), bytes) << "-preservecfg from the file holds";
}

TEST(CoreE2E, SettingsSurviveTheNextRun)
{
    std::wstring dir = e2e_workdir(L"e2e_persist");
    e2e_result_t r = e2e_run(dir, L"-nogui -nostamp \"-drp_dir:my packs\\\\\" -hintdelay:900 -filters:3");
    EXPECT_EQ(r.exit_code, 0u);
    r = e2e_run(dir, L"-nogui -nostamp");
    EXPECT_TRUE(has(r.log, "drp_dir='my packs\\'")) << r.log;
    EXPECT_TRUE(has(r.log, "filters=3")) << r.log;
    EXPECT_TRUE(file_exists(dir + L"\\my packs"));
    EXPECT_TRUE(has(file_read(dir + L"\\settings.cfg"), "-hintdelay:900\r\n"));
}

TEST(CoreE2E, HwidInstalledAnswersByExitCode)
{
    std::wstring dir = e2e_workdir(L"e2e_hwid");
    file_write(dir + L"\\ids.txt", "PCI\\VEN_8086&DEV_1234&SUBSYS_00000000\r\n");
    struct {
        const wchar_t *args;
        unsigned long code;
        bool log;
    } cases[] = {
        {L"-HWIDInstalled:VEN_8086&DEV_1234=ids.txt", 1, true},
        {L"-HWIDInstalled:VEN_8086&DEV_9999=ids.txt", 0, true},
        {L"-HWIDInstalled:VID_1234&PID_567", 24, false},
    };
    for (const auto &c : cases) {
        tree_remove(dir + L"\\logs");
        e2e_result_t r = e2e_run(dir, c.args);
        EXPECT_EQ(r.exit_code, c.code) << narrow(c.args);
        EXPECT_EQ(file_exists(dir + L"\\logs"), c.log) << narrow(c.args);
        EXPECT_FALSE(has(r.log, "}stop logging")) << "an answered check writes no stop line";
        EXPECT_FALSE(file_exists(dir + L"\\settings.cfg"));
    }
}

/* "-install" with its two words is a run of its own: it ends with the installation's
   result before any log exists, and the words after it are not options. */
TEST(CoreE2E, InstallRunEndsWithItsResult)
{
    std::wstring dir = e2e_workdir(L"e2e_install");
    e2e_result_t r = e2e_run(dir, L"-nostamp -install PCI\\VEN_8086&DEV_1234 \"my drv\\a.inf\"");
    ASSERT_TRUE(r.started);
    /* Wine's installation call reports success for any ID */
    EXPECT_EQ(r.exit_code, 1ul) << r.out;
    std::string out = unix_lines(r.out);
    EXPECT_TRUE(has(out, "Install 'PCI\\VEN_8086&DEV_1234','my drv\\a.inf'\n")) << out;
    EXPECT_TRUE(has(out, "Ret: 1,0\n")) << out;
    EXPECT_FALSE(file_exists(dir + L"\\logs"));
    EXPECT_FALSE(file_exists(dir + L"\\settings.cfg"));
}

/* A save option before the check keeps the run going, but the check's file is only
   read: it survives, and the log says why it was not started afresh. */
TEST(CoreE2E, SaveBeforeCheckKeepsTheCheckedFile)
{
    std::wstring dir = e2e_workdir(L"e2e_idsafety");
    const std::string ids = "PCI\\VEN_8086&DEV_1234&SUBSYS_00000000\r\n";
    file_write(dir + L"\\ids.txt", ids);
    file_write(dir + L"\\letter.txt", "Dear customer, the invoice follows.\r\n");
    e2e_result_t r = e2e_run(dir, L"-nogui -nostamp -save-installed-id -HWIDInstalled:VEN_8086&DEV_1234=ids.txt");
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(file_read(dir + L"\\ids.txt"), ids);
    EXPECT_TRUE(has(r.log, "ids.txt' is the file of -HWIDInstalled:, it is left alone and no ID is saved")) << r.log;
    EXPECT_TRUE(has(r.log, "}stop logging")) << "the run went on";

    r = e2e_run(dir, L"-nogui -nostamp -save-installed-id:letter.txt");
    EXPECT_EQ(file_read(dir + L"\\letter.txt"), "Dear customer, the invoice follows.\r\n");
    EXPECT_TRUE(has(r.log, "letter.txt' is not an installed-ID list, it is left alone")) << r.log;
}
