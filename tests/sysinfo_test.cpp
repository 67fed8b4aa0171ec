/* sysinfo_test.cpp: the laptop rules, EDID decoding and the monitor registry walk,
   version and architecture emulation, the fast information and the WMI query under
   Wine. */
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <process.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "e2e.h"
#include "state/state.h"
#include "state/sysinfo.h"
#include "state/wmi.h"
#include "statetest.h"

TEST(LaptopRules, Table)
{
    struct {
        const char *name;
        int chassis;
        int battery_flag;                        /* 128: no system battery */
        std::vector<std::pair<int, int>> monitors; /* (vertical, horizontal) cm */
        bool ac_adapter;
        int expected;
    } rows[] = {
        {"desktop chassis beats a small wide panel", 3, 1, {{19, 34}}, true, 0},
        {"notebook chassis without a monitor or battery", 10, 128, {}, false, 1},
        {"no battery and no AC adapter", 0, 128, {{19, 34}}, false, 0},
        {"no battery but an AC adapter goes on to the monitors", 0, 128, {{19, 34}}, true, 1},
        {"battery, no readable EDID", 0, 1, {}, false, 1},
        {"15 inch wide panel", 0, 1, {{19, 34}}, false, 1},
        {"23 inch wide monitor", 0, 1, {{30, 53}}, false, 0},
        {"17 inch 5:4 monitor", 0, 1, {{27, 34}}, false, 0},
        {"the smallest monitor decides", 9, 8, {{30, 53}, {19, 34}}, false, 1},
        {"equal diagonal: a later narrow one is not taken", 0, 1, {{19, 34}, {24, 30}}, false, 1},
        {"equal diagonal: a later wide one is taken", 0, 1, {{24, 30}, {19, 34}}, false, 1},
        {"equal diagonal, both narrow", 0, 1, {{24, 30}, {24, 30}}, false, 0},
        {"a monitor above 99 inches is never chosen", 0, 1, {{170, 200}}, false, 0},
    };
    for (const auto &r : rows) {
        state_t state;
        state_create(&state);
        state.chassis = r.chassis;
        set_battery(&state, 1, r.battery_flag, 255, 0xFFFFFFFF, 0xFFFFFFFF);
        set_monitors(&state, r.monitors);
        add_device(&state, L"Some device", {L"PCI\\VEN_8086&DEV_1234"});
        /* Only hardware IDs count, never compatible IDs. */
        int other = add_device(&state, L"Other", {L"ACPI\\PNP0C0A"});
        state_device(&state, other)->compatids = put_multisz(&state, {L"*ACPI0003"});
        if (r.ac_adapter) add_device(&state, L"AC adapter", {L"ACPI\\ACPI0003", L"*acpi0003"});
        laptop_detected = -1;
        state_detectlaptop(&state);
        EXPECT_EQ(laptop_detected, r.expected) << r.name;
        state_destroy(&state);
    }
}

TEST(Edid, PnpIdDecoding)
{
    struct {
        std::vector<unsigned char> bytes; /* from byte 8 on */
        int size;
        const wchar_t *expected;
    } rows[] = {
        {{0x10, 0xAC, 0x34, 0x12}, 128, L"DEL1234"},
        {{0x4C, 0x2D, 0xCD, 0x0A}, 128, L"SAM0ACD"},
        {{0x10, 0xAC, 0x34, 0x12}, 11, L""},  /* too short to hold the ID */
    };
    for (const auto &r : rows) {
        unsigned char edid[128] = {0};
        memcpy(edid + 8, r.bytes.data(), r.bytes.size());
        wchar_t id[8] = L"x";
        EXPECT_EQ(edid_pnpid(edid, r.size, id), r.expected[0] ? 1 : 0);
        EXPECT_STREQ(id, r.expected);
    }
}

/* Monitor instance keys under Enum\DISPLAY, written for one test and removed after.
   Each test has a monitor ID of its own: the tests run in parallel processes. */
class EdidRegistry : public ::testing::Test {
protected:
    std::wstring root;
    unsigned char id_lo = 0, id_hi = 0;   /* EDID bytes 10 and 11 of the monitor ID */

