/* Tests of the taskbar progress: callable from any thread, it leaves the thread's COM
   apartment as it found it (the GUI thread paints the list in its own). */
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <process.h>

#include "install/taskbar.h"

/* The apartment a thread is in before the call, and how a probe after the call finds
   it: S_FALSE when still initialised in that model, S_OK when the call undid what the
   thread had (or left nothing behind on a thread that had none). */
struct apartment_case_t {
    const char *name;
    int before;          /* -1 none, else a COINIT_ model */
    DWORD probe_model;   /* the model the probe asks for */
    HRESULT probe;       /* its expected answer */
    HRESULT got;
};

static unsigned __stdcall apartment_thread(void *arg)
{
    apartment_case_t *c = (apartment_case_t *)arg;
    HRESULT before = c->before >= 0 ? CoInitializeEx(NULL, (DWORD)c->before) : E_FAIL;
    taskbar_setprogress(NULL, TASKBAR_NORMAL, 500, 1000);
    taskbar_setprogress(NULL, TASKBAR_NOPROGRESS, 0, 0);
    c->got = CoInitializeEx(NULL, c->probe_model);
    if (SUCCEEDED(c->got)) CoUninitialize();
    if (SUCCEEDED(before)) CoUninitialize();
    return 0;
}

TEST(Taskbar, LeavesTheThreadsApartmentAsItWas)
{
    apartment_case_t cases[] = {
        {"no COM", -1, COINIT_MULTITHREADED, S_OK, E_FAIL},
        {"single-threaded", COINIT_APARTMENTTHREADED, COINIT_APARTMENTTHREADED, S_FALSE, E_FAIL},
        {"multithreaded", COINIT_MULTITHREADED, COINIT_MULTITHREADED, S_FALSE, E_FAIL},
    };
    for (auto &c : cases) {
        HANDLE t = (HANDLE)_beginthreadex(NULL, 0, apartment_thread, &c, 0, NULL);
        ASSERT_TRUE(t);
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
        EXPECT_EQ(c.got, c.probe) << c.name;
    }
}
