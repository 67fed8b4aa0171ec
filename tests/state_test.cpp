/* state_test.cpp: the state record, the device scan over Wine's devices, status
   classes, the device log blocks and the text lock under two filling threads. */
#include <gtest/gtest.h>

#include <windows.h>
#include <process.h>

#include <set>
#include <string>
#include <vector>

#include "core/log.h"
#include "e2e.h"
#include "state/state.h"
#include "statetest.h"

TEST(DeviceStatus, ClassTable)
{
    struct {
        unsigned result, node, problem;
        int expected;
    } rows[] = {
        {13, 0x8, 0, 0},        /* not present, whatever the bits */
        {37, 0x400, 22, 0},
        {0, 0x400, 22, 1},      /* disabled */
        {0, 0x400 | 0x8, 28, 2},/* a problem beats running */
        {0, 0x8000 | 0x8, 0, 3},
        {0, 0x8, 0, 4},
        {0, 0, 0, 5},
        {1, 0x8, 0, 4},         /* another failed query leaves the bits in charge */
    };
    for (const auto &r : rows) {
        device_t dev;
        memset(&dev, 0, sizeof dev);
        dev.status_result = r.result;
        dev.node_status = r.node;
        dev.problem = r.problem;
        EXPECT_EQ(device_statusindex(&dev), r.expected) << r.result << " " << r.node << " " << r.problem;
    }
}

TEST(StateRecord, CreateReservesEmptyText)
{
    state_t state;
    ASSERT_TRUE(state_create(&state));
    EXPECT_EQ(state.text_heap.used, 2);
    EXPECT_EQ(state.text[0] | state.text[1], 0);
    EXPECT_EQ(state.revision, STATE_REVISION);
    EXPECT_STREQ(state_wtext(&state, 0), L"");
    EXPECT_STREQ(state_wtext(&state, 5000), L"") << "an offset past the text reads empty";
    EXPECT_EQ(state_monitorcount(&state), 0);
    EXPECT_EQ(state_batteryrecord(&state)->BatteryFlag, 255) << "no record reads as unknown";
    state_destroy(&state);
    state_destroy(&state);  /* a destroyed state is a zeroed one */
    EXPECT_EQ(state.text, nullptr);
}

/* One device as the system lists it, for comparison with the scan. */
struct sysdevice_t {
    std::wstring instance;
    std::vector<std::wstring> hwids;
};

static std::vector<sysdevice_t> system_devices()
{
    std::vector<sysdevice_t> out;
    HDEVINFO set = SetupDiGetClassDevsW(NULL, NULL, NULL, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    SP_DEVINFO_DATA data;
    for (DWORD i = 0;; i++) {
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInfo(set, i, &data)) break;
        sysdevice_t dev;
        wchar_t id[1024];
        if (SetupDiGetDeviceInstanceIdW(set, &data, id, 1024, NULL)) dev.instance = id;
        BYTE buf[8192] = {0};
        if (SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_HARDWAREID, NULL, buf, sizeof buf - 4, NULL))
            for (const wchar_t *p = (const wchar_t *)buf; *p; p += wcslen(p) + 1) dev.hwids.push_back(p);
        out.push_back(dev);
    }
    SetupDiDestroyDeviceInfoList(set);
    return out;
}

static bool class_key_opens(const std::wstring &driverkey)
{
    HKEY key;
    std::wstring path = L"SYSTEM\\CurrentControlSet\\Control\\Class\\" + driverkey;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key)) return false;
    RegCloseKey(key);
    return true;
}

TEST(DeviceScan, FindsWineDevicesWithTheirIds)
{
    test_settings(0);
    state_t state;
    state_create(&state);
    state_enumdevices(&state);

    std::vector<sysdevice_t> expected = system_devices();
    ASSERT_GE(expected.size(), 4u) << "Wine lists its bus, HID and display devices";
    ASSERT_EQ(state_devicecount(&state), (int)expected.size());
    bool winebus = false;
    for (int i = 0; i < state_devicecount(&state); i++) {
        const device_t *dev = state_device(&state, i);
        EXPECT_EQ(state_wtext(&state, dev->instanceid), expected[i].instance);
        EXPECT_EQ(read_multisz(&state, dev->hwids), expected[i].hwids) << i;
        EXPECT_EQ(dev->devinfo.cbSize, sizeof(SP_DEVINFO_DATA));
        if (expected[i].instance == L"ROOT\\WINE\\WINEBUS") {
            winebus = true;
            EXPECT_EQ(read_multisz(&state, dev->hwids), std::vector<std::wstring>{L"root\\winebus"});
            EXPECT_STREQ(state_wtext(&state, dev->desc), L"Wine HID bus driver");
        }
        /* A driver record exactly for the devices whose driver key exists. */
        std::wstring key = state_wtext(&state, dev->driverkey);
        bool has_key = dev->driverkey && class_key_opens(key);
        EXPECT_EQ(dev->driver_index >= 0, has_key) << i << " " << narrow(key);
        if (dev->driver_index >= 0) {
            EXPECT_LT(dev->driver_index, state_drivercount(&state));
            HKEY k;
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, (L"SYSTEM\\CurrentControlSet\\Control\\Class\\" + key).c_str(), 0,
                          KEY_QUERY_VALUE, &k);
            wchar_t inf[260] = {0};
            DWORD size = sizeof inf - 2;
            RegQueryValueExW(k, L"InfPath", NULL, NULL, (BYTE *)inf, &size);
            RegCloseKey(k);
            EXPECT_STREQ(state_wtext(&state, state_devicedriver(&state, dev)->inf_name), inf);
        }
    }
    EXPECT_TRUE(winebus);
    /* Every driver record belongs to one device, in the devices' order. */
    int next = 0;
    for (int i = 0; i < state_devicecount(&state); i++)
        if (state_device(&state, i)->driver_index >= 0) {
            EXPECT_EQ(state_device(&state, i)->driver_index, next++);
        }
    EXPECT_EQ(next, state_drivercount(&state));
    state_destroy(&state);
}

