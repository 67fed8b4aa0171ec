/* driver_test.cpp: installed drivers scored from a fixture Windows folder written by
   each test (its inf folder and catalog folder), over states built by hand: where
   the matching ID stands, the model line's values, the catalog's OS attribute, the
   cache, "-failsafe", and INF names and files that must not be trusted. */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "e2e.h"
#include "matcher/matcher.h"
#include "state/driver.h"
#include "state/state.h"
#include "statetest.h"

namespace {

const wchar_t *const CATROOT = L"\\windows\\system32\\CatRoot\\{F750E6C3-38EE-11D1-85E5-00C04FC295EE}\\";

/* A catalog as a signed one stores its OS attributes: the name "OSAttr" in big-endian
   UTF-16, the value in little-endian UTF-16 19 bytes after the name's 'O'. */
std::string catalog(const std::vector<std::string> &values)
{
    std::string b("0\x82\x00\x00\x06\x09", 6);
    for (const std::string &v : values) {
        b += std::string("\x00O\x00S\x00" "A\x00t\x00t\x00r\x00\x00\x00\x02\x00\x00\x00\x00", 20);
        for (char c : v) b += c, b += '\0';
        b += std::string("\x00\x00\x31\x0b", 4);
    }
    return b;
}

/* A small INF: [Version] lines, one manufacturer over "Models", its lines, and the
   install sections Inst and Inst.NT with a feature score. */
std::string inf(const std::string &version, const std::string &lines, const std::string &sections =
                    "[Inst]\n[Inst.NT]\nFeatureScore=F1\n")
{
    return "[Version]\nSignature=\"$Windows NT$\"\n" + version + "[Manufacturer]\nMaker=Models\n[Models]\n" + lines +
           sections + "[Strings]\n";
}

/* The installed driver of a device as its driver key gives it. */
struct drvkey_t {
    std::wstring inf_name;          /* "" leaves InfPath absent */
    std::wstring matching;          /* MatchingDeviceId */
    std::wstring section = L"Inst";
    std::wstring ext = L".NT";
    std::wstring date = L"3-14-2024";
    std::wstring version = L"2.1.0.7";
};

struct fixture_t {
    std::wstring root;              /* the test's work folder */
    state_t state;

    explicit fixture_t(const std::wstring &name)
    {
        test_settings(0);
        root = e2e_workdir(name);
        CreateDirectoryW((root + L"\\windows").c_str(), NULL);
        CreateDirectoryW((root + L"\\windows\\inf").c_str(), NULL);
        unix_shell(root, "mkdir -p 'windows/system32/CatRoot/{F750E6C3-38EE-11D1-85E5-00C04FC295EE}'");
        state_create(&state);
        state.inf_dir = state_putwstr(&state, (root + L"\\windows\\inf\\").c_str());
    }
    ~fixture_t() { state_destroy(&state); }

    void file(const std::wstring &name, const std::string &text) { file_write(root + L"\\windows\\inf\\" + name, text); }
    void cat(const std::wstring &name, const std::string &bytes) { file_write(root + CATROOT + name, bytes); }

