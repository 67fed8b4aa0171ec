/* Tests of the restore point: the library comes from the system folder only, the
   record the call gets, every result (the call replaced, Wine's own always fails),
   and the simulation of "-disableinstall". */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "core/settings.h"
#include "e2e.h"
#include "install/restorepoint.h"

static bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

/* The folder of a loaded module, lower case. */
static std::wstring module_folder(HMODULE mod)
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(mod, path, MAX_PATH);
    std::wstring s(path, n);
    s = s.substr(0, s.rfind(L'\\'));
    for (auto &c : s) c = towlower(c);
    return s;
}

/* A "SrClient.dll" in a folder that the search for a bare name visits before the
   system folder (as the program's own folder is) is what a bare name loads; the
   restore point never does. */
TEST(RestorePoint, LoadsOnlyTheSystemLibrary)
{
    ASSERT_TRUE(SetDllDirectoryW(FAKE_SRCLIENT_DIR));
    HMODULE stranger = LoadLibraryW(L"SrClient.dll");
    ASSERT_TRUE(stranger);
    std::wstring fake = FAKE_SRCLIENT_DIR;
    for (auto &c : fake) c = towlower(c);
    EXPECT_EQ(module_folder(stranger), fake) << "the premise: a bare name finds the stranger";
    FreeLibrary(stranger);

    restorepoint_t rp;
    ASSERT_TRUE(restorepoint_open(&rp));
    wchar_t sys[MAX_PATH];
    GetSystemDirectoryW(sys, MAX_PATH);
    std::wstring want = sys;
    for (auto &c : want) c = towlower(c);
    EXPECT_EQ(module_folder(rp.lib), want);
    EXPECT_TRUE(rp.set);
    restorepoint_close(&rp);
    EXPECT_FALSE(rp.lib);
    EXPECT_FALSE(rp.set);
    SetDllDirectoryW(NULL);
}

static struct {
    BOOL ret;
    DWORD status;
    int calls;
    RESTOREPOINTINFOW info;
} fake;

static BOOL WINAPI fake_set(RESTOREPOINTINFOW *info, STATEMGRSTATUS *status)
{
    fake.calls++;
    fake.info = *info;
    status->nStatus = fake.status;
    return fake.ret;
}

TEST(RestorePoint, RecordAndResults)
{
    int saved = verbose;
    verbose = LOG_VERBOSE_LOG_CON | LOG_VERBOSE_LOG_ERR;
    struct {
        const char *name;
        restorepoint_setfn_t call;   /* NULL: the system's (Wine's always fails) */
        BOOL ret;
        DWORD status;
        int result;
        const char *line;
    } rows[] = {
        {"made", fake_set, TRUE, 0, 1, "rt rest point{ 1(0)\n"},
        {"refused", fake_set, FALSE, ERROR_SERVICE_DISABLED, 0, "rt rest point{ 0(1058)\n"},
        {"the system's", NULL, FALSE, 0, 0, "rt rest point{ 0("},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        memset(&fake.info, 0x55, sizeof fake.info);
        fake.ret = r.ret;
        fake.status = r.status;
        fake.calls = 0;
        restorepoint_call = r.call;
        restorepoint_t rp;
        ASSERT_TRUE(restorepoint_open(&rp));
        logcap_begin();
        int result = restorepoint_set(&rp);
        std::string log = logcap_end();
        restorepoint_close(&rp);
        EXPECT_EQ(result != 0, r.result != 0);
        EXPECT_TRUE(has(log, r.line)) << log;
        EXPECT_EQ(has(log, "ERROR in thread_install: Failed to create restore point\n"), r.result == 0) << log;
        if (r.call) {
            EXPECT_EQ(fake.calls, 1);
            EXPECT_EQ(fake.info.dwEventType, (DWORD)BEGIN_SYSTEM_CHANGE);
            EXPECT_EQ(fake.info.dwRestorePtType, (DWORD)DEVICE_DRIVER_INSTALL);
            EXPECT_EQ(fake.info.llSequenceNumber, 0);
            EXPECT_EQ(std::wstring(fake.info.szDescription), L"Installed drivers");
            wchar_t zeros[MAX_DESC_W] = {0};
            EXPECT_EQ(memcmp(fake.info.szDescription + 18, zeros, (MAX_DESC_W - 18) * sizeof(wchar_t)), 0)
                << "the rest of the description is zeroed";
        }
    }
    restorepoint_call = NULL;
    verbose = saved;
}

/* "-disableinstall": a pause instead of the call, reported as made. */
TEST(RestorePoint, SimulatedWithoutACall)
{
    settings_reset();
    optflags |= OPT_DISABLEINSTALL;
    fake.calls = 0;
    restorepoint_call = fake_set;
    restorepoint_t rp;
    ASSERT_TRUE(restorepoint_open(&rp));
    logcap_begin();
    int result = restorepoint_set(&rp);
    std::string log = logcap_end();
    restorepoint_close(&rp);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(fake.calls, 0);
    EXPECT_TRUE(has(log, "rt rest point{ 1(0)\n")) << log;
    restorepoint_call = NULL;
    settings_reset();
}
