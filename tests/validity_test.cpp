/* validity_test.cpp: the path-marker score of folder names, and the rules that reject
   or confirm a candidate: notebook and vendor folders, Intel USB 3 folders, version-
   and marker-matched folders, the wireless-card section rule, the catalog column and
   its OS attribute, "-filtersp". */
#include <gtest/gtest.h>

#include <string>

#include "e2e.h"
#include "matcher/validity.h"
#include "matchertest.h"

namespace {

TEST(PathMarker, ScoreByVersionAndArchitecture)
{
    struct {
        const char *folder;
        int version, arch, score;
    } rows[] = {
        /* 7x64 also holds the pattern x64\ */
        {"Video\\7x64\\nv\\", 61, 64, 31},
        {"Video\\7x64\\nv\\", 61, 32, 11},
        {"Video\\7x64\\nv\\", 100, 64, 21},      /* minor 1 is above minor 0 */
        {"VIDEO\\7X64\\NV\\", 61, 64, 31},        /* any case */
        {"Video\\81x64\\", 100, 64, 21},
        {"Video\\10x64\\", 100, 64, 31},
        {"Video\\7x64\\10x64\\", 100, 64, 21},    /* major 10 and minor 1 fit neither */
        {"Video\\7x64\\10x64\\", 61, 64, 21},
        {"Video\\winall\\", 51, 32, 7},
        {"Video\\winall\\", 100, 64, 7},
        {"Video\\allx86\\", 61, 32, 23},
        {"Video\\allx86\\", 61, 64, 3},
        {"Video\\all7\\", 61, 64, 1 + 10 + 4},
        {"Video\\all7\\", 60, 64, 1 + 4},
        {"Video\\plain\\", 61, 64, 0},
        {"", 61, 64, 0},
    };
    for (const auto &r : rows) {
        scene_t s(r.version, r.arch);
        EXPECT_EQ(pathmarker_score(&s.state, r.folder), r.score) << r.folder << " " << r.version << " " << r.arch;
    }
    scene_t s(61, 64);
    std::string deep(3000, 'd');
    EXPECT_EQ(pathmarker_score(&s.state, (deep + "\\7X64\\").c_str()), 31) << "a long folder";
}

/* One candidate in the given folder for a device with the given first hardware ID. */
struct one_t {
    scene_t s;
    one_t(const wchar_t *folder, const wchar_t *hwid = L"PCI\\VEN_1", int version = 61, int arch = 64,
          const std::string &version_lines = "", const std::string &manufacturer = "Models",
          unsigned flags = 0)
        : s(version, arch, flags)
    {
        std::string models = "[" + manufacturer.substr(0, manufacturer.find(',')) + "]\nDev = Inst, " +
                             narrow(hwid) + "\n";
        s.inf(s.pack(), inf_text(version_lines, manufacturer, models), folder);
        s.device({hwid});
    }
    int validity()
    {
        s.run();
        EXPECT_EQ(s.count(0), 1);
        return s.count(0) ? s.cand(0).validity : -1;
    }
};

TEST(Validity, NotebookFoldersNeedTheLaptopAndItsVendor)
{
    struct {
        const wchar_t *folder;
        int laptop;
        const wchar_t *maker;
        bool accepted;
    } rows[] = {
        {L"Touchpad\\HP_nb\\", 1, L"Hewlett-Packard", true},
        {L"Touchpad\\HP_nb\\", 0, L"Hewlett-Packard", false},
        {L"Touchpad\\Dell_nb\\", 1, L"Hewlett-Packard", false},
        {L"Touchpad\\hp_NB\\", 1, L"HP", true},
        {L"Touchpad_Mouse\\HP_nb\\", 1, L"HP", true},
        {L"Touchpad_Mouse\\Synaptics\\", 1, L"HP", false},
        {L"Touchpad\\OEM_nb\\", 1, L"Noname", true},
        {L"Touchpad\\HP_nb\\", 1, L"", false},     /* no maker text: no marker */
        {L"Touchpad\\Synaptics\\", 0, L"", true},
    };
    for (const auto &r : rows) {
        one_t o(r.folder);
        o.s.state.board_maker = state_putwstr(&o.s.state, r.maker);
        laptop_detected = r.laptop;
        EXPECT_EQ(o.validity() != 0, r.accepted) << narrow(r.folder) << " " << r.laptop << " " << narrow(r.maker);
    }
    laptop_detected = 0;
}

TEST(Validity, IntelUsb3Folders)
{
    struct {
        const wchar_t *folder, *hwid;
        bool accepted;
    } rows[] = {
        {L"USB\\intel_2nd\\", L"IUSB3\\ROOT_HUB30&VID_8086&PID_1E31&REV_0004", true},
        {L"USB\\Intel_2nd\\", L"iusb3\\root_hub30&vid_8086&pid_1e31", true},
        {L"USB\\intel_2nd\\", L"IUSB3\\ROOT_HUB30&VID_8086&PID_8C31", false},
        {L"USB\\intel_4th\\", L"IUSB3\\ROOT_HUB30&VID_8086&PID_8C31", true},
        {L"USB\\intel_4th\\", L"IUSB3\\ROOT_HUB30&VID_8086&PID_9C31", true},
        {L"USB\\intel_4th\\", L"IUSB3\\ROOT_HUB30&VID_8086&PID_0F35", true},
        {L"USB\\intel_4th\\", L"IUSB3\\ROOT_HUB30&VID_8086&PID_8CB1", true},
        {L"USB\\intel_4th\\", L"IUSB3\\ROOT_HUB30&VID_8086&PID_1E31", false},
        {L"USB\\intel_3rd\\", L"PCI\\VEN_8086", true},
    };
    for (const auto &r : rows) {
        one_t o(r.folder, r.hwid);
        EXPECT_EQ(o.validity() != 0, r.accepted) << narrow(r.folder) << " " << narrow(r.hwid);
    }
}

TEST(Validity, VersionMatchedFolders)
{
    struct {
        const wchar_t *folder;
        int v1, version;
        bool accepted;
    } rows[] = {
        {L"Sound\\matchver\\", 6, 51, false},
        {L"Sound\\matchver\\", 6, 61, true},
        {L"Sound\\matchver\\", 106, 60, true},
        {L"Sound\\matchver\\", 106, 61, false},
        {L"Sound\\matchver\\", 106, 51, false},
        {L"Sound\\matchver\\", 5, 52, true},
        {L"Sound\\matchver\\", 5, 61, false},
        {L"Sound\\matchver\\", 7, 51, true},
        {L"Sound\\L\\Realtek\\", 5, 61, false},
        {L"Sound\\l\\r\\", 106, 61, false},
        {L"Sound\\Realtek\\", 106, 61, true},      /* no version-matched folder */
    };
    for (const auto &r : rows) {
        std::string ver = "DriverVer = 01/01/2010," + std::to_string(r.v1) + ".1.2.3\n";
        one_t o(r.folder, L"PCI\\VEN_1", r.version, 32, ver);
        EXPECT_EQ(o.validity() != 0, r.accepted) << narrow(r.folder) << " " << r.v1 << " " << r.version;
    }
}

TEST(Validity, MarkerMatchedFolders)
{
    struct {
        const wchar_t *folder;
        int version, arch;
        bool accepted;
    } rows[] = {
        {L"LAN\\matchmarker\\allx86\\", 61, 32, true},
        {L"LAN\\matchmarker\\allx86\\", 61, 64, false},
        {L"LAN\\matchmarker\\7x64\\", 61, 64, true},
        {L"LAN\\matchmarker\\7x64\\", 100, 64, false},
        {L"LAN\\matchmarker\\", 61, 64, false},     /* no marker at all */
        {L"LAN\\matchmarker\\winall\\", 51, 32, true},
        {L"LAN\\allx86\\", 61, 64, true},           /* only matchmarker folders are held to it */
    };
    for (const auto &r : rows) {
        one_t o(r.folder, L"PCI\\VEN_1", r.version, r.arch);
        EXPECT_EQ(o.validity() != 0, r.accepted) << narrow(r.folder) << " " << r.version << " " << r.arch;
    }
}

TEST(Validity, WirelessCardTakesNoRealtekSection)
{
    const wchar_t *card = L"PCI\\VEN_168C&DEV_002B&SUBSYS_30A117AA&REV_01";
    struct {
        const wchar_t *hwid;
        const char *manufacturer;
        bool accepted;
        bool loose_rule;                 /* the rule with a shorter ID and another case */
    } rows[] = {
        {card, "Realtek", false, true},
        {card, "RealtekWlan", false, true},
        {card, "Atheros", true, false},
        {L"PCI\\VEN_168C&DEV_002B&SUBSYS_30A217AA", "Realtek", true, true},
    };
    for (const auto &r : rows) {
        one_t o(L"WLAN\\", r.hwid, 61, 64, "", r.manufacturer);
        EXPECT_EQ(o.validity() != 0, r.accepted) << narrow(r.hwid) << " " << r.manufacturer;
        EXPECT_EQ(!!candidate_idsectionrule(&o.s.cand(0), &o.s.state, L"ven_168c&dev_002b", "REALTEK"),
                  r.loose_rule);
    }
}

/* Catalogs of the pack: a64.cat, x86.cat, nt.cat and all.cat with chosen OS attributes. */
TEST(Validity, CatalogColumnAndConfirmation)
{
    struct {
        int version, arch;
        const char *lines;               /* [Version] catalog lines */
        int column;
        bool confirmed;
    } rows[] = {
        {61, 64, "CatalogFile.NTamd64 = a64.cat\n", 7, true},
        {61, 64, "CatalogFile.NTx86 = x86.cat\n", 5, true},
        /* amd64 applies on 64-bit and its attribute lacks 6.1, whatever x86 says. */
        {61, 64, "CatalogFile.NTamd64 = old.cat\nCatalogFile.NTx86 = x86.cat\n", 7, false},
        /* ntx86 comes before nt, also on 64-bit Windows. */
        {61, 64, "CatalogFile.NT = nt.cat\nCatalogFile.NTx86 = old.cat\n", 5, false},
        {61, 32, "CatalogFile.NTamd64 = a64.cat\nCatalogFile.NT = old.cat\n", 4, false},
        {61, 32, "CatalogFile = all.cat\n", 3, true},
        {51, 32, "CatalogFile = all.cat\n", 3, true},
        {62, 32, "CatalogFile = all.cat\n", 3, false},
        /* A catalog the pack does not hold has no attribute: the next column applies. */
        {61, 64, "CatalogFile.NTamd64 = missing.cat\nCatalogFile = all.cat\n", 3, true},
        {61, 64, "", 0, false},
    };
    for (const auto &r : rows) {
        one_t o(L"sub\\", L"PCI\\VEN_1", r.version, r.arch, r.lines);
        driverpack_t *p = collection_pack(&o.s.col, 0);
        o.s.cat(p, L"sub\\", L"a64.cat", "2:6.0,2:6.1");
        o.s.cat(p, L"sub\\", L"x86.cat", "2:6.1");
        o.s.cat(p, L"sub\\", L"nt.cat", "2:6.1");
        o.s.cat(p, L"sub\\", L"old.cat", "2:5.1,2:6.0");
        o.s.cat(p, L"sub\\", L"all.cat", "2:5.1,2:6.1");
        int validity = o.validity();
        const candidate_t *c = &o.s.cand(0);
        EXPECT_EQ(candidate_catindex(c, &o.s.state), r.column) << r.lines << r.version << " " << r.arch;
        EXPECT_EQ(!!candidate_signedforos(c, &o.s.state), r.confirmed) << r.lines << r.version << " " << r.arch;
        EXPECT_EQ(validity, r.confirmed ? VALIDITY_CONFIRMED : VALIDITY_ACCEPTED) << r.lines;
    }
}

TEST(Validity, FilterspConfirmsEveryAcceptedCandidate)
{
    one_t plain(L"sub\\", L"PCI\\VEN_1", 61, 64, "", "Models", OPT_FILTERSP);
    EXPECT_EQ(plain.validity(), VALIDITY_CONFIRMED);
    /* Rejected stays rejected. */
    one_t rejected(L"x\\HP_nb\\", L"PCI\\VEN_1", 61, 64, "", "Models", OPT_FILTERSP);
    EXPECT_EQ(rejected.validity(), VALIDITY_REJECTED);
}

}  // namespace
