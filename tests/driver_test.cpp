/* Tests of one driver installation: every result of the system's call and of the
   x86-64 helper (the call and the helper's run replaced where Wine cannot produce the
   result, the real helper run on Wine's 64-bit side where it can), the helper file,
   the installed-ID file, and the check of INF paths that come from packs. */
#include <windows.h>
#include <newdev.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "core/prestart.h"
#include "core/resource.h"
#include "core/settings.h"
#include "core/sysutil.h"
#include "e2e.h"
#include "install/driver.h"

static bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

/* What the replaced installation call does, and what it saw. */
static struct {
    BOOL ret;                /* its return value */
    DWORD err;               /* the last error it leaves on failure */
    int touch_restart;       /* -1 leave the flag alone, else write this */
    int calls;
    std::wstring hwid, inf;
} fake_call;

static BOOL WINAPI fake_update(HWND parent, LPCWSTR hwid, LPCWSTR inf, DWORD flags, PBOOL restart)
{
    (void)parent;
    EXPECT_EQ(flags, (DWORD)INSTALLFLAG_FORCE);
    fake_call.calls++;
    fake_call.hwid = hwid;
    fake_call.inf = inf;
    if (fake_call.touch_restart >= 0) *restart = fake_call.touch_restart;
    if (!fake_call.ret) SetLastError(fake_call.err);
    return fake_call.ret;
}

/* What the replaced helper run returns, and what it found. */
static struct {
    DWORD code;
    int runs;
    std::wstring program, params;
    bool helper_bytes;       /* the file at program held resource 209 while it ran */
} fake_run;

static DWORD fake_helper(const wchar_t *program, const wchar_t *params)
{
    fake_run.runs++;
    fake_run.program = program;
    fake_run.params = params;
    const void *data;
    int size;
    fake_run.helper_bytes = get_resource(RES_INSTALL64, &data, &size) &&
                            file_read(program) == std::string((const char *)data, (size_t)size);
    return fake_run.code;
}

/* The program's own helper run, kept while the tests put theirs in its place. */
static const driver_runfn_t real_helper_run = driver_helper_run;
static const driver_updatefn_t real_update_call = driver_update_call;

class DriverInstall : public ::testing::Test {
protected:
    std::wstring dir;
    std::wstring ids;
    void SetUp() override
    {
        settings_reset();
        installedid_clear();
        dir = e2e_workdir(L"driver_" + std::wstring(widen(::testing::UnitTest::GetInstance()->current_test_info()->name())));
        wcscpy(extractdir, (dir + L"\\extract\\job").c_str());
        ids = dir + L"\\ids.txt";
        installedid_opts.save = 1;
        wcscpy(installedid_opts.file, ids.c_str());
        fake_call.ret = TRUE;
        fake_call.err = 0;
        fake_call.touch_restart = -1;
        fake_call.calls = 0;
        fake_run.code = 0;
        fake_run.runs = 0;
        fake_run.helper_bytes = false;
        driver_update_call = fake_update;
        driver_helper_run = fake_helper;
        verbose = LOG_VERBOSE_LOG_CON | LOG_VERBOSE_LOG_ERR;
    }
    void TearDown() override
    {
        driver_update_call = real_update_call;
        driver_helper_run = real_helper_run;
        settings_reset();
        installedid_clear();
    }
    std::wstring helper() const { return std::wstring(extractdir) + L"\\install64.exe"; }
};

/* Every result of the call and of the helper, as the install thread and "-install"
   read them. The helper's exit codes are those of install64.h. */