    int device(const std::vector<std::wstring> &hwids, const std::vector<std::wstring> &compat, const drvkey_t &k)
    {
        int d = add_device(&state, L"Device", hwids);
        if (!compat.empty()) state_device(&state, d)->compatids = put_multisz(&state, compat);
        int i = heap_additem_index(&state.drivers_heap);
        int32_t name = k.inf_name.empty() ? 0 : state_putwstr(&state, k.inf_name.c_str());
        int32_t matching = state_putwstr(&state, k.matching.c_str());
        int32_t section = state_putwstr(&state, k.section.c_str());
        int32_t ext = state_putwstr(&state, k.ext.c_str());
        int32_t date = state_putwstr(&state, k.date.c_str());
        int32_t version = state_putwstr(&state, k.version.c_str());
        driver_t *drv = &state.drivers[i];
        drv->inf_name = name;
        drv->matching_id = matching;
        drv->inf_section = section;
        drv->inf_sectionext = ext;
        drv->date_text = date;
        drv->version_text = version;
        state_device(&state, d)->driver_index = i;
        return d;
    }
    driver_t *driver(int d) { return state_devicedriver(&state, state_device(&state, d)); }
    std::string cat_attr(int d) { return state_ntext(&state, driver(d)->cat_attr); }
};

/* Scores every device of the fixture with one lookup; returns the log. */
std::string score_all(fixture_t &f, int failsafe = 0, int *parses = NULL)
{
    driverlookup_t *lookup = new driverlookup_t;
    logcap_begin();
    EXPECT_EQ(driverlookup_create(lookup, &f.state, failsafe), 1);
    for (int d = 0; d < state_devicecount(&f.state); d++) driver_score(lookup, &f.state, d);
    if (parses) *parses = lookup->parses;
    driverlookup_destroy(lookup);
    delete lookup;
    return logcap_end();
}

const std::vector<std::wstring> HW = {L"PCI\\VEN_1234&DEV_0001&SUBSYS_00011234", L"PCI\\VEN_1234&DEV_0001"};
const std::vector<std::wstring> CC = {L"PCI\\VEN_1234&CC_0200", L"PCI\\CC_0200", L"PCI\\CC_02"};

} // namespace

/* Where the matching ID stands among the device's IDs and on the INF's model lines
   decides the identifier score; the model line that counts gives the feature score
   and the INF its catalog bits. */
TEST(DriverScore, PositionsAndModelLines)
{
    struct row_t {
        const char *name;
        std::wstring matching;
        std::string lines;          /* model lines of the INF */
        std::string version;        /* [Version] lines besides the signature */
        int identifier, catalog_bits, feature;
        const char *log;            /* expected in the log, or "" for none */
    } rows[] = {
        {"hardware ID first on its line", L"PCI\\VEN_1234&DEV_0001", "Dev=Inst, PCI\\VEN_1234&DEV_0001\n",
         "CatalogFile=a.cat\n", 1, 0x8, 0xF1, ""},
        {"hardware ID second on its line", L"PCI\\VEN_1234&DEV_0001&SUBSYS_00011234",
         "Dev=Inst, PCI\\VEN_1234&DEV_9999, PCI\\VEN_1234&DEV_0001&SUBSYS_00011234\n", "CatalogFile.NTamd64=a.cat\n",
         0x1100, 0x80, 0xF1, ""},
        {"compatible ID third on its line", L"PCI\\CC_0200",
         "Dev=Inst, PCI\\VEN_1234&DEV_9999, PCI\\VEN_1234&DEV_9998, pci\\cc_0200\n", "", 0x3000 + 2 * 256 + 1, 0, 0xF1,
         ""},
        {"two lines: the smaller position wins", L"PCI\\VEN_1234&DEV_0001",
         "Dev=Inst, A\\1, B\\2, PCI\\VEN_1234&DEV_0001\nDev2=Inst, C\\3, PCI\\VEN_1234&DEV_0001\n"
         "Dev3=Inst, D\\4, E\\5, F\\6, PCI\\VEN_1234&DEV_0001\n",
         "CatalogFile.NTx86=a.cat\n", 0x1100 + 1, 0x20, 0xF1, ""},
        {"a line of another install section does not count", L"PCI\\VEN_1234&DEV_0001",
         "Dev=Other, PCI\\VEN_1234&DEV_0001\n", "CatalogFile=a.cat\n", 0x1000 - 256 + 1, 0, 0,
         "ERROR: not found 'Inst.NT'"},
        {"the ID is not in the INF", L"PCI\\VEN_1234&DEV_0001", "Dev=Inst, PCI\\VEN_1234&DEV_7777\n", "", 0x1000 - 256 + 1,
         0, 0, "ERROR: not found 'Inst.NT'"},
    };
    for (const row_t &row : rows) {
        fixture_t f(L"driver_positions");
        f.file(L"oem1.inf", inf(row.version, row.lines));
        drvkey_t k;
        k.inf_name = L"oem1.inf";
        k.matching = row.matching;
        int d = f.device(HW, CC, k);
        std::string log = score_all(f);
        const driver_t *drv = f.driver(d);
        EXPECT_EQ(drv->identifier_score, row.identifier) << row.name;
        EXPECT_EQ(drv->catalog_bits, row.catalog_bits) << row.name;
        EXPECT_EQ(drv->feature_score, row.feature) << row.name;
        if (row.log[0]) EXPECT_NE(log.find(row.log), std::string::npos) << row.name << "\n" << log;
        else EXPECT_EQ(log, "") << row.name;
        /* The key's date and version, read as the INF parser reads them. */
        EXPECT_EQ(drv->datever.year, 2024) << row.name;
        EXPECT_EQ(drv->datever.month, 3) << row.name;
        EXPECT_EQ(drv->datever.day, 14) << row.name;
        EXPECT_EQ(drv->datever.v4, 7) << row.name;
    }
}