    /* The monitor "DEL" followed by the four hex digits of product. */
    void use_monitor(unsigned product)
    {
        id_lo = (unsigned char)product;
        id_hi = (unsigned char)(product >> 8);
        wchar_t name[16];
        wformat(name, 16, L"DEL%04X", product);
        root = std::wstring(L"SYSTEM\\CurrentControlSet\\Enum\\DISPLAY\\") + name;
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, root.c_str());
    }
    std::wstring device_id(const wchar_t *driver) const
    {
        return L"MONITOR\\" + root.substr(root.rfind(L'\\') + 1) + L"\\" + driver;
    }

    void TearDown() override
    {
        if (!root.empty()) RegDeleteTreeW(HKEY_LOCAL_MACHINE, root.c_str());
    }

    void add_instance(const wchar_t *name, const wchar_t *driver, const std::vector<unsigned char> &edid)
    {
        HKEY inst, params;
        std::wstring path = root + L"\\" + name;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &inst, NULL), 0);
        RegSetValueExW(inst, L"Driver", 0, REG_SZ, (const BYTE *)driver, (DWORD)(wcslen(driver) + 1) * 2);
        ASSERT_EQ(RegCreateKeyExW(inst, L"Device Parameters", 0, NULL, 0, KEY_ALL_ACCESS, NULL, &params, NULL), 0);
        RegSetValueExW(params, L"EDID", 0, REG_BINARY, edid.data(), (DWORD)edid.size());
        RegCloseKey(params);
        RegCloseKey(inst);
    }

    std::vector<unsigned char> edid(int size, unsigned char v, unsigned char h) const
    {
        std::vector<unsigned char> e(128, 0);
        e[8] = 0x10, e[9] = 0xAC, e[10] = id_lo, e[11] = id_hi;
        e[21] = h, e[22] = v;
        e.resize(size);
        return e;
    }
};

static const wchar_t *DRIVER = L"{4d36e96e-e325-11ce-bfc1-08002be10318}\\0007";

TEST_F(EdidRegistry, SizeFromTheMatchingInstance)
{
    use_monitor(0x1234);
    add_instance(L"1&other", L"{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001", edid(128, 50, 90));
    add_instance(L"2&this", DRIVER, edid(128, 19, 34));
    int v = -1, h = -1;
    EXPECT_EQ(edid_monitorsize(device_id(DRIVER).c_str(), &v, &h), 1);
    EXPECT_EQ(v, 19);
    EXPECT_EQ(h, 34);
}

/* An EDID with extension blocks (128 bytes each, up to 255 of them) is longer than
   the first read's buffer: its size is still found. */
TEST_F(EdidRegistry, EdidWithExtensionBlocks)
{
    use_monitor(0x2468);
    for (int size : {256, 257, 384, 512, 128 * 256}) {
        std::vector<unsigned char> e = edid(128, 30, 53);
        e.resize((size_t)size, 0xA5);
        add_instance(L"0001", DRIVER, e);
        int v = -1, h = -1;
        EXPECT_EQ(edid_monitorsize(device_id(DRIVER).c_str(), &v, &h), 1) << size;
        EXPECT_EQ(v, 30) << size;
        EXPECT_EQ(h, 53) << size;
    }
}

TEST_F(EdidRegistry, RefusedInstances)
{
    use_monitor(0x5678);
    std::vector<unsigned char> other = edid(128, 19, 34);
    other[10] ^= 1;
    struct {
        const char *name;
        const wchar_t *driver;
        std::vector<unsigned char> edid;
    } rows[] = {
        {"EDID shorter than the bytes read", DRIVER, edid(22, 19, 34)},
        {"driver compared case-sensitively", L"{4D36E96E-E325-11CE-BFC1-08002BE10318}\\0007", edid(128, 19, 34)},
        {"EDID of another monitor", DRIVER, other},
    };
    for (const auto &r : rows) {
        add_instance(L"0001", r.driver, r.edid);
        int v = -1, h = -1;
        EXPECT_EQ(edid_monitorsize(device_id(DRIVER).c_str(), &v, &h), 0) << r.name;
        EXPECT_EQ(v | h, 0) << r.name;
    }
    add_instance(L"0001", DRIVER, edid(23, 19, 34));
    int v = -1, h = -1;
    EXPECT_EQ(edid_monitorsize(device_id(DRIVER).c_str(), &v, &h), 1) << "23 bytes are enough";
    EXPECT_EQ(edid_monitorsize(L"MONITOR\\DEL5678", &v, &h), 0) << "no driver part";
    EXPECT_EQ(edid_monitorsize(L"MONITOR\\NONE999\\x", &v, &h), 0) << "no such monitor key";
}