TEST(DeviceScan, TextsDoNotOverlap)
{
    test_settings(0);
    state_t state;
    state_create(&state);
    state_enumdevices(&state);
    ASSERT_GT(state_devicecount(&state), 0);
    /* Every text of every device ends before the next one starts. */
    std::vector<std::pair<int, int>> spans;
    for (int i = 0; i < state_devicecount(&state); i++) {
        const device_t *d = state_device(&state, i);
        for (int off : {d->instanceid, d->desc, d->driverkey, d->manufacturer, d->friendlyname}) {
            if (!off) continue;
            spans.push_back({off, off + (int)(wcslen(state_wtext(&state, off)) + 1) * 2});
        }
        for (int off : {d->hwids, d->compatids}) {
            if (!off) continue;
            int len = 0;
            for (const std::wstring &s : read_multisz(&state, off)) len += (int)s.size() + 1;
            spans.push_back({off, off + (len + 1) * 2});
        }
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); i++) EXPECT_LE(spans[i - 1].second, spans[i].first);
    EXPECT_LE(spans.back().second, state.text_heap.used);
    state_destroy(&state);
}

TEST(DeviceLog, IdBlocksAndStatus)
{
    test_settings(0);
    state_t state;
    state_create(&state);
    int bare = add_device(&state, L"Bare", {});
    int ids = add_device(&state, L"With IDs", {L"PCI\\VEN_1234&DEV_5678", L"PCI\\VEN_1234"});
    device_t *dev = state_device(&state, ids);
    dev->compatids = put_multisz(&state, {L"PCI\\CC_0300"});
    dev->node_status = 0x400;
    dev->problem = 28;
    int compat_only = add_device(&state, L"Compat only", {});
    state_device(&state, compat_only)->compatids = put_multisz(&state, {L"USB\\Class_03"});

    logcap_begin();
    device_dumpids(state_device(&state, bare), &state);
    std::string bare_log = logcap_end();
    EXPECT_EQ(bare_log, "NoID\n");

    logcap_begin();
    device_dumpids(state_device(&state, ids), &state);
    device_dump(state_device(&state, ids), &state);
    std::string log = logcap_end();
    EXPECT_NE(log.find("HardwareID\n  PCI\\VEN_1234&DEV_5678\n  PCI\\VEN_1234\nCompatibleID\n  PCI\\CC_0300\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("DeviceInfo\n  Name:         With IDs\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  Status:       The device has the following problem: 28\n  Manufacturer: \n"),
              std::string::npos) << log;

    logcap_begin();
    device_dumpids(state_device(&state, compat_only), &state);
    EXPECT_EQ(logcap_end(), "NoID\nCompatibleID\n  USB\\Class_03\n");
    state_destroy(&state);
}

TEST(DriverLog, ScoreAndFilterLines)
{
    test_settings(LOG_VERBOSE_BATCH);
    state_t state;
    state_create(&state);
    state.version.dwMajorVersion = 6;
    state.inf_dir = state_putwstr(&state, L"C:\\windows\\inf\\");
    driver_t *drv = (driver_t *)heap_additem_addr(&state.drivers_heap);
    drv->desc = state_putwstr(&state, L"Wine Adapter");
    drv->matching_id = state_putwstr(&state, L"pci\\ven_0000");
    drv->inf_name = state_putwstr(&state, L"oem1.inf");
    drv->inf_section = state_putwstr(&state, L"Install");
    drv->inf_sectionext = state_putwstr(&state, L".NTx86");
    drv->datever = {0, 0, 0, 1, 2, 3, 4};
    drv->identifier_score = 0x1003;
    drv->feature_score = 0xFF;

    logcap_begin();
    driver_dump(drv, &state);
    std::string log = logcap_end();
    /* Unsigned on 6.x with ".nt": 0x80000000 + the ID score + the feature score above it. */
    EXPECT_NE(log.find("  Score:    80FF1003 1003\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  Version:  1.2.3.4\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  inf:      C:\\windows\\inf\\oem1.inf,Install.NTx86\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  Filter:   \"Wine Adapter\"=a,pci\\ven_0000\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  Date:     unknown\n"), std::string::npos) << "an undated driver\n" << log;

    /* The date is in the short form of the dumped state's locale, not this machine's. */
    drv->datever.day = 17;
    drv->datever.month = 3;
    drv->datever.year = 2015;
    state.locale = 0x407;
    logcap_begin();
    driver_dump(drv, &state);
    log = logcap_end();
    EXPECT_NE(log.find("  Date:     17."), std::string::npos) << log;

    drv->catalog_bits = 0x20;  /* signed for x86: no penalty */
    EXPECT_EQ(score_installed(drv, &state), 0x00FF1003u);
    state.is64 = 1;            /* but not for amd64 */
    EXPECT_EQ(score_installed(drv, &state), 0x80FF1003u);
    state.version.dwMajorVersion = 5;
    drv->inf_sectionext = 0;   /* XP, no ".nt", no feature score */
    EXPECT_EQ(score_installed(drv, &state), 0xC000u + 0x1003u);
    state_destroy(&state);
}

/* Arguments of the appending thread. */
struct appender_t {
    state_t *state;
    volatile LONG *stop;
    std::vector<int> offsets;
    std::vector<std::wstring> texts;
};

static unsigned __stdcall append_loop(void *arg)
{
    appender_t *a = (appender_t *)arg;
    /* Bounded: on a loaded machine the scans take long, and the texts must not grow
       to hundreds of megabytes meanwhile. */
    for (int i = 0; i < 100000 && (!*a->stop || i < 2000); i++) {
        std::wstring text = L"board text " + std::to_wstring(i);
        a->offsets.push_back(state_putwstr(a->state, text.c_str()));
        a->texts.push_back(text);
    }
    return 0;
}

/* The device scan and another loader append to one state at once: neither loses or
   garbles a text, and no address goes stale under the other. */
TEST(TextLock, TwoFillingThreads)
{
    test_settings(0);
    std::vector<sysdevice_t> expected = system_devices();
    for (int round = 0; round < 5; round++) {
        state_t state;
        state_create(&state);
        volatile LONG stop = 0;
        appender_t a{&state, &stop, {}, {}};
        HANDLE thread = (HANDLE)_beginthreadex(NULL, 0, append_loop, &a, 0, NULL);
        ASSERT_NE(thread, nullptr);
        for (int pass = 0; pass < 4; pass++) state_enumdevices(&state);
        InterlockedExchange(&stop, 1);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);

        ASSERT_EQ(state_devicecount(&state), (int)expected.size());
        for (int i = 0; i < state_devicecount(&state); i++) {
            const device_t *dev = state_device(&state, i);
            EXPECT_EQ(state_wtext(&state, dev->instanceid), expected[i].instance) << round;
            EXPECT_EQ(read_multisz(&state, dev->hwids), expected[i].hwids) << round;
        }
        for (size_t i = 0; i < a.texts.size(); i++)
            ASSERT_EQ(state_wtext(&state, a.offsets[i]), a.texts[i]) << round << " " << i;
        state_destroy(&state);
    }
}