/* What the key leaves out and "-failsafe": no INF is read, no catalog either. */
TEST(DriverScore, FailsafeAndMissingValues)
{
    struct row_t {
        const char *name;
        drvkey_t key;
        int failsafe;
        bool write_inf;
        int identifier;
        bool catalog;               /* its catalog is read */
        const char *log;
    } rows[] = {
        {"-failsafe, hardware ID", {L"oem1.inf", L"PCI\\VEN_1234&DEV_0001"}, 1, true, 1, false, ""},
        {"-failsafe, compatible ID", {L"oem1.inf", L"PCI\\CC_02"}, 1, true, 0x2002, false, ""},
        {"-failsafe without the INF", {L"oem1.inf", L"PCI\\VEN_1234&DEV_0001"}, 1, false, 1, false, ""},
        {"no InfPath", {L"", L"PCI\\VEN_1234&DEV_0001"}, 0, true, 0x1000 - 256 + 1, false, ""},
        {"the INF is missing", {L"oem1.inf", L"PCI\\VEN_1234&DEV_0001"}, 0, false, 0x1000 - 256 + 1, false,
         "ERROR: Not found '"},
        {"the matching ID is none of the device's", {L"oem1.inf", L"USB\\VID_0000"}, 0, true,
         0x2000 + 0x1000 - 256 - 1, true, "ERROR: not found 'Inst.NT'"},
    };
    for (const row_t &row : rows) {
        fixture_t f(L"driver_failsafe");
        if (row.write_inf) f.file(L"oem1.inf", inf("CatalogFile=oem1.cat\n", "Dev=Inst, PCI\\VEN_1234&DEV_0001\n"));
        f.cat(L"oem1.cat", catalog({"2:6.1"}));
        int d = f.device(HW, CC, row.key);
        std::string log = score_all(f, row.failsafe);
        const driver_t *drv = f.driver(d);
        EXPECT_EQ(drv->identifier_score, row.identifier) << row.name;
        EXPECT_EQ(drv->catalog_bits, 0) << row.name;
        EXPECT_EQ(drv->feature_score, 0) << row.name;
        EXPECT_EQ(f.cat_attr(d), row.catalog ? "2:6.1" : "") << row.name;
        if (row.log[0]) EXPECT_NE(log.find(row.log), std::string::npos) << row.name << "\n" << log;
        else EXPECT_EQ(log, "") << row.name;
    }
}

/* Devices that share the INF and the matching ID parse it once and share the values;
   another matching ID parses it again. */