TEST(Emulation, VersionAndArchitecture)
{
    test_settings(0);
    state_t state;
    state_create(&state);
    state_readsysinfo(&state);
    DWORD build = state.version.dwBuildNumber;
    int real64 = state.is64;

    emul_osversion = 100;
    state_readsysinfo(&state);
    EXPECT_EQ(state.version.dwMajorVersion, 10u);
    EXPECT_EQ(state.version.dwMinorVersion, 0u);
    EXPECT_EQ(state.version.dwBuildNumber, build) << "the build stays real";
    EXPECT_STREQ(state_winvertext(&state), L"Windows 10");
    EXPECT_EQ(state.is64, real64);

    emul_osversion = 61;
    emul_arch = 32;
    state_applyemulation(&state);
    EXPECT_EQ(state.version.dwMajorVersion * 10 + state.version.dwMinorVersion, 61u);
    EXPECT_EQ(state.is64, 0);
    emul_arch = 64;
    state_applyemulation(&state);
    EXPECT_EQ(state.is64, 1);
    state_destroy(&state);
    settings_reset();
}

TEST(Emulation, VersionNames)
{
    struct {
        int major, minor, is64;
        const wchar_t *name;
    } rows[] = {
        {5, 0, 0, L"Windows 2000"}, {5, 1, 0, L"Windows XP"},
        {5, 2, 0, L"Windows Server 2003"}, {5, 2, 1, L"Windows XP"},
        {6, 1, 1, L"Windows 7"},    {6, 3, 0, L"Windows 8.1"},
        {6, 4, 0, L"Windows 10"},   {10, 0, 1, L"Windows 10"},
        {6, 5, 0, L"Unknown OS"},   {0, 0, 0, L"Unknown OS"},
    };
    for (const auto &r : rows) {
        state_t state;
        memset(&state, 0, sizeof state);
        state.version.dwMajorVersion = r.major;
        state.version.dwMinorVersion = r.minor;
        state.is64 = r.is64;
        EXPECT_STREQ(state_winvertext(&state), r.name) << r.major << "." << r.minor;
    }
}

TEST(FastInfo, ArchitectureFromTheEnvironment)
{
    test_settings(0);
    struct {
        const wchar_t *arch, *wow;
        int expected;
    } rows[] = {
        {L"x86", NULL, 0}, {L"x86", L"AMD64", 1}, {L"amd64", NULL, 1}, {L"IA64", NULL, 0}, {L"x86", L"", 0},
    };
    wchar_t saved_arch[64] = L"", saved_wow[64] = L"";
    DWORD had_arch = GetEnvironmentVariableW(L"PROCESSOR_ARCHITECTURE", saved_arch, 64);
    DWORD had_wow = GetEnvironmentVariableW(L"PROCESSOR_ARCHITEW6432", saved_wow, 64);
    for (const auto &r : rows) {
        SetEnvironmentVariableW(L"PROCESSOR_ARCHITECTURE", r.arch);
        SetEnvironmentVariableW(L"PROCESSOR_ARCHITEW6432", r.wow);
        state_t state;
        state_create(&state);
        state_readsysinfo(&state);
        EXPECT_EQ(state.is64, r.expected) << narrow(r.arch) << " " << (r.wow ? narrow(r.wow) : "unset");
        state_destroy(&state);
    }
    SetEnvironmentVariableW(L"PROCESSOR_ARCHITECTURE", had_arch ? saved_arch : NULL);
    SetEnvironmentVariableW(L"PROCESSOR_ARCHITEW6432", had_wow ? saved_wow : NULL);
}

TEST(FastInfo, HeadUnderWine)
{
    test_settings(0);
    state_t state;
    state_create(&state);
    state.board_maker = state_putwstr(&state, L"from an earlier pass");
    state_readsysinfo(&state);
    EXPECT_EQ(state.board_maker, 0) << "no offset into the emptied text survives";
    EXPECT_EQ(state.version.dwOSVersionInfoSize, sizeof(OSVERSIONINFOEXW));
    EXPECT_GE(state.version.dwMajorVersion, 5u);
    EXPECT_EQ(state.locale, GetUserDefaultLCID());
    wchar_t windir[MAX_PATH], temp[MAX_PATH];
    GetEnvironmentVariableW(L"windir", windir, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH);
    EXPECT_EQ(std::wstring(state_wtext(&state, state.inf_dir)), std::wstring(windir) + L"\\inf\\");
    EXPECT_STREQ(state_wtext(&state, state.temp_dir), temp);
    SYSTEM_POWER_STATUS power;
    GetSystemPowerStatus(&power);
    EXPECT_EQ(memcmp(state_batteryrecord(&state), &power, STATE_BATTERY_SIZE), 0);
    EXPECT_GT(state.monitors, 0) << "the list exists even when no EDID is readable";
    state_destroy(&state);
}

