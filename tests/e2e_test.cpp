/* Tests of the harness's process running: a program that hangs, or that leaves a
   process holding its output open, must not stall the test that started it. */
#include <windows.h>

#include <gtest/gtest.h>

#include "e2e.h"

static std::wstring child_exe(void)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(NULL, self, MAX_PATH);
    std::wstring bin = self;
    return bin.substr(0, bin.rfind(L'\\')) + L"\\e2e_child.exe";
}

static bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

/* Far above what a call may take past its timeout (the drain time and the ending of
   a process), far below the test's own time-out. */
static const DWORD RETURN_BOUND_MS = 20000;

TEST(E2ERun, ProgramThatHangsIsEndedAtTheTimeout)
{
    std::wstring dir = e2e_workdir(L"e2e_hang");
    DWORD t0 = GetTickCount();
    e2e_result_t r = e2e_run_exe(child_exe(), dir, L"hang", L"logs", 1500);
    DWORD spent = GetTickCount() - t0;
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0xFFFFFFFFu);
    EXPECT_TRUE(has(r.out, "child up")) << r.out;
    EXPECT_GE(spent, 1400u);
    EXPECT_LT(spent, 1500u + RETURN_BOUND_MS);
}

/* The program ends, but the process it started holds the output pipe for ever. */
TEST(E2ERun, ProcessHoldingTheOutputDoesNotStallTheCall)
{
    std::wstring dir = e2e_workdir(L"e2e_spawn");
    DWORD t0 = GetTickCount();
    e2e_result_t r = e2e_run_exe(child_exe(), dir, L"spawn", L"logs", 60000);
    DWORD spent = GetTickCount() - t0;
    ASSERT_TRUE(r.started);
    unsigned long pid = 0;
    size_t at = r.out.find("grandchild ");
    if (at != std::string::npos) pid = strtoul(r.out.c_str() + at + 11, NULL, 10);
    if (pid) {
        HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (h) {
            TerminateProcess(h, 1);
            WaitForSingleObject(h, 5000);
            CloseHandle(h);
        }
    }
    EXPECT_NE(pid, 0u) << r.out;
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.pipe_held);
    EXPECT_EQ(r.exit_code, 7u);
    EXPECT_LT(spent, RETURN_BOUND_MS);
}

/* Output larger than the pipe holds, and a full exit code, from a program that ends. */
TEST(E2ERun, ProgramThatEndsGivesAllItsOutput)
{
    std::wstring dir = e2e_workdir(L"e2e_lines");
    e2e_result_t r = e2e_run_exe(child_exe(), dir, L"lines 20000", L"logs", 60000);
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timed_out);
    EXPECT_FALSE(r.pipe_held);
    EXPECT_EQ(r.exit_code, 3u);
    EXPECT_TRUE(has(r.out, "line 0")) << r.out.substr(0, 200);
    EXPECT_TRUE(has(r.out, "line 19999")) << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
}