TEST_F(DriverInstall, EveryResultOfTheCallAndTheHelper)
{
    const unsigned NO_DEVINST = 0xE000020B;   /* a failure of the installation API */
    struct {
        const char *name;
        BOOL ret;
        DWORD err;
        int touch_restart;
        DWORD helper_code;     /* used when err is ERROR_IN_WOW64 */
        unsigned result;
        int restart;
    } rows[] = {
        {"installed", TRUE, 0, -1, 0, 1, 0},
        {"installed, restart", TRUE, 0, 1, 0, 1, 1},
        {"failed, the flag left alone", FALSE, NO_DEVINST, -1, 0, NO_DEVINST, 0},
        {"failed, the flag cleared", FALSE, ERROR_FILE_NOT_FOUND, 0, 0, ERROR_FILE_NOT_FOUND, 0},
        {"failed with error 1", FALSE, ERROR_INVALID_FUNCTION, -1, 0, INSTALL64_ERROR1, 0},
        {"helper installed", FALSE, DRIVER_ERROR_IN_WOW64, -1, 1, 1, 0},
        {"helper installed, restart", FALSE, DRIVER_ERROR_IN_WOW64, -1, 0x80000001, 1, 1},
        {"helper failed", FALSE, DRIVER_ERROR_IN_WOW64, -1, NO_DEVINST, NO_DEVINST, 0},
        {"helper failed with error 1", FALSE, DRIVER_ERROR_IN_WOW64, -1, INSTALL64_ERROR1, INSTALL64_ERROR1, 0},
        {"helper did not start", FALSE, DRIVER_ERROR_IN_WOW64, -1, 0, 0, 0},
    };
    const wchar_t *hwid = L"PCI\\VEN_8086&DEV_1234";
    const std::wstring inf = dir + L"\\drv\\net.inf";
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        DeleteFileW(ids.c_str());
        fake_call.ret = r.ret;
        fake_call.err = r.err;
        fake_call.touch_restart = r.touch_restart;
        fake_run.code = r.helper_code;
        fake_run.runs = 0;
        unsigned result = 0x12345678;
        int restart = 7;
        logcap_begin();
        driver_install(hwid, inf.c_str(), &result, &restart);
        std::string log = logcap_end();
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(restart, r.restart);
        EXPECT_EQ(fake_call.hwid, hwid);
        EXPECT_EQ(fake_call.inf, inf);
        EXPECT_EQ(file_read(ids), r.result == 1 ? "PCI\\VEN_8086&DEV_1234\r\n" : "") << "only an installed ID is recorded";
        bool wow = r.err == DRIVER_ERROR_IN_WOW64;
        EXPECT_EQ(fake_run.runs, wow ? 1 : 0);
        if (wow) {
            EXPECT_EQ(fake_run.program, helper());
            EXPECT_EQ(fake_run.params, L"\"PCI\\VEN_8086&DEV_1234\" \"" + inf + L"\"");
            EXPECT_TRUE(fake_run.helper_bytes) << "the helper is written before it runs";
            EXPECT_TRUE(has(log, "Created '" + narrow(helper()) + "'\n")) << log;
            EXPECT_TRUE(has(log, "'" + narrow(helper() + L" " + fake_run.params) + "'\n")) << log;
        }
        EXPECT_FALSE(file_exists(helper())) << "the helper does not stay behind";
        EXPECT_FALSE(file_exists(dir + L"\\extract")) << "nor the folders made for it";
        EXPECT_TRUE(file_exists(dir));
    }
}

/* "-disableinstall": no call, a simulated success that asks for a restart. */
TEST_F(DriverInstall, SimulatedInstallationAsksForARestart)
{
    optflags |= OPT_DISABLEINSTALL;
    unsigned result = 0;
    int restart = 0;
    driver_install(L"USB\\VID_1234&PID_5678", L"C:\\nowhere\\a.inf", &result, &restart);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(restart, 1);
    EXPECT_EQ(fake_call.calls, 0);
    EXPECT_EQ(file_read(ids), "USB\\VID_1234&PID_5678\r\n");
}

/* The helper's two arguments reach it exactly as given, whatever backslashes and
   quotes they hold: the system's own split of the command line reads them back. */
TEST_F(DriverInstall, HelperArgumentsSurviveTheCommandLine)
{
    const wchar_t *texts[][2] = {
        {L"PCI\\VEN_1&DEV_2", L"C:\\my drivers\\net\\a b.inf"},
        {L"ROOT\\ENDS_IN\\", L"C:\\x\\"},
        {L"ROOT\\TWO\\\\", L"\\\\server\\share\\a.inf"},
        {L"A\"B", L"C:\\x\\\"\\y.inf"},
        {L"A\\\"B", L"C:\\x\\\\\"y.inf"},
        {L"", L"C:\\x.inf"},
    };
    fake_call.ret = FALSE;
    fake_call.err = DRIVER_ERROR_IN_WOW64;
    for (const auto &t : texts) {
        unsigned result;
        int restart;
        driver_install(t[0], t[1], &result, &restart);
        std::wstring line = L"\"" + fake_run.program + L"\" " + fake_run.params;
        int argc = 0;
        wchar_t **argv = CommandLineToArgvW(line.c_str(), &argc);
        ASSERT_TRUE(argv);
        ASSERT_EQ(argc, 3) << narrow(line);
        EXPECT_EQ(std::wstring(argv[1]), t[0]) << narrow(line);
        EXPECT_EQ(std::wstring(argv[2]), t[1]) << narrow(line);
        LocalFree(argv);
    }
}

/* The real helper, written from resource 209 and run on Wine's 64-bit side, where the
   installation call reports success. A file that lay at the helper's path before is
   never what runs: here it is no program at all. */