TEST(BoardInfo, WmiAnswersUnderWine)
{
    test_settings(0);
    std::vector<wchar_t> buf(5 * WMI_TEXT);
    wchar_t *t = buf.data();
    int32_t chassis = -1;
    ASSERT_EQ(wmi_sysinfo(t, t + WMI_TEXT, t + 2 * WMI_TEXT, t + 3 * WMI_TEXT, t + 4 * WMI_TEXT, &chassis), 1);
    EXPECT_NE(chassis, -1) << "the enclosure gave its chassis type";
    EXPECT_NE(t[3 * WMI_TEXT], 0) << "the computer system names its maker";

    state_t state;
    state_create(&state);
    state_readboardinfo(&state);
    EXPECT_STREQ(state_wtext(&state, state.board_maker), t);
    EXPECT_STREQ(state_wtext(&state, state.board_model), t + WMI_TEXT);
    EXPECT_STREQ(state_wtext(&state, state.board_product), t + 2 * WMI_TEXT);
    EXPECT_STREQ(state_wtext(&state, state.cs_maker), t + 3 * WMI_TEXT);
    EXPECT_STREQ(state_wtext(&state, state.cs_model), t + 4 * WMI_TEXT);
    EXPECT_EQ(state.chassis, chassis);
    state_destroy(&state);
}

static unsigned __stdcall board_pass(void *arg)
{
    state_t *state = (state_t *)arg;
    state_readboardinfo(state);
    return 0;
}

/* Every pass runs the board query on a fresh loader thread; the process's COM
   security was set up by the first (or by someone else before it), and a later pass
   must still read the identification. */
TEST(BoardInfo, LaterPassesStillRead)
{
    test_settings(0);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(NULL, COINIT_MULTITHREADED)));
    /* Set up here first, as a host program might: the query's own attempt is then too late. */
    (void)CoInitializeSecurity(NULL, -1, NULL, NULL, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                               NULL, EOAC_NONE, NULL);
    for (int pass = 0; pass < 3; pass++) {
        state_t state;
        state_create(&state);
        HANDLE thread = (HANDLE)_beginthreadex(NULL, 0, board_pass, &state, 0, NULL);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        EXPECT_NE(state_wtext(&state, state.cs_maker)[0], 0) << "pass " << pass;
        EXPECT_EQ(wmi_security_done, 1);
        state_destroy(&state);
    }
    CoUninitialize();
}

/* A security set-up that the system refuses with a given result, counting its calls. */
static HRESULT security_result;
static int security_calls;
static HRESULT security_fake(void)
{
    security_calls++;
    return security_result;
}

static int wmi_run(void)
{
    std::vector<wchar_t> buf(5 * WMI_TEXT);
    wchar_t *t = buf.data();
    int32_t chassis = 0;
    int ok = wmi_sysinfo(t, t + WMI_TEXT, t + 2 * WMI_TEXT, t + 3 * WMI_TEXT, t + 4 * WMI_TEXT, &chassis);
    return ok && t[3 * WMI_TEXT] ? 1 : 0;
}

/* The system takes the security set-up once per process: it is attempted once, "too
   late" counts as done, and after a refusal later passes still read. */
TEST(BoardInfo, SecuritySetUpOncePerProcess)
{
    test_settings(0);
    struct {
        HRESULT result;
        int first;                  /* the first run's result */
    } rows[] = {{RPC_E_TOO_LATE, 1}, {E_ACCESSDENIED, 0}, {S_OK, 1}};
    for (const auto &r : rows) {
        wmi_security_done = 0;
        security_result = r.result;
        security_calls = 0;
        wmi_initsecurity = security_fake;
        EXPECT_EQ(wmi_run(), r.first) << std::hex << r.result;
        EXPECT_EQ(wmi_run(), 1) << std::hex << r.result << ": a later pass reads the board";
        EXPECT_EQ(wmi_run(), 1) << std::hex << r.result;
        EXPECT_EQ(security_calls, 1) << std::hex << r.result;
    }
}

TEST(BoardInfo, PlaceholderNames)
{
    state_t state;
    state_create(&state);
    state.board_product = state_putwstr(&state, L"To be filled by O.E.M. Product Name");
    state.board_maker = state_putwstr(&state, L"System Vendor");
    state.cs_model = state_putwstr(&state, L"X550");
    state.cs_maker = state_putwstr(&state, L"ASUS");
    EXPECT_STREQ(state_productname(&state), L"X550");
    EXPECT_STREQ(state_makername(&state), L"ASUS");
    EXPECT_STREQ(state_modelname(&state), L"X550") << "an empty board model";
    state.board_model = state_putwstr(&state, L"Rev 1.0");
    state.board_maker = state_putwstr(&state, L"Gigabyte");
    EXPECT_STREQ(state_modelname(&state), L"Rev 1.0");
    EXPECT_STREQ(state_makername(&state), L"Gigabyte");
    state_destroy(&state);
}