TEST(DriverScore, CacheParsesOnce)
{
    fixture_t f(L"driver_cache");
    f.file(L"oem1.inf", inf("CatalogFile=oem1.cat\n", "Dev=Inst, PCI\\VEN_1234&DEV_0001\nDev2=Inst, X\\1, PCI\\CC_0200\n"));
    f.cat(L"oem1.cat", catalog({"2:6.1,2:10.0"}));
    drvkey_t k;
    k.inf_name = L"oem1.inf";
    k.matching = L"PCI\\VEN_1234&DEV_0001";
    int a = f.device(HW, CC, k), b = f.device(HW, CC, k);
    k.matching = L"PCI\\CC_0200";
    int c = f.device(HW, CC, k);
    int parses = 0;
    EXPECT_EQ(score_all(f, 0, &parses), "");
    EXPECT_EQ(parses, 2);
    EXPECT_EQ(f.driver(a)->identifier_score, 1);
    EXPECT_EQ(f.driver(b)->identifier_score, 1);
    EXPECT_EQ(f.driver(c)->identifier_score, 0x2000 + 0x1100 + 1);
    for (int d : {a, b, c}) {
        EXPECT_EQ(f.driver(d)->catalog_bits, 0x8) << d;
        EXPECT_EQ(f.driver(d)->feature_score, 0xF1) << d;
        EXPECT_EQ(f.cat_attr(d), "2:6.1,2:10.0") << d;
    }
    EXPECT_EQ(f.driver(a)->cat_attr, f.driver(b)->cat_attr);
}

/* The catalog's longest OS attribute wins (the first of equally long ones); a
   catalog that ends inside an attribute is read up to its end and never beyond. */
TEST(DriverScore, CatalogAttribute)
{
    std::string cut = catalog({"2:6.1,2:10.0"});
    cut.resize(cut.size() - 8);  /* the value's last characters and the end */
    std::string early = catalog({"2:6.1"});
    early.resize(10);            /* ends inside the attribute's name */
    struct row_t {
        const char *name;
        std::string bytes;
        bool present;
        std::string expected;
    } rows[] = {
        {"the longest of three", catalog({"2:6.1", "2:5.1,2:6.0,2:6.1", "2:6.0"}), true, "2:5.1,2:6.0,2:6.1"},
        {"the first of two equally long", catalog({"2:6.1", "2:6.0"}), true, "2:6.1"},
        {"a value cut by the end of the file", cut, true, "2:6.1,2:10"},
        {"a name cut by the end of the file", early, true, ""},
        {"no catalog", "", false, ""},
    };
    for (const row_t &row : rows) {
        fixture_t f(L"driver_catalog");
        f.file(L"oem7.inf", inf("CatalogFile=oem7.cat\n", "Dev=Inst, PCI\\VEN_1234&DEV_0001\n"));
        if (row.present) f.cat(L"oem7.cat", row.bytes);
        drvkey_t k;
        k.inf_name = L"oem7.inf";
        k.matching = L"PCI\\VEN_1234&DEV_0001";
        int d = f.device(HW, CC, k);
        EXPECT_EQ(score_all(f), "") << row.name;
        EXPECT_EQ(f.cat_attr(d), row.expected) << row.name;
        EXPECT_EQ(f.driver(d)->identifier_score, 1) << row.name;
    }
}

/* An INF name comes from the registry or a snapshot: one that leaves the inf folder
   is refused before anything is opened, even where such a file exists. */
TEST(DriverScore, RefusedInfNames)
{
    const wchar_t *names[] = {L"..\\oem1.inf", L"sub\\oem1.inf", L"sub/oem1.inf", L"C:oem1.inf", L"oem1.inf:x",
                              L"\"oem1.inf\"", L"..", L"oem1..inf"};
    for (const wchar_t *name : names) {
        fixture_t f(L"driver_names");
        std::string text = inf("CatalogFile=oem1.cat\n", "Dev=Inst, PCI\\VEN_1234&DEV_0001\n");
        f.file(L"oem1.inf", text);
        file_write(f.root + L"\\windows\\oem1.inf", text);
        CreateDirectoryW((f.root + L"\\windows\\inf\\sub").c_str(), NULL);
        file_write(f.root + L"\\windows\\inf\\sub\\oem1.inf", text);
        f.cat(L"oem1.cat", catalog({"2:6.1"}));
        drvkey_t k;
        k.inf_name = name;
        k.matching = L"PCI\\VEN_1234&DEV_0001";
        int d = f.device(HW, CC, k);
        int parses = -1;
        std::string log = score_all(f, 0, &parses);
        EXPECT_EQ(parses, 0) << narrow(name);
        EXPECT_NE(log.find("ERROR in driver_score(): refused INF name '" + narrow(name) + "'"), std::string::npos)
            << narrow(name) << "\n" << log;
        EXPECT_EQ(f.driver(d)->identifier_score, 0x1000 - 256 + 1) << narrow(name);
        EXPECT_EQ(f.driver(d)->cat_attr, 0) << narrow(name);
        EXPECT_EQ(driver_readcat(&f.state, f.driver(d)), 0) << narrow(name);
    }
    EXPECT_TRUE(driver_infnameok(L"oem12.inf"));
    EXPECT_TRUE(driver_infnameok(L"machine.inf"));
}

