/* Tests of the x86-64 helper: the program of resource 209 run on Wine's 64-bit side
   with its output and full exit code, and the result layout that it shares with the
   program. */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/resource.h"
#include "e2e.h"
#include "install64/install64.h"

static bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

/* One helper exit code: the call's outcome, its restart flag, and what the program
   reads back. An error never reads as installed, and keeps its own value. */
TEST(Install64Layout, ResultsAndExitCodes)
{
    struct {
        int ok;
        unsigned err;
        int restart;
        unsigned code;        /* the helper's exit code */
        unsigned result;      /* what the program reads */
        int read_restart;     /* the program's restart flag afterwards (it starts at 9) */
    } rows[] = {
        {1, 0, 0, 1, 1, 0},
        {1, 0, 1, 0x80000001, 1, 1},
        {1, 1, 0, 1, 1, 0},   /* a stale error beside a success changes nothing */
        {0, 1, 0, INSTALL64_ERROR1, INSTALL64_ERROR1, 9},
        {0, 1, 1, INSTALL64_ERROR1, INSTALL64_ERROR1, 9},
        {0, 2, 0, 2, 2, 9},
        {0, 0xE000020B, 1, 0xE000020B, 0xE000020B, 9},
        {0, 0xE0000235, 0, 0xE0000235, 0xE0000235, 9},
        {0, 0, 0, 0, 0, 9},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(::testing::Message() << r.ok << "," << std::hex << r.err << "," << r.restart);
        unsigned code = install64_exitcode(install64_result(r.ok, r.err), r.restart);
        EXPECT_EQ(code, r.code);
        int restart = 9;
        EXPECT_EQ(install64_read(code, &restart), r.result);
        EXPECT_EQ(restart, r.read_restart);
    }
}

/* Runs the helper with the arguments args and returns its exit code and output. */
static unsigned helper_run(const std::wstring &exe, const std::wstring &args, std::string *out, BOOL *wow64)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
    HANDLE rd, wr;
    if (!CreatePipe(&rd, &wr, &sa, 0)) return 0xFFFFFFFF;
    SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = si.hStdError = wr;
    PROCESS_INFORMATION pi;
    std::wstring cmd = L"\"" + exe + L"\"" + args;
    std::vector<wchar_t> line(cmd.begin(), cmd.end());
    line.push_back(0);
    BOOL ok = CreateProcessW(exe.c_str(), line.data(), NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi);
    CloseHandle(wr);
    if (!ok) {
        CloseHandle(rd);
        return 0xFFFFFFFF;
    }
    char buf[4096];
    DWORD n;
    while (ReadFile(rd, buf, sizeof buf, &n, NULL) && n) out->append(buf, n);
    CloseHandle(rd);
    WaitForSingleObject(pi.hProcess, 30000);
    *wow64 = TRUE;
    IsWow64Process(pi.hProcess, wow64);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::string lf;
    for (char c : *out)
        if (c != '\r') lf += c;
    *out = lf;
    return code;
}

/* The helper as the program carries it runs as a 64-bit process beside this 32-bit
   one; Wine's installation call succeeds for any ID, the wrong argument counts fail
   without a stale error. */
TEST(Install64Helper, RunsOnThe64BitSide)
{
    BOOL self = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &self));
    ASSERT_TRUE(self) << "a 32-bit process on 64-bit Wine";
    const void *data;
    int size;
    ASSERT_TRUE(get_resource(RES_INSTALL64, &data, &size));
    std::wstring dir = e2e_workdir(L"install64");
    std::wstring exe = dir + L"\\install64.exe";
    ASSERT_TRUE(file_write(exe, std::string((const char *)data, (size_t)size)));
    std::wstring inf = std::wstring(TESTS_DATA) + L"\\inf\\network.inf";

    struct {
        std::wstring args;
        unsigned code;
        std::vector<std::string> lines;
    } rows[] = {
        {L" \"PCI\\VEN_8086&DEV_1234\" \"" + inf + L"\"", 1,
         {"Start\n", "Install64.exe 'PCI\\VEN_8086&DEV_1234' '" + narrow(inf) + "'\n", "Finished 1,0,"}},
        {L" one", 0, {"Start\n", "argc=2\n", "Finished 0,0,0(0)\n", "ERROR with :[0]'"}},
        {L"", 0, {"argc=1\n", "Finished 0,0,0(0)\n"}},
        {L" a b c", 0, {"argc=4\n"}},
    };
    for (const auto &r : rows) {
        std::string out;
        BOOL wow64 = TRUE;
        unsigned code = helper_run(exe, r.args, &out, &wow64);
        SCOPED_TRACE(narrow(r.args));
        EXPECT_EQ(code, r.code) << out;
        EXPECT_FALSE(wow64) << "the helper runs on the 64-bit side";
        EXPECT_TRUE(has(out, "Command: '\"" + narrow(exe) + "\"" + narrow(r.args) + "'\n")) << out;
        for (const auto &l : r.lines) EXPECT_TRUE(has(out, l)) << l << "\n" << out;
    }
}