TEST_F(DriverInstall, RealHelperRunsAndAPlantedFileNeverDoes)
{
    driver_helper_run = [](const wchar_t *program, const wchar_t *params) -> DWORD {
        fake_run.runs++;
        return real_helper_run(program, params);
    };
    fake_call.ret = FALSE;
    fake_call.err = DRIVER_ERROR_IN_WOW64;
    mkdir_r(extractdir);
    ASSERT_TRUE(file_write(helper(), "MZ this is not the helper"));
    ASSERT_TRUE(file_write(std::wstring(extractdir) + L"\\keep.inf", "[Version]\r\n"));
    unsigned result = 0;
    int restart = 5;
    driver_install(L"PCI\\VEN_1234&DEV_5678", L"C:\\windows\\inf\\machine.inf", &result, &restart);
    EXPECT_EQ(fake_run.runs, 1);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(restart, 0);
    EXPECT_EQ(file_read(ids), "PCI\\VEN_1234&DEV_5678\r\n");
    EXPECT_FALSE(file_exists(helper()));
    EXPECT_EQ(file_read(std::wstring(extractdir) + L"\\keep.inf"), "[Version]\r\n")
        << "what the call did not write stays, and so does its folder";
}

/* A helper that cannot be replaced (another run holds it open) and holds other bytes
   is not run; the result is a failed installation. */
TEST_F(DriverInstall, UnreplaceableForeignFileIsNotRun)
{
    fake_call.ret = FALSE;
    fake_call.err = DRIVER_ERROR_IN_WOW64;
    fake_run.code = 1;
    mkdir_r(extractdir);
    ASSERT_TRUE(file_write(helper(), "MZ someone else's program"));
    HANDLE held = CreateFileW(helper().c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    unsigned result = 1;
    int restart = 0;
    logcap_begin();
    driver_install(L"PCI\\VEN_1234&DEV_5678", L"C:\\x.inf", &result, &restart);
    std::string log = logcap_end();
    CloseHandle(held);
    EXPECT_EQ(fake_run.runs, 0);
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(has(log, "Failed to create '" + narrow(helper()) + "'\n")) << log;
    EXPECT_TRUE(has(log, "is not this program's helper, it is not run")) << log;
    EXPECT_EQ(file_read(helper()), "MZ someone else's program") << "a file the call did not write stays";
}

/* INF folders and names from packs and index files are checked before they make a path. */
TEST(DriverInfPath, RefusesPathsThatLeadElsewhere)
{
    struct {
        const char *infpath, *infname;
        const wchar_t *path;   /* NULL: refused */
    } rows[] = {
        {"net\\intel\\", "e1000.inf", L"T:\\job\\net\\intel\\e1000.inf"},
        {"", "loose.inf", L"T:\\job\\loose.inf"},
        {"a b\\c.d\\", "x y.inf", L"T:\\job\\a b\\c.d\\x y.inf"},
        {"..\\", "a.inf", NULL},
        {"net\\..\\..\\", "a.inf", NULL},
        {"net\\. .\\", "a.inf", NULL},
        {"net\\.\\", "a.inf", NULL},
        {"net \\", "a.inf", NULL},
        {"net.\\", "a.inf", NULL},
        {"C:\\windows\\", "a.inf", NULL},
        {"\\windows\\", "a.inf", NULL},
        {"/windows/", "a.inf", NULL},
        {"net\"\\", "a.inf", NULL},
        {"net\\", "..", NULL},
        {"net\\", "sub\\a.inf", NULL},
        {"net\\", "a.inf\"", NULL},
        {"net\\", "", NULL},
    };
    int saved = verbose;
    verbose = LOG_VERBOSE_LOG_ERR;
    for (const auto &r : rows) {
        wchar_t out[4096];
        logcap_begin();
        int ok = driver_infpath(L"T:\\job", r.infpath, r.infname, out, 4096);
        std::string log = logcap_end();
        SCOPED_TRACE(std::string(r.infpath) + "|" + r.infname);
        if (r.path) {
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(std::wstring(out), r.path);
            EXPECT_EQ(log, "");
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(out[0], 0);
            EXPECT_TRUE(has(log, "ERROR in driver_infpath(): refused '")) << log;
        }
    }
    /* a path that does not fit its buffer is refused, not cut */
    wchar_t small[16];
    logcap_begin();
    EXPECT_EQ(driver_infpath(L"T:\\job", "net\\intel\\", "e1000.inf", small, 16), 0);
    logcap_end();
    verbose = saved;
}
