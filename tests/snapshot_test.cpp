/* snapshot_test.cpp: snapshot files: the byte layout, save / load / report round
   trips over a real scan under Wine, crafted and damaged snapshots, and the state
   report's formats. */
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "e2e.h"
#include "core/lzma86.h"
#include "state/snapshot.h"
#include "state/state.h"
#include "state/sysinfo.h"
#include "statetest.h"

namespace {

typedef std::vector<unsigned char> bytes_t;

void put32(bytes_t &b, size_t at, int32_t v)
{
    for (int i = 0; i < 4; i++) b[at + i] = (unsigned char)((uint32_t)v >> (8 * i));
}

void put16(bytes_t &b, size_t at, int v)
{
    b[at] = (unsigned char)v;
    b[at + 1] = (unsigned char)(v >> 8);
}

int32_t get32(const bytes_t &b, size_t at)
{
    return (int32_t)(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24);
}

/* A state image written field by field after the file format's tables, independent
   of the program's records. */
struct image_t {
    bytes_t head = bytes_t(2036, 0);
    bytes_t devices, drivers, text = bytes_t(2, 0);
    int device_count = 0, driver_count = 0, text_count = 0;

    int wstr(const std::wstring &s)
    {
        int at = (int)text.size();
        for (wchar_t c : s) text.push_back((unsigned char)c), text.push_back((unsigned char)(c >> 8));
        text.push_back(0), text.push_back(0);
        return at;
    }
    int nstr(const std::string &s)
    {
        int at = (int)text.size();
        text.insert(text.end(), s.begin(), s.end());
        text.push_back(0);
        return at;
    }
    int raw(const bytes_t &b)
    {
        int at = (int)text.size();
        text.insert(text.end(), b.begin(), b.end());
        return at;
    }
    int multisz(const std::vector<std::wstring> &items)
    {
        int at = (int)text.size();
        for (const std::wstring &s : items) wstr(s);
        text.push_back(0), text.push_back(0);
        return at;
    }
    bytes_t build() const
    {
        bytes_t out = head;
        auto heap = [&out](const bytes_t &b, int count) {
            size_t at = out.size();
            out.resize(at + 8);
            put32(out, at, (int32_t)b.size());
            put32(out, at + 4, count);
            out.insert(out.end(), b.begin(), b.end());
        };
        heap(devices, device_count);
        heap(drivers, driver_count);
        heap(text, text_count);
        return out;
    }
};

/* The sample machine: Windows 7 SP1 x64 with one device and its driver. */
image_t sample_image()
{
    image_t im;
    bytes_t &h = im.head;
    put32(h, 0, 284);
    put32(h, 4, 6);
    put32(h, 8, 1);
    put32(h, 12, 7601);
    put32(h, 16, 2);
    std::wstring sp = L"Service Pack 1";
    for (size_t i = 0; i < sp.size(); i++) put16(h, 20 + 2 * i, sp[i]);
    put16(h, 276, 1);
    put16(h, 278, 0);
    put16(h, 280, 256);
    h[282] = 1;
    put32(h, 284, 0x419);
    put32(h, 288, 1);
    put32(h, 292, im.wstr(L"ASUSTeK Computer INC."));
    put32(h, 296, im.wstr(L"Rev 1.xx"));
    put32(h, 300, im.wstr(L"P8H61-M"));
    bytes_t monitors = {1, 0, 30, 0, 53, 0};  /* one monitor, 30 x 53 cm */
    put32(h, 304, im.raw(monitors));
    bytes_t battery = {1, 128, 255, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    put32(h, 308, im.raw(battery));
    put32(h, 312, im.wstr(L"C:\\Windows\\inf\\"));
    put32(h, 316, im.wstr(L"C:\\Temp"));
    put32(h, 320, im.wstr(L"System manufacturer"));
    put32(h, 324, im.wstr(L"System Product Name"));
    put32(h, 328, 3);
    put32(h, 332, 169);

    bytes_t dev(80, 0);
    put32(dev, 0, 0);
    put32(dev, 4, im.wstr(L"High Definition Audio Device"));
    put32(dev, 8, im.multisz({L"HDAUDIO\\FUNC_01&VEN_10EC&DEV_0887", L"HDAUDIO\\FUNC_01&VEN_10EC"}));
    put32(dev, 12, im.multisz({L"HDAUDIO\\FUNC_01"}));
    put32(dev, 16, im.wstr(L"{4d36e96c-e325-11ce-bfc1-08002be10318}\\0001"));
    put32(dev, 20, im.wstr(L"Microsoft"));
    put32(dev, 24, 0);
    put32(dev, 28, 0x60);
    put32(dev, 32, 0);
    put32(dev, 36, im.wstr(L"HDAUDIO\\FUNC_01&VEN_10EC&DEV_0887\\4&1"));
    put32(dev, 40, 0x180200A);
    put32(dev, 44, 0);
    put32(dev, 48, 0);
    put32(dev, 52, 28);
    im.devices = dev;
    im.device_count = 1;

    bytes_t drv(76, 0);
    put32(drv, 0, im.wstr(L"High Definition Audio Device"));
    put32(drv, 4, im.wstr(L"Microsoft"));
    put32(drv, 8, im.wstr(L"6-21-2006"));
    put32(drv, 12, im.wstr(L"6.1.7601.17514"));
    put32(drv, 16, im.wstr(L"hdaudio\\func_01"));
    put32(drv, 20, im.wstr(L"hdaudio.inf"));
    put32(drv, 24, im.wstr(L"HdAudModel"));
    put32(drv, 28, im.wstr(L".NTamd64"));
    put32(drv, 32, im.nstr("2:6.1"));
    put32(drv, 36, 21);
    put32(drv, 40, 6);
    put32(drv, 44, 2006);
    put32(drv, 48, 6);
    put32(drv, 52, 1);
    put32(drv, 56, 7601);
    put32(drv, 60, 17514);
    put32(drv, 64, 0x80);
    put32(drv, 68, 0xFF);
    put32(drv, 72, 0x2000);
    im.drivers = drv;
    im.driver_count = 1;
    return im;
}

/* A snapshot file around an image. */
bytes_t snapshot_file(const bytes_t &image, int version = 258)
{
    bytes_t out(7 + lzma86_packbound(image.size()));
    memcpy(out.data(), "VNW", 3);
    put32(out, 3, version);
    size_t n = lzma86_pack(out.data() + 7, out.size() - 7, image.data(), image.size());
    out.resize(7 + n);
    return out;
}

bool write_bytes(const std::wstring &path, const bytes_t &b)
{
    return file_write(path, std::string(b.begin(), b.end()));
}

/* The head and the three heaps of a state, as bytes, for comparisons. */
std::string state_bytes(const state_t *s)
{
    std::string out((const char *)s, STATE_HEAD_SIZE);
    out += std::string(s->devices_heap.block, s->devices_heap.used) + "|";
    out += std::string(s->drivers_heap.block, s->drivers_heap.used) + "|";
    out += std::string(s->text_heap.block, s->text_heap.used);
    return out;
}

std::string report_of(state_t *s)
{
    logcap_begin();
    state_report(s);
    return logcap_end();
}

class Snapshot : public ::testing::Test {
protected:
    std::wstring dir;
    void SetUp() override
    {
        test_settings(LOG_VERBOSE_SYSINFO | LOG_VERBOSE_DEVICES);
        dir = e2e_workdir(std::wstring(L"snapshot_") +
                          widen(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    void TearDown() override { settings_reset(); }
};

}  // namespace

TEST_F(Snapshot, LayoutOfTheFileFormat)
{
    std::wstring path = dir + L"\\sample.snp";
    ASSERT_TRUE(write_bytes(path, snapshot_file(sample_image().build())));
    state_t s;
    state_create(&s);
    logcap_begin();
    ASSERT_EQ(state_loadsnapshot(&s, path.c_str()), 1);
    std::string log = logcap_end();
    EXPECT_NE(log.find("Loading state from '" + narrow(path) + "'...OK\n"), std::string::npos) << log;

    EXPECT_EQ(s.version.dwOSVersionInfoSize, 284u);
    EXPECT_EQ(s.version.dwBuildNumber, 7601u);
    EXPECT_STREQ(s.version.szCSDVersion, L"Service Pack 1");
    EXPECT_EQ(s.version.wSuiteMask, 256);
    EXPECT_EQ(s.version.wProductType, 1);
    EXPECT_EQ(s.locale, 0x419u);
    EXPECT_EQ(s.is64, 1);
    EXPECT_STREQ(state_wtext(&s, s.board_product), L"P8H61-M");
    EXPECT_STREQ(state_wtext(&s, s.cs_model), L"System Product Name");
    EXPECT_EQ(s.chassis, 3);
    int v, h;
    ASSERT_EQ(state_monitorcount(&s), 1);
    state_monitorsize(&s, 0, &v, &h);
    EXPECT_EQ(v, 30);
    EXPECT_EQ(h, 53);
    EXPECT_EQ(state_batteryrecord(&s)->BatteryFlag, 128);

    ASSERT_EQ(state_devicecount(&s), 1);
    const device_t *dev = state_device(&s, 0);
    EXPECT_EQ(read_multisz(&s, dev->hwids)[1], L"HDAUDIO\\FUNC_01&VEN_10EC");
    EXPECT_STREQ(state_wtext(&s, dev->instanceid), L"HDAUDIO\\FUNC_01&VEN_10EC&DEV_0887\\4&1");
    EXPECT_EQ(dev->node_status, 0x180200Au);
    EXPECT_EQ(dev->capabilities, 0x60u);
    const driver_t *drv = state_devicedriver(&s, dev);
    ASSERT_NE(drv, nullptr);
    EXPECT_STREQ(state_wtext(&s, drv->inf_sectionext), L".NTamd64");
    EXPECT_STREQ(state_ntext(&s, drv->cat_attr), "2:6.1");
    EXPECT_EQ(drv->datever.year, 2006);
    EXPECT_EQ(drv->datever.v4, 17514);
    EXPECT_EQ(drv->catalog_bits, 0x80);
    EXPECT_EQ(drv->identifier_score, 0x2000);
    state_destroy(&s);
}

/* The done-when of snapshots: a scan of the machine, saved and loaded back, prints
   the same state report. */
TEST_F(Snapshot, ScannedStateRoundTrip)
{
    state_t scanned;
    state_create(&scanned);
    state_readsysinfo(&scanned);
    state_enumdevices(&scanned);
    state_readboardinfo(&scanned);
    state_detectlaptop(&scanned);
    ASSERT_GT(state_devicecount(&scanned), 0);
    std::string before = report_of(&scanned);
    EXPECT_NE(before.find("Windows\n  Version:"), std::string::npos);
    EXPECT_NE(before.find("HardwareID\n  root\\winebus\n"), std::string::npos) << before;

    std::wstring path = dir + L"\\state.snp";
    logcap_begin();
    state_save(&scanned, path.c_str());
    EXPECT_EQ(logcap_end(), "Saving state in '" + narrow(path) + "'...OK\n");

    state_t loaded;
    state_create(&loaded);
    state_readsysinfo(&loaded);  /* as a pass does before the load replaces it */
    ASSERT_EQ(state_loadsnapshot(&loaded, path.c_str()), 1);
    state_detectlaptop(&loaded);
    EXPECT_EQ(report_of(&loaded), before);
    EXPECT_TRUE(state_bytes(&loaded) == state_bytes(&scanned));
    state_destroy(&loaded);
    state_destroy(&scanned);
}

TEST_F(Snapshot, EmptyStateKeepsEmptyHeaps)
{
    state_t s;
    state_create(&s);
    std::wstring path = dir + L"\\empty.snp";
    state_save(&s, path.c_str());
    std::string file = file_read(path);
    ASSERT_GT(file.size(), 7u + LZMA86_HEADER);
    EXPECT_EQ(file.substr(0, 7), std::string("VNW\x02\x01\0\0", 7));
    bytes_t packed(file.begin() + 7, file.end());
    size_t n = lzma86_unpacksize(packed.data(), packed.size(), 1 << 20);
    ASSERT_EQ(n, 2036u + 24 + 2);
    bytes_t image(n);
    ASSERT_EQ(lzma86_unpack(image.data(), n, packed.data(), packed.size()), n);
    EXPECT_EQ(get32(image, 2036), 0) << "device heap used";
    EXPECT_EQ(get32(image, 2040), 0) << "device heap count";
    EXPECT_EQ(get32(image, 2044), 0) << "driver heap used";
    EXPECT_EQ(get32(image, 2052), 2) << "text heap used";
    EXPECT_EQ(get32(image, 332), 169) << "revision";

    state_t back;
    state_create(&back);
    EXPECT_EQ(state_loadsnapshot(&back, path.c_str()), 1);
    EXPECT_EQ(state_devicecount(&back), 0);
    state_destroy(&back);
    state_destroy(&s);
}

TEST_F(Snapshot, EmulationIsStoredAndOverriddenOnLoad)
{
    state_t s;
    state_create(&s);
    emul_arch = 64;
    emul_osversion = 100;
    state_readsysinfo(&s);
    std::wstring path = dir + L"\\emulated.snp";
    state_save(&s, path.c_str());
    state_destroy(&s);

    emul_arch = emul_osversion = 0;
    state_create(&s);
    ASSERT_EQ(state_loadsnapshot(&s, path.c_str()), 1);
    EXPECT_EQ(s.is64, 1);
    EXPECT_EQ(s.version.dwMajorVersion, 10u);
    emul_arch = 32;
    ASSERT_EQ(state_loadsnapshot(&s, path.c_str()), 1);
    EXPECT_EQ(s.is64, 0) << "-a:32 makes a loaded state 32-bit";
    state_destroy(&s);
}

TEST_F(Snapshot, NoSnapshotOptionAndUnwritablePath)
{
    state_t s;
    state_create(&s);
    optflags |= OPT_NOSNAPSHOT;
    std::wstring path = dir + L"\\none.snp";
    logcap_begin();
    state_save(&s, path.c_str());
    EXPECT_EQ(logcap_end(), "");
    EXPECT_FALSE(file_exists(path));

    optflags &= ~OPT_NOSNAPSHOT;
    std::wstring bad = dir + L"\\missing\\folder\\state.snp";
    logcap_begin();
    state_save(&s, bad.c_str());
    std::string log = logcap_end();
    EXPECT_NE(log.find("ERROR in state_save(): failed _wfopen(" + narrow(bad) + ")\n"), std::string::npos) << log;
    state_destroy(&s);
}

/* Crafted and damaged snapshots: each is refused with its FAILED line, and the state
   keeps what it had (the fast information of the pass, no devices). */
TEST_F(Snapshot, CraftedSnapshotsAreRefused)
{
    struct row_t {
        const char *name;
        std::function<void(image_t &)> edit_image;  /* before the image is built */
        std::function<void(bytes_t &, const image_t &)> edit_built; /* the built image */
        std::function<void(bytes_t &)> edit_file;   /* the packed file */
        const char *expected;
    };
    auto text_end = [](const image_t &im) { return (int32_t)im.text.size(); };
    const std::vector<row_t> rows = {
        {"bad magic", nullptr, nullptr, [](bytes_t &f) { f[0] = 'X'; }, "FAILED(invalid snapshot)\n"},
        {"version 257", nullptr, nullptr, [](bytes_t &f) { put32(f, 3, 257); }, "FAILED(invalid version)\n"},
        {"shorter than its header", nullptr, nullptr, [](bytes_t &f) { f.resize(5); }, "FAILED(invalid snapshot)\n"},
        {"no stream", nullptr, nullptr, [](bytes_t &f) { f.resize(7); },
         "FAILED(corrupt snapshot: a stream of 0 bytes)\n"},
        {"truncated stream", nullptr, nullptr, [](bytes_t &f) { f.resize(f.size() / 2); },
         "FAILED(corrupt snapshot: the stream does not decode)\n"},
        {"unpacked size beyond the cap", nullptr, nullptr, [](bytes_t &f) { put32(f, 7 + 6, 0x40000000); },
         "FAILED(corrupt snapshot: no unpacked size up to"},
        {"head cut off", nullptr, [](bytes_t &b, const image_t &) { b.resize(1000); }, nullptr,
         "FAILED(corrupt snapshot: head cut off)"},
        {"heaps cut off", nullptr, [](bytes_t &b, const image_t &) { b.resize(2036 + 4); }, nullptr,
         "FAILED(corrupt snapshot: device heap cut off)"},
        {"text heap past the image", nullptr,
         [](bytes_t &b, const image_t &im) { put32(b, b.size() - im.text.size() - 8, (int32_t)im.text.size() + 1); },
         nullptr, "FAILED(corrupt snapshot: text heap of"},
        {"more devices than a machine has",
         [](image_t &im) {
             bytes_t dev = im.devices;
             for (int i = 1; i <= STATE_DEVICES_MAX; i++) im.devices.insert(im.devices.end(), dev.begin(), dev.end());
             im.device_count = STATE_DEVICES_MAX + 1;
         },
         nullptr, nullptr, "FAILED(corrupt snapshot: 10001 devices, more than 10000)"},
        {"device count against the heap's size", [](image_t &im) { im.device_count = 2; }, nullptr, nullptr,
         "FAILED(corrupt snapshot: device heap count 2 does not fit 80 bytes)"},
        {"device text offset past the heap", [&](image_t &im) { put32(im.devices, 4, text_end(im) + 10); }, nullptr,
         nullptr, "FAILED(corrupt snapshot: device 0 text at"},
        {"negative text offset", [](image_t &im) { put32(im.devices, 36, -4); }, nullptr, nullptr,
         "FAILED(corrupt snapshot: device 0 text at -4)"},
        {"board text offset past the heap", [&](image_t &im) { put32(im.head, 300, text_end(im)); }, nullptr, nullptr,
         "FAILED(corrupt snapshot: board product at"},
        {"driver index out of range", [](image_t &im) { put32(im.devices, 0, 1); }, nullptr, nullptr,
         "FAILED(corrupt snapshot: device 0 has driver 1 of 1)"},
        {"negative driver index", [](image_t &im) { put32(im.devices, 0, -2); }, nullptr, nullptr,
         "FAILED(corrupt snapshot: device 0 has driver -2 of 1)"},
        {"string not terminated",
         [](image_t &im) {
             im.text.push_back('A'), im.text.push_back(0), im.text.push_back('B');
             put32(im.head, 316, (int32_t)im.text.size() - 3);
         },
         nullptr, nullptr, "FAILED(corrupt snapshot: temp folder at"},
        {"ID list without its closing string",
         [](image_t &im) {
             int at = (int)im.text.size();
             im.wstr(L"PCI\\VEN_1");
             put32(im.devices, 8, at);
         },
         nullptr, nullptr, "FAILED(corrupt snapshot: device 0 ID list)"},
        {"catalog text not terminated",
         [](image_t &im) {
             im.text.push_back('2');
             put32(im.drivers, 32, (int32_t)im.text.size() - 1);
         },
         nullptr, nullptr, "FAILED(corrupt snapshot: driver 0 catalog text)"},
        {"monitor list past the text", [](image_t &im) { put16(im.text, get32(im.head, 304), 1000); }, nullptr, nullptr,
         "FAILED(corrupt snapshot: monitor list of 1000 past the text)"},
        {"monitor without a size", [](image_t &im) { put16(im.text, get32(im.head, 304) + 2, 0); }, nullptr, nullptr,
         "FAILED(corrupt snapshot: monitor 0 without a size)"},
        {"battery record past the text", [&](image_t &im) { put32(im.head, 308, text_end(im) - 4); }, nullptr,
         nullptr, "FAILED(corrupt snapshot: battery record at"},
        {"text without its empty string", [](image_t &im) { im.text[1] = 'x'; }, nullptr, nullptr,
         "FAILED(corrupt snapshot: text without its empty string)"},
        {"service-pack text not terminated",
         [](image_t &im) {
             for (int i = 20; i < 276; i++) im.head[i] = 'A';
         },
         nullptr, nullptr, "FAILED(corrupt snapshot: service-pack text not terminated)"},
    };

    state_t s;
    state_create(&s);
    state_readsysinfo(&s);
    std::string before = state_bytes(&s);
    for (size_t i = 0; i < rows.size(); i++) {
        const row_t &r = rows[i];
        image_t im = sample_image();
        if (r.edit_image) r.edit_image(im);
        bytes_t image = im.build();
        if (r.edit_built) r.edit_built(image, im);
        bytes_t file = snapshot_file(image);
        if (r.edit_file) r.edit_file(file);
        std::wstring path = dir + L"\\crafted" + std::to_wstring(i) + L".snp";
        ASSERT_TRUE(write_bytes(path, file));
        logcap_begin();
        EXPECT_EQ(state_loadsnapshot(&s, path.c_str()), 0) << r.name;
        std::string log = logcap_end();
        EXPECT_NE(log.find(r.expected), std::string::npos) << r.name << "\n" << log;
        EXPECT_EQ(log.find("OK"), std::string::npos) << r.name;
        EXPECT_TRUE(state_bytes(&s) == before) << r.name << ": the state changed";
        /* The file is closed again: it can be deleted at once. */
        EXPECT_TRUE(DeleteFileW(path.c_str())) << r.name;
    }
    EXPECT_EQ(state_devicecount(&s), 0);

    logcap_begin();
    EXPECT_EQ(state_loadsnapshot(&s, (dir + L"\\absent.snp").c_str()), 0);
    EXPECT_NE(logcap_end().find("FAILED(No such file or directory)\n"), std::string::npos);

    /* The untouched sample still loads: the refusals came from the edits alone. */
    std::wstring path = dir + L"\\sound.snp";
    write_bytes(path, snapshot_file(sample_image().build()));
    EXPECT_EQ(state_loadsnapshot(&s, path.c_str()), 1);
    state_destroy(&s);
}

/* Records may share texts: checking them must not rescan a long text for every
   record (a few bytes of file would otherwise keep the loader busy for hours). */
TEST_F(Snapshot, ManyRecordsSharingOneLongTextLoad)
{
    image_t im = sample_image();
    int32_t longtext = im.wstr(std::wstring(512 * 1024, L'x'));
    int32_t ids = im.multisz({std::wstring(256 * 1024, L'y'), L"z"});
    bytes_t dev = im.devices;
    im.devices.clear();
    const int count = STATE_DEVICES_MAX;
    for (int i = 0; i < count; i++) {
        for (int at : {4, 16, 20, 24, 36}) put32(dev, at, longtext);
        put32(dev, 8, ids);
        put32(dev, 12, ids);
        put32(dev, 0, -1);
        im.devices.insert(im.devices.end(), dev.begin(), dev.end());
    }
    im.device_count = count;
    std::wstring path = dir + L"\\shared_texts.snp";
    ASSERT_TRUE(write_bytes(path, snapshot_file(im.build())));
    state_t s;
    state_create(&s);
    logcap_begin();
    EXPECT_EQ(state_loadsnapshot(&s, path.c_str()), 1);
    logcap_end();
    EXPECT_EQ(state_devicecount(&s), count);
    state_destroy(&s);
}

TEST_F(Snapshot, ReportFormats)
{
    state_t s;
    state_create(&s);
    s.version.dwOSVersionInfoSize = 284;
    s.version.dwMajorVersion = 6;
    s.version.dwMinorVersion = 1;
    s.version.dwBuildNumber = 7601;
    s.version.dwPlatformId = 2;
    s.version.wServicePackMajor = 1;
    s.locale = 0x409;
    s.is64 = 1;
    s.board_product = state_putwstr(&s, L"P8H61");
    set_monitors(&s, {{19, 34}});
    set_battery(&s, 255, 255, 255, 0xFFFFFFFF, 0xFFFFFFFF);
    laptop_detected = 1;
    std::string log = report_of(&s);
    EXPECT_NE(log.find("Windows\n  Version:     Windows 7 (6.1.7601)\n  PlatformId:  2\n  Update:      \n"
                       "  ServicePack: 1.0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  AC_Status:   Unknown\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  Flags:       255[high][low][critical][charging][no battery][unknown]\n"),
              std::string::npos) << log;
    EXPECT_EQ(log.find("Charged"), std::string::npos) << log;
    EXPECT_EQ(log.find("LifeTime"), std::string::npos) << log;
    EXPECT_NE(log.find("\nMonitors\n  19cmx34cm (15.3in)\t1.789 wide\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\nMisc\n  Type:        Laptop\n  Locale:      409\n  CPU_Arch:    64-bit\n\n"),
              std::string::npos) << log;

    s.version.dwOSVersionInfoSize = 276;
    set_battery(&s, 0, 9, 80, 3600, 7260);
    log = report_of(&s);
    EXPECT_EQ(log.find("ServicePack"), std::string::npos) << log;
    EXPECT_EQ(log.find("SuiteMask"), std::string::npos) << log;
    EXPECT_NE(log.find("  AC_Status:   Offline\n  Flags:       9[high][charging]\n  Charged:      80\n"
                       "  LifeTime:     60 mins\n  FullLifeTime: 121 mins\n"), std::string::npos) << log;

    verbose |= LOG_VERBOSE_BATCH;
    laptop_detected = 0;
    log = report_of(&s);
    EXPECT_EQ(log, "Windows 7 (6.1.7601), 64-bit\nDesktop, Product='P8H61', Model='', Manuf=''\n");

    verbose = LOG_VERBOSE_DEVICES;
    add_device(&s, L"No driver", {});
    log = report_of(&s);
    EXPECT_NE(log.find("DriverInfo\n  NoDriver\nNoID\n\n\n"), std::string::npos) << log;
    state_destroy(&s);
}