/* Each driver is scored from its own INF: an INF parsed earlier in the scan with the
   same ID and install section name gives another driver nothing. */
TEST(DriverScore, OnlyItsOwnInf)
{
    fixture_t f(L"driver_own");
    f.file(L"oem1.inf", inf("CatalogFile=oem1.cat\n", "Dev=Inst, PCI\\VEN_1234&DEV_0001\n",
                            "[Inst]\n[Inst.NT]\nFeatureScore=F1\n"));
    f.file(L"oem2.inf", inf("", "Dev=Inst, A\\1, B\\2, PCI\\VEN_1234&DEV_0001\n", "[Inst]\n[Inst.NT]\nFeatureScore=F5\n"));
    drvkey_t k;
    k.inf_name = L"oem1.inf";
    k.matching = L"PCI\\VEN_1234&DEV_0001";
    int a = f.device(HW, CC, k);
    k.inf_name = L"oem2.inf";
    int b = f.device(HW, CC, k);
    EXPECT_EQ(score_all(f), "");
    EXPECT_EQ(f.driver(a)->identifier_score, 1);
    EXPECT_EQ(f.driver(a)->catalog_bits, 0x8);
    EXPECT_EQ(f.driver(b)->identifier_score, 0x1200 + 1);
    EXPECT_EQ(f.driver(b)->catalog_bits, 0);
    EXPECT_EQ(f.driver(b)->feature_score, 0xF5);
}

/* INF files that the parser can make nothing of leave their driver unscored; the
   next driver is scored as usual. */
TEST(DriverScore, BrokenInfFiles)
{
    std::string binary;
    for (int i = 0; i < 4096; i++) binary += (char)((i * 131 + 7) & 0xFF);
    struct row_t {
        const char *name;
        std::string text;
    } rows[] = {
        {"binary bytes", binary},
        {"an open section header at the end", "[Version]\nSignature=\"$Windows NT$\"\n[Manufacturer]\nMaker=Models\n[Mod"},
        {"an open quote and continued lines", "[Manufacturer]\n\"Maker=Models\\\n[Models]\nDev=Inst, \"PCI\\VEN_1234&DEV_0001\\"},
        {"UTF-16 of an odd length", std::string("\xFF\xFE[\0M\0a\0n\0", 10) + "x"},
        {"an empty file", ""},
    };
    for (const row_t &row : rows) {
        fixture_t f(L"driver_broken");
        f.file(L"bad.inf", row.text);
        f.file(L"good.inf", inf("CatalogFile=good.cat\n", "Dev=Inst, PCI\\VEN_1234&DEV_0001\n"));
        drvkey_t k;
        k.inf_name = L"bad.inf";
        k.matching = L"PCI\\VEN_1234&DEV_0001";
        int bad = f.device(HW, CC, k);
        k.inf_name = L"good.inf";
        int good = f.device(HW, CC, k);
        std::string log = score_all(f);
        EXPECT_EQ(f.driver(bad)->identifier_score, 0x1000 - 256 + 1) << row.name;
        EXPECT_EQ(f.driver(bad)->catalog_bits, 0) << row.name;
        EXPECT_NE(log.find("ERROR: not found 'Inst.NT'"), std::string::npos) << row.name << "\n" << log;
        EXPECT_EQ(f.driver(good)->identifier_score, 1) << row.name;
        EXPECT_EQ(f.driver(good)->catalog_bits, 0x8) << row.name;
    }
}
