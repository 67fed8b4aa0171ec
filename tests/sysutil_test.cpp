/* Tests of folder creation, the write-protection test, shell runs and the root-drive check. */
#include <gtest/gtest.h>

#include "core/log.h"
#include "core/settings.h"
#include "core/sysutil.h"
#include "e2e.h"

TEST(Mkdir, CreatesEveryLevelAndIsSilentWhenAllExist)
{
    std::wstring dir = e2e_workdir(L"mkdir");
    std::wstring deep = dir + L"\\a\\b c\\d";
    int saved = verbose;
    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    mkdir_r(deep.c_str());
    EXPECT_TRUE(file_exists(deep));
    mkdir_r(deep.c_str());
    mkdir_r((deep + L"\\").c_str());
    EXPECT_EQ(logcap_end(), "") << "existing folders and the drive prefix log nothing";

    /* a level that is a file fails, is logged, and the deeper levels fail too */
    ASSERT_TRUE(file_write(dir + L"\\file", "x"));
    logcap_begin();
    mkdir_r((dir + L"\\file\\sub").c_str());
    std::string log = logcap_end();
    EXPECT_NE(log.find("ERROR in mkdir_r(): failed _wmkdir("), std::string::npos) << log;
    verbose = saved;
}

TEST(Mkdir, CheckedSkipsBareDrive)
{
    EXPECT_TRUE(path_isbaredrive(L"D:"));
    EXPECT_FALSE(path_isbaredrive(L"D:\\"));
    EXPECT_FALSE(path_isbaredrive(L"drivers"));
    int saved = verbose;
    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    mkdir_checked(L"Q:");
    EXPECT_EQ(logcap_end(), "");
    verbose = saved;
}

TEST(Volume, WritableDrives)
{
    EXPECT_TRUE(volume_writable(L"C:\\windows"));
    EXPECT_TRUE(volume_writable(L"relative\\path"));
    EXPECT_TRUE(volume_writable(NULL));
}

TEST(ShellRun, WaitsForTheExitCode)
{
    EXPECT_EQ(shell_run(L"cmd.exe", L"/c exit 7", SW_HIDE, 1), 7u);
    EXPECT_EQ(shell_run(L"cmd.exe", L"/c exit 7", SW_HIDE, 0), 0u);
    EXPECT_EQ(shell_run(L"no_such_program_here.exe", L"", SW_HIDE, 1), 0u);
}

struct rootdrive_case_t {
    const char *name;
    const char *autorun;         /* contents of autorun.inf, or NULL for none */
    UINT drive_type;
    bool recycler, recycler_marked, hidden, hidden_marked;
    int expect[4];
};

TEST(RootDrive, Warnings)
{
    std::string late(5000, ' ');
    late.replace(4096, 4, "open");
    const rootdrive_case_t cases[] = {
        {"clean fixed", NULL, DRIVE_FIXED, false, false, false, false, {0, 0, 0, 0}},
        {"autorun opens", "[autorun]\r\nOPEN=x.exe\r\n", DRIVE_FIXED, false, false, false, false, {0, 1, 0, 0}},
        {"autorun marked", "[autorun]\r\nopen=x.exe\r\n[NOT_A_VIRUS]\r\n", DRIVE_FIXED, false, false, false, false, {0, 0, 0, 0}},
        {"autorun without open", "[autorun]\r\nicon=x.ico\r\n", DRIVE_FIXED, false, false, false, false, {0, 0, 0, 0}},
        {"open after 4095 bytes", late.c_str(), DRIVE_FIXED, false, false, false, false, {0, 0, 0, 0}},
        {"cd-rom not checked", "open=x", DRIVE_CDROM, true, false, true, false, {0, 0, 0, 0}},
        {"fixed ignores folders", NULL, DRIVE_FIXED, true, false, true, false, {0, 0, 0, 0}},
        {"removable recycler", NULL, DRIVE_REMOVABLE, true, false, false, false, {0, 0, 1, 0}},
        {"removable recycler marked", NULL, DRIVE_REMOVABLE, true, true, false, false, {0, 0, 0, 0}},
        {"removable hidden", NULL, DRIVE_REMOVABLE, false, false, true, false, {0, 0, 0, 1}},
        {"removable hidden marked", NULL, DRIVE_REMOVABLE, false, false, true, true, {0, 0, 0, 0}},
    };
    int saved = verbose;
    verbose = LOG_VERBOSE_LOG_CON;
    for (const rootdrive_case_t &c : cases) {
        std::wstring root = e2e_workdir(L"rootdrive");
        if (c.autorun) {
            ASSERT_TRUE(file_write(root + L"\\autorun.inf", c.autorun));
        }
        if (c.recycler) {
            CreateDirectoryW((root + L"\\RECYCLER").c_str(), NULL);
            if (c.recycler_marked) file_write(root + L"\\RECYCLER\\not_a_virus.txt", "");
        }
        if (c.hidden) {
            std::wstring h = root + L"\\.stash";
            CreateDirectoryW(h.c_str(), NULL);
            SetFileAttributesW(h.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
            if (c.hidden_marked) file_write(h + L"\\not_a_virus.txt", "");
        }
        /* a hidden system folder is never a finding */
        std::wstring svi = root + L"\\System Volume Information";
        CreateDirectoryW(svi.c_str(), NULL);
        SetFileAttributesW(svi.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);

        int warn[4] = {0, 0, 0, 0};
        logcap_begin();
        rootdrive_scan((root + L"\\").c_str(), c.drive_type, warn);
        std::string log = logcap_end();
        for (int i = 1; i <= 3; i++) EXPECT_EQ(warn[i], c.expect[i]) << c.name << " warning " << i;
        EXPECT_EQ(log.find("VIRUS_WARNING: hidden folder '.stash'") != std::string::npos, c.expect[3] == 1)
            << c.name << ": " << log;
    }
    verbose = saved;
}

TEST(RootDrive, NeverLowersAWarning)
{
    std::wstring root = e2e_workdir(L"rootdrive_keep");
    int warn[4] = {0, 1, 1, 1};
    rootdrive_scan((root + L"\\").c_str(), DRIVE_REMOVABLE, warn);
    EXPECT_EQ(warn[1] + warn[2] + warn[3], 3);
}
