/* Tests of the log: the printf dialect, the writers' flag rules, the start and stop
   lines, the fallback folder, the timing report and the error texts. */
#include <gtest/gtest.h>
#include <locale.h>
#include <stdarg.h>

#include "core/log.h"
#include "core/settings.h"
#include "e2e.h"

static std::string fmt(const char *format, ...)
{
    char buf[256];
    va_list args;
    va_start(args, format);
    log_format(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

/* The program's formats are Microsoft's: a wrong formatter prints "%ws" literally. */
TEST(LogFormat, MicrosoftDialect)
{
    EXPECT_EQ(fmt("[%ws]", L"wide"), "[wide]");
    EXPECT_EQ(fmt("[%hX]", 0x12345678), "[5678]");
    EXPECT_EQ(fmt("[%7ld]", 42L), "[     42]");
    wchar_t w[64];
    wformat(w, 64, L"[%s|%S]", L"wide", "narrow");
    EXPECT_STREQ(w, L"[wide|narrow]");
}

TEST(LogFormat, CutsAtBufferWithoutOverrun)
{
    char buf[8];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(fmt("%s", std::string(300, 'a').c_str()).size(), 255u);
    va_list none = {};
    int n = log_format(buf, 4, "abcdef", none);
    EXPECT_EQ(n, 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], 'x');
}

/* A wide argument the code page cannot hold must not cut the message: msvcrt's
   narrow formatter stops there, line feed and all. */
TEST(LogWriters, WideTextOutsideTheCodePageKeepsTheLine)
{
    const char *saved = setlocale(LC_ALL, NULL);
    std::string old = saved ? saved : "C";
    setlocale(LC_ALL, ".1252");
    logcap_begin();
    log_tofile("[%ws] %s %d\n", L"a\x4e2d b", "narrow", 5);
    log_tofile("%c|%S|%ls|%5.2ws|%%|%I64d|%hs|#\n", 'x', L"W1", L"W2", L"abcdef", 1LL << 40, "n");
    log_tofile("caf\xe9 %ws\n", L"caf\x00e9");
    std::string got = logcap_end();
    setlocale(LC_ALL, old.c_str());
    EXPECT_EQ(got, "[a? b] narrow 5\nx|W1|W2|   ab|%|1099511627776|n| \ncaf\xe9 caf\xe9\n");
}

struct writer_case_t {
    const char *name;
    void (*writer)(const char *, ...);
    int verbose;
    bool in_file;
};

/* A writer without its flag writes nowhere, not even to the file. */
TEST(LogWriters, FlagRules)
{
    const writer_case_t cases[] = {
        {"tofile", log_tofile, 0, true},
        {"error off", log_error, LOG_VERBOSE_LOG_CON, false},
        {"error on", log_error, LOG_VERBOSE_LOG_ERR, true},
        {"console off", log_console, LOG_VERBOSE_LOG_ERR, false},
        {"console on", log_console, LOG_VERBOSE_LOG_CON, true},
        {"discard", log_discard, 0x1FF, false},
    };
    int saved = verbose;
    for (const writer_case_t &c : cases) {
        verbose = c.verbose;
        logcap_begin();
        c.writer("line#%d#%ws\n", 7, L"x");
        std::string got = logcap_end();
        EXPECT_EQ(got, c.in_file ? "line 7 x\n" : "") << c.name;
    }
    verbose = saved;
}

static std::wstring temp_folder(const wchar_t *name)
{
    return e2e_workdir(std::wstring(L"log_test_") + name);
}

static std::string strip_cr(const std::string &s)
{
    std::string out;
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

class LogStart : public ::testing::Test {
  protected:
    void SetUp() override
    {
        settings_reset();
        optflags |= OPT_NOSTAMP;
    }
    void TearDown() override
    {
        log_close();
        settings_reset();
    }
};

TEST_F(LogStart, StartAndStopLines)
{
    std::wstring dir = temp_folder(L"lines") + L"\\logs";
    wchar_t folder[OPT_TEXT];
    wcscpy(folder, dir.c_str());
    log_start(folder);
    ASSERT_NE(logfile, nullptr);
    log_tofile("middle\n");
    log_close();
    std::string raw = file_read(dir + L"\\log.txt");
    EXPECT_NE(raw.find("\r\n"), std::string::npos) << "the log is a text file with CR LF";
    EXPECT_EQ(strip_cr(raw), "{start logging\nZ169 (17.03.2015)\n\nmiddle\n}stop logging");
}

TEST_F(LogStart, BatchHasNoStartOrStopLine)
{
    std::wstring dir = temp_folder(L"batch");
    wchar_t folder[OPT_TEXT];
    wcscpy(folder, dir.c_str());
    verbose |= LOG_VERBOSE_BATCH;
    log_start(folder);
    log_tofile("only\n");
    log_close();
    EXPECT_EQ(strip_cr(file_read(dir + L"\\log.txt")), "only\n");
}

TEST_F(LogStart, NoLogFileStillCreatesFolder)
{
    std::wstring dir = temp_folder(L"nolog") + L"\\a\\b";
    wchar_t folder[OPT_TEXT];
    wcscpy(folder, dir.c_str());
    optflags |= OPT_NOLOGFILE;
    log_start(folder);
    EXPECT_EQ(logfile, nullptr);
    EXPECT_TRUE(file_exists(dir));
    EXPECT_FALSE(file_exists(dir + L"\\log.txt"));
    log_close();
}

/* A log folder that cannot hold the file moves the log to %TEMP%\VNX_logs. */
TEST_F(LogStart, FallsBackToTempWhenCreateFails)
{
    std::wstring base = temp_folder(L"fallback");
    std::wstring blocker = base + L"\\blocked";
    ASSERT_TRUE(file_write(blocker, "a file where the folder should be"));
    wchar_t old_temp[MAX_PATH] = L"";
    GetEnvironmentVariableW(L"TEMP", old_temp, MAX_PATH);
    SetEnvironmentVariableW(L"TEMP", base.c_str());

    wchar_t folder[OPT_TEXT];
    wcscpy(folder, blocker.c_str());
    log_start(folder);
    EXPECT_STREQ(folder, (base + L"\\VNX_logs").c_str());
    ASSERT_NE(logfile, nullptr);
    log_close();
    SetEnvironmentVariableW(L"TEMP", old_temp);
    EXPECT_EQ(strip_cr(file_read(base + L"\\VNX_logs\\log.txt")).rfind("{start logging\n", 0), 0u);
}

/* Without TEMP the fallback is the system's temporary folder, not "\VNX_logs" at the
   root of the current drive. */
TEST_F(LogStart, FallbackWithoutTempStaysInTheTemporaryFolder)
{
    std::wstring base = temp_folder(L"notemp");
    std::wstring blocker = base + L"\\blocked";
    ASSERT_TRUE(file_write(blocker, "a file where the folder should be"));
    wchar_t old_temp[MAX_PATH] = L"";
    GetEnvironmentVariableW(L"TEMP", old_temp, MAX_PATH);
    SetEnvironmentVariableW(L"TEMP", NULL);
    wchar_t sys_temp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, sys_temp);
    ASSERT_GT(n, 1u);
    sys_temp[n - 1] = 0;   /* its final backslash */

    wchar_t folder[OPT_TEXT];
    wcscpy(folder, blocker.c_str());
    log_start(folder);
    SetEnvironmentVariableW(L"TEMP", old_temp);
    std::wstring expect = std::wstring(sys_temp) + L"\\VNX_logs";
    EXPECT_STREQ(folder, expect.c_str());
    EXPECT_NE(logfile, nullptr);
    log_close();
    DeleteFileW((expect + L"\\log.txt").c_str());
    RemoveDirectoryW(expect.c_str());
}

TEST_F(LogStart, StampNamesTheFile)
{
    optflags &= ~OPT_NOSTAMP;
    std::wstring dir = temp_folder(L"stamp");
    wchar_t folder[OPT_TEXT];
    wcscpy(folder, dir.c_str());
    log_start(folder);
    log_close();
    /* "YYYY_MM_DD__HH_MM_SS__COMPUTER_" */
    std::wstring stamp = stamp_prefix;
    ASSERT_GT(stamp.size(), 22u);
    EXPECT_EQ(stamp[4], L'_');
    EXPECT_EQ(stamp.substr(10, 2), L"__");
    EXPECT_EQ(stamp.substr(20, 2), L"__");
    EXPECT_EQ(stamp.back(), L'_');
    EXPECT_TRUE(file_exists(dir + L"\\" + stamp + L"log.txt"));
}

TEST(LogTimers, ReportLayout)
{
    int saved = verbose;
    verbose = LOG_VERBOSE_TIMES;
    timer_devicescan = 12;
    error_count = 3;
    timer_indexes = 100;
    timer_sysinfo = 5;
    timer_matcher = 7;
    timer_chkupdate = 0;
    timer_startup = 1000;
    timer_indexsave = 1;
    timer_indexprint = 2;
    timer_total = 1234567;
    logcap_begin();
    timers_report();
    std::string got = logcap_end();
    EXPECT_EQ(got,
              "Times\n"
              "  devicescan:      12 (3 errors)\n"
              "  indexes:        100\n"
              "  sysinfo:          5\n"
              "  matcher:          7\n"
              "  chkupdate:        0\n"
              "  startup:       1000 (876)\n"
              "  indexsave:        1\n"
              "  indexprint:       2\n"
              "  total:      1234567\n");
    verbose = 0;
    logcap_begin();
    timers_report();
    EXPECT_EQ(logcap_end(), "");
    verbose = saved;
    error_count = 0;
}

TEST(LogErrors, ErrnoTexts)
{
    const struct {
        int err;
        const char *text;
    } cases[] = {
        {1, "Operation not permitted"}, {2, "No such file or directory"}, {15, "Unknown error"},
        {42, "Illegal byte sequence"},  {0, "Unknown error"},             {43, "Unknown error"},
        {-1, "Unknown error"},
    };
    for (const auto &c : cases) EXPECT_STREQ(errno_text_of(c.err), c.text) << c.err;
}

TEST(LogErrors, SysErrorIsLoggedAndCounted)
{
    int saved = verbose;
    verbose = 0;
    int before = error_count;
    logcap_begin();
    log_syserror(ERROR_FILE_NOT_FOUND, L"CreateFile()");
    EXPECT_EQ(logcap_end(), "") << "without LOG_VERBOSE_LOG_ERR nothing is written";
    EXPECT_EQ(error_count, before + 1) << "but the error is counted";

    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    log_syserror(ERROR_FILE_NOT_FOUND, L"CreateFile()");
    std::string got = logcap_end();
    EXPECT_EQ(got.rfind("ERROR with CreateFile():[2]'", 0), 0u) << got;
    EXPECT_EQ(error_count, before + 2);

    logcap_begin();
    EXPECT_FALSE(handle_close_checked((HANDLE)(ULONG_PTR)0x7FFFFFF0, L"WinMain", L"thr"));
    EXPECT_EQ(logcap_end(), "ERROR in WinMain(): failed CloseHandle(thr)\n");
    verbose = saved;
}