/* Driver-key values: stored whole however long, always terminated, absent ones 0
   without a log line. */
TEST(DriverKey, RegistryValues)
{
    test_settings(0);
    std::wstring path = L"Software\\TolvaneTest\\state_" + std::to_wstring(GetCurrentProcessId());
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL), 0);
    std::wstring long_text;
    for (int i = 0; long_text.size() < 5000; i++) long_text += L"PCI\\VEN_8086&DEV_" + std::to_wstring(i) + L";";
    RegSetValueExW(key, L"Long", 0, REG_SZ, (const BYTE *)long_text.c_str(), (DWORD)(long_text.size() + 1) * 2);
    RegSetValueExW(key, L"Unterminated", 0, REG_SZ, (const BYTE *)L"oem12.infXXXX", 9 * 2);

    state_t state;
    state_create(&state);
    int32_t whole = 0, open_ended = 0, absent = 0;
    logcap_begin();
    read_reg_val(key, &state, L"Long", &whole);
    read_reg_val(key, &state, L"Unterminated", &open_ended);
    read_reg_val(key, &state, L"InfSectionExt", &absent);
    EXPECT_EQ(logcap_end(), "");
    EXPECT_EQ(state_wtext(&state, whole), long_text);
    EXPECT_STREQ(state_wtext(&state, open_ended), L"oem12.inf");
    EXPECT_EQ(absent, 0);
    state_destroy(&state);
    RegCloseKey(key);
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\TolvaneTest");
}
