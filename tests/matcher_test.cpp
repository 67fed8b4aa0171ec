/* matcher_test.cpp: building the candidates of crafted states against small packs:
   identifier and decoration scores, the score with its penalties and feature score,
   status bits against the installed driver, devices without candidates, the vendor
   marker, lookups that compare ID texts, and the device ID helpers. */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/hash.h"
#include "index/decor.h"
#include "e2e.h"
#include "matchertest.h"

namespace {

/* One model line per ID position case; the device lists A and B as hardware IDs and
   C, D and E as compatible IDs. */
TEST(MatcherBuild, IdentifierScoreByListAndPosition)
{
    scene_t s(61, 64);
    driverpack_t *p = s.pack();
    s.inf(p, inf_text("", "Models",
                      "[Models]\n"
                      "First = Inst, PCI\\VEN_A\n"
                      "Second = Inst, PCI\\VEN_X, PCI\\VEN_B\n"
                      "Compat = Inst, PCI\\CC_C\n"
                      "Third = Inst, PCI\\VEN_X, PCI\\VEN_Y, PCI\\CC_E\n"
                      "Other = Inst, PCI\\VEN_Y\n"));
    s.device({L"PCI\\VEN_A", L"pci\\ven_b"}, {L"PCI\\CC_C", L"PCI\\CC_D", L"PCI\\CC_E"});
    s.run();
    ASSERT_EQ(s.count(0), 4);
    struct {
        const char *desc;
        int score;
    } rows[] = {
        {"First", 0},                       /* hardware ID 0, first on its line */
        {"Second", 0x1100 + 1},             /* hardware ID 1, second on its line */
        {"Compat", 0x2000 + 0},             /* compatible ID 0, first on its line */
        {"Third", 0x3000 + 2 * 256 + 2},    /* compatible ID 2, third on its line */
    };
    for (const auto &r : rows) {
        bool seen = false;
        for (int i = 0; i < s.count(0); i++) {
            if (strcmp(candidate_desc(&s.cand(0, i)), r.desc) != 0) continue;
            seen = true;
            EXPECT_EQ(s.cand(0, i).identifier_score, r.score) << r.desc;
            EXPECT_EQ(s.cand(0, i).devresult, &s.res(0));
        }
        EXPECT_TRUE(seen) << r.desc;
    }
}

/* Far more devices than the result array's first block holds: every candidate still
   points at its own device's result. */
TEST(MatcherBuild, DeviceResultsStayPutWhileTheyGrow)
{
    scene_t s;
    std::string models;
    for (int i = 0; i < 2000; i++) models += "Dev" + std::to_string(i) + " = Inst, USB\\VID_" + std::to_string(i) + "\n";
    s.inf(s.pack(), inf_text("", "Models", "[Models]\n" + models));
    for (int i = 0; i < 2000; i++) s.device({L"USB\\VID_" + std::to_wstring(i)});
    s.run();
    ASSERT_EQ(s.matcher.devresults_heap.count, 2000);
    for (int d = 0; d < 2000; d++) {
        ASSERT_EQ(s.count(d), 1) << d;
        ASSERT_EQ(s.cand(d).devresult, &s.res(d)) << d;
        ASSERT_EQ(s.cand(d).devresult->device, state_device(&s.state, d)) << d;
        ASSERT_EQ(candidate_desc(&s.cand(d)), "Dev" + std::to_string(d));
    }
}

/* [Models] holds PCI\VEN_1, [Models.NTamd64.6.1] PCI\VEN_2, [Models.NTx86] PCI\VEN_3. */
TEST(MatcherBuild, DecorationScoreAndBetterSectionRule)
{
    const std::string text = inf_text("", "Models, NTamd64.6.1, NTx86",
                                      "[Models]\nPlain = Inst, PCI\\VEN_1\n"
                                      "[Models.NTamd64.6.1]\nSeven64 = Inst, PCI\\VEN_2\n"
                                      "[Models.NTx86]\nAny32 = Inst, PCI\\VEN_3\n");
    struct {
        const wchar_t *id;
        int version, arch;
        int decoration, validity;
    } rows[] = {
        /* The line also lists ntamd64.6.1, which fits 64-bit Windows 7 better. */
        {L"PCI\\VEN_1", 61, 64, 1, 0},
        {L"PCI\\VEN_1", 100, 64, 1, 0},
        /* On 32-bit Windows ntx86 fits better still. */
        {L"PCI\\VEN_1", 61, 32, 1, 0},
        /* On 64-bit XP neither decoration applies: the base section stands. */
        {L"PCI\\VEN_1", 52, 64, 1, 1},
        {L"PCI\\VEN_2", 61, 64, 161, 1},
        {L"PCI\\VEN_2", 60, 64, 0, 0},      /* needs 6.1 */
        {L"PCI\\VEN_2", 61, 32, 0, 0},      /* an amd64 section on 32-bit Windows */
        {L"PCI\\VEN_3", 51, 32, 100, 1},
        {L"PCI\\VEN_3", 61, 64, 0, 0},
    };
    for (const auto &r : rows) {
        scene_t s(r.version, r.arch);
        s.inf(s.pack(), text);
        s.device({r.id});
        s.run();
        ASSERT_EQ(s.count(0), 1);
        const candidate_t &c = s.cand(0);
        EXPECT_EQ(c.decoration_score, r.decoration) << r.id << " " << r.version << " " << r.arch;
        EXPECT_EQ(c.validity, r.validity) << r.id << " " << r.version << " " << r.arch;
        EXPECT_EQ(!!(c.status & CAND_INVALID), r.validity == 0);
    }
}

TEST(MatcherBuild, UndecoratedBeside7x64SectionOnlyOn32Bit)
{
    const std::string text = inf_text("", "Models, ntamd64.6.1",
                                      "[Models]\nPlain = Inst, PCI\\VEN_1\n"
                                      "[Models.ntamd64.6.1]\nSeven64 = Inst, PCI\\VEN_9\n");
    struct {
        int version, arch, validity;
    } rows[] = {{61, 64, 0}, {62, 64, 0}, {100, 64, 0}, {61, 32, 1}, {100, 32, 1}};
    for (const auto &r : rows) {
        scene_t s(r.version, r.arch);
        s.inf(s.pack(), text);
        s.device({L"PCI\\VEN_1"});
        s.run();
        ASSERT_EQ(s.count(0), 1);
        EXPECT_EQ(s.cand(0).validity, r.validity) << r.version << " " << r.arch;
    }
}

/* The score: penalty of an unsigned driver, identifier score, feature score above. */
TEST(MatcherBuild, ScorePenaltiesAndFeatureScore)
{
    struct {
        int version, arch;
        const char *catalog;     /* [Version] line, or "" */
        const char *rest;        /* install sections: ".nt" found or not */
        const wchar_t *folder;
        uint32_t score;
    } rows[] = {
        {61, 32, "", "[Inst]\n[Inst.NT]\n", L"sub\\", 0x80000000u + (0xFFu << 16)},
        {61, 32, "", "[Inst]\n", L"sub\\", 0xC0000000u + (0xFFu << 16)},
        {100, 64, "", "[Inst]\n", L"sub\\", 0xC0000000u + (0xFFu << 16)},
        /* XP: the smaller penalties and no feature score. */
        {51, 32, "", "[Inst]\n[Inst.NT]\n", L"sub\\", 0x8000u},
        {51, 32, "", "[Inst]\n", L"sub\\", 0xC000u},
        /* Signed for the architecture: no penalty. */
        {61, 32, "CatalogFile.NTx86 = a.cat\n", "[Inst]\n", L"sub\\", 0xFFu << 16},
        {61, 64, "CatalogFile.NTamd64 = a.cat\n", "[Inst]\n", L"sub\\", 0xFFu << 16},
        {61, 64, "CatalogFile = a.cat\n", "[Inst]\n", L"sub\\", 0xFFu << 16},
        {61, 32, "CatalogFile.NT = a.cat\n", "[Inst]\n", L"sub\\", 0xFFu << 16},
        /* Signed for the other architecture only: unsigned here. */
        {61, 64, "CatalogFile.NTx86 = a.cat\n", "[Inst]\n[Inst.NT]\n", L"sub\\", 0x80000000u + (0xFFu << 16)},
        {61, 32, "CatalogFile.NTamd64 = a.cat\n", "[Inst]\n[Inst.NT]\n", L"sub\\", 0x80000000u + (0xFFu << 16)},
        /* An ia64 catalog counts as signed on 64-bit Windows, not on 32-bit. */
        {61, 64, "CatalogFile.NTia64 = a.cat\n", "[Inst]\n", L"sub\\", 0xFFu << 16},
        {61, 32, "CatalogFile.NTia64 = a.cat\n", "[Inst]\n", L"sub\\", 0xC0000000u + (0xFFu << 16)},
        /* The install section's own feature score, and a folder's that overrides it. */
        {61, 64, "CatalogFile = a.cat\n", "[Inst]\nFeatureScore = 0x3A\n", L"sub\\", 0x3Au << 16},
        {61, 64, "CatalogFile = a.cat\n", "[Inst]\nFeatureScore = 0x3A\n", L"x\\Feature_12\\", 12u << 16},
        {61, 64, "CatalogFile = a.cat\n", "[Inst]\n", L"x\\feature_none\\", 0},
        {51, 32, "CatalogFile = a.cat\n", "[Inst]\nFeatureScore = 0x3A\n", L"sub\\", 0},
    };
    for (const auto &r : rows) {
        scene_t s(r.version, r.arch);
        s.inf(s.pack(), inf_text(r.catalog, "Models", "[Models]\nDev = Inst, PCI\\VEN_1\n", r.rest), r.folder);
        s.device({L"PCI\\VEN_1"});
        s.run();
        ASSERT_EQ(s.count(0), 1);
        EXPECT_EQ(s.cand(0).score, r.score) << r.version << " " << r.arch << " " << r.catalog << r.rest;
    }
}

TEST(MatcherBuild, InstalledDriverScoredByTheSameFormula)
{
    scene_t s(61, 32);
    driver_t drv = {};
    drv.inf_sectionext = state_putwstr(&s.state, L".NTx86");
    drv.identifier_score = 0x1003;
    drv.feature_score = 0xFF;
    EXPECT_EQ(score_installed(&drv, &s.state), score_combine(&s.state, 0, 0xFF, 0x1003, 1));
    EXPECT_EQ(score_installed(&drv, &s.state), 0x80FF1003u);
    drv.inf_sectionext = state_putwstr(&s.state, L".ntx86");
    drv.catalog_bits = 0x80;  /* amd64 only: still unsigned on 32-bit Windows */
    EXPECT_EQ(score_installed(&drv, &s.state), 0x80FF1003u);
    drv.inf_sectionext = 0;
    EXPECT_EQ(score_installed(&drv, &s.state), 0xC0FF1003u);
}

/* Candidate on 6.1 x86: unsigned, ".nt" section, feature 0xFF, identifier 0, dated
   1.1.2010: score 0x80FF0000. */
TEST(MatcherStatus, BitsAgainstTheInstalledDriver)
{
    testdriver_t same;
    same.matching_id = L"PCI\\VEN_1";
    testdriver_t older = same, newer = same, worse = same, better = same, vga = same;
    older.date = {1, 1, 2009, 1, 0, 0, 0};
    newer.date = {2, 1, 2010, 1, 0, 0, 0};
    worse.identifier_score = 1;          /* the installed one scores higher: candidate better */
    better.catalog_bits = 0x20;          /* the installed one is signed: candidate worse */
    vga.matching_id = L"pci\\cc_0300";
    struct {
        const char *name;
        const testdriver_t *driver;      /* NULL: none */
        unsigned problem;
        bool hwids;
        int status;
    } rows[] = {
        {"no driver", NULL, 0, true, CAND_BETTER},
        {"no driver, problem", NULL, 28, true, CAND_MISSING},
        {"no driver, problem, no hwids", NULL, 28, false, CAND_BETTER},
        {"no driver, disabled", NULL, 22, true, CAND_BETTER},
        {"same", &same, 0, true, CAND_SAME | CAND_CURRENT},
        {"installed older", &older, 0, true, CAND_SAME | CAND_NEWER},
        {"installed newer", &newer, 0, true, CAND_SAME | CAND_OLDER},
        {"installed worse", &worse, 0, true, CAND_BETTER | CAND_CURRENT},
        {"installed better", &better, 0, true, CAND_WORSE | CAND_CURRENT},
        {"problem with driver", &same, 10, true, CAND_MISSING},
        {"standard VGA", &vga, 0, true, CAND_MISSING},
        {"disabled with driver", &older, 22, true, CAND_SAME | CAND_NEWER},
        {"disabled VGA", &vga, 22, true, CAND_SAME | CAND_CURRENT},
    };
    for (const auto &r : rows) {
        scene_t s(61, 32);
        s.inf(s.pack(), inf_text("DriverVer = 01/01/2010,1.0.0.0\n", "Models", "[Models]\nDev = Inst, PCI\\VEN_1\n"));
        int d = r.hwids ? s.device({L"PCI\\VEN_1"}) : s.device({}, {L"PCI\\VEN_1"}, 0);
        state_device(&s.state, d)->problem = r.problem;
        if (r.driver) s.driver(d, *r.driver);
        s.run();
        ASSERT_EQ(s.count(0), 1) << r.name;
        EXPECT_EQ(s.cand(0).status, r.status) << r.name;
    }
}

TEST(MatcherStatus, InvalidAndFiltersp)
{
    /* Rejected by the better-section rule; without a driver: better and invalid. */
    scene_t s(61, 64);
    s.inf(s.pack(), inf_text("", "Models, ntamd64", "[Models]\nDev = Inst, PCI\\VEN_1\n[Models.ntamd64]\n"));
    s.device({L"PCI\\VEN_1"});
    s.run();
    EXPECT_EQ(s.cand(0).status, CAND_BETTER | CAND_INVALID);

    /* "-filtersp": an INF year below 1000 counts as the installed date. */
    scene_t f(61, 32, OPT_FILTERSP);
    f.inf(f.pack(), inf_text("", "Models", "[Models]\nDev = Inst, PCI\\VEN_1\n"));
    int d = f.device({L"PCI\\VEN_1"});
    testdriver_t t;
    t.matching_id = L"PCI\\VEN_1";
    f.driver(d, t);
    f.run();
    EXPECT_EQ(f.cand(0).validity, VALIDITY_CONFIRMED);
    EXPECT_EQ(f.cand(0).status & (CAND_NEWER | CAND_CURRENT | CAND_OLDER), CAND_CURRENT);

    scene_t g(61, 32);
    g.inf(g.pack(), inf_text("", "Models", "[Models]\nDev = Inst, PCI\\VEN_1\n"));
    d = g.device({L"PCI\\VEN_1"});
    g.driver(d, t);
    g.run();
    EXPECT_EQ(g.cand(0).validity, VALIDITY_ACCEPTED);
    EXPECT_EQ(g.cand(0).status & (CAND_NEWER | CAND_CURRENT | CAND_OLDER), CAND_OLDER);
}

TEST(MatcherStatus, DevicesWithoutCandidates)
{
    testdriver_t ms, ru, other, other_noid, vga;
    ms.provider = L"Microsoft";
    ms.matching_id = L"ACPI\\X";
    ru.provider = L"\x041C\x0430\x0439\x043A\x0440\x043E\x0441\x043E\x0444\x0442";
    ru.matching_id = L"ACPI\\X";
    other.matching_id = L"ACPI\\X";
    vga.provider = L"Microsoft";
    vga.matching_id = L"PCI\\CC_0300";
    struct {
        const char *name;
        const testdriver_t *driver;
        unsigned problem;
        bool hwids;
        int status;
        bool needs;
    } rows[] = {
        {"no driver", NULL, 0, true, DEVRES_STANDARD, false},
        {"no driver, problem", NULL, 28, true, DEVRES_MISSING, true},
        {"no driver, problem, no hwids", NULL, 28, false, DEVRES_STANDARD, false},
        {"disabled", NULL, 22, true, DEVRES_MISSING, false},
        {"disabled, no hwids", NULL, 22, false, DEVRES_STANDARD, false},
        {"system driver", &ms, 0, true, DEVRES_STANDARD, false},
        {"system driver, Russian name", &ru, 0, true, DEVRES_STANDARD, false},
        {"other provider", &other, 0, true, DEVRES_UNKNOWN, false},
        {"other provider, no matching ID", &other_noid, 0, true, DEVRES_STANDARD, false},
        {"standard VGA", &vga, 0, true, DEVRES_MISSING, true},
        {"disabled VGA", &vga, 22, true, DEVRES_STANDARD, false},
        {"driver with a problem", &other, 31, true, DEVRES_MISSING, true},
    };
    for (const auto &r : rows) {
        scene_t s(61, 64);
        s.inf(s.pack(), inf_text("", "Models", "[Models]\nDev = Inst, PCI\\VEN_OTHER\n"));
        int d = s.device(r.hwids ? std::vector<std::wstring>{L"PCI\\VEN_1"} : std::vector<std::wstring>{});
        state_device(&s.state, d)->problem = r.problem;
        driver_t *drv = r.driver ? s.driver(d, *r.driver) : NULL;
        s.device({L"PCI\\VEN_OTHER"});
        s.run();
        EXPECT_EQ(s.res(0).status, r.status) << r.name;
        EXPECT_EQ(s.res(0).count, 0) << r.name;
        EXPECT_EQ(s.res(0).driver, drv) << r.name;
        EXPECT_EQ(!!device_needsdriver(s.res(0).device, drv, &s.state), r.needs) << r.name;
        /* The uncounted zeroed record, then the next device's candidate. */
        EXPECT_EQ(s.matcher.candidates_heap.count, 2) << r.name;
        EXPECT_EQ(s.res(0).first, 0);
        EXPECT_EQ(s.cand(0).pack, nullptr);
        EXPECT_EQ(s.res(1).first, 1);
        EXPECT_EQ(s.res(1).status, 0);
        EXPECT_STREQ(candidate_desc(&s.cand(1)), "Dev");
    }
}

TEST(MatcherVendor, MarkerFromTheMakerText)
{
    struct {
        const wchar_t *board, *computer;
        const char *marker;
        const char *log;
    } rows[] = {
        {L"Hewlett-Packard", L"", "HP_nb",
         "Matched marker: 'Acer_nb'(packard)\nMatched marker: 'HP_nb'(hewle)\nMarker: 'HP_nb'\n"},
        {L"Noname Works", L"", "OEM_nb", "Marker: 'OEM_nb'\n"},
        {L"System Vendor", L"Dell Inc.", "Dell_nb", "Matched marker: 'Dell_nb'(dell)\nMarker: 'Dell_nb'\n"},
        {L"MICRO-STAR INTERNATIONAL", L"", "MSI_nb", "Matched marker: 'MSI_nb'(micro-star)\nMarker: 'MSI_nb'\n"},
        {L"", L"", "", ""},
    };
    for (const auto &r : rows) {
        scene_t s;
        verbose = LOG_VERBOSE_LOG_CON;
        s.state.board_maker = state_putwstr(&s.state, r.board);
        s.state.cs_maker = state_putwstr(&s.state, r.computer);
        strcpy(vendor_marker, "stale");
        logcap_begin();
        vendor_marker_detect(&s.state);
        EXPECT_EQ(logcap_end(), r.log) << narrow(r.board);
        EXPECT_STREQ(vendor_marker, r.marker);
    }
}

/* Two IDs whose 32-bit codes collide must not stand in for each other. */
TEST(MatcherLookup, CodeCollisionGivesNoForeignCandidate)
{
    const char *a = "PCI\\VEN_10EC&DEV_AD&", *b = "PCI\\VEN_10EC&DEV_AEG";
    ASSERT_EQ(hash_keycode(a, (int)strlen(a)), hash_keycode(b, (int)strlen(b)));
    scene_t s;
    s.inf(s.pack(L"one.7z"), inf_text("", "Models", "[Models]\nOnlyB = Inst, PCI\\VEN_10EC&DEV_AEG\n"));
    s.inf(s.pack(L"two.7z"), inf_text("", "Models",
                                      "[Models]\nBoth1 = Inst, PCI\\VEN_10EC&DEV_AEG\n"
                                      "Both2 = Inst, PCI\\VEN_10EC&DEV_AD&\n"));
    s.device({L"PCI\\VEN_10EC&DEV_AD&"});
    s.device({L"PCI\\VEN_10EC&DEV_AEG"});
    s.run();
    ASSERT_EQ(s.count(0), 1);
    EXPECT_STREQ(candidate_desc(&s.cand(0)), "Both2");
    EXPECT_STREQ(candidate_hwid(&s.cand(0)), a);
    ASSERT_EQ(s.count(1), 2);
    for (int i = 0; i < 2; i++) EXPECT_STREQ(candidate_hwid(&s.cand(1, i)), b);
}

TEST(MatcherLookup, EveryPackAndEveryEntryOfAnId)
{
    scene_t s;
    s.inf(s.pack(L"one.7z"), inf_text("", "Models", "[Models]\nA1 = Inst, USB\\VID_1\nA2 = Inst, USB\\VID_1\n"));
    s.pack(L"empty.7z");
    s.inf(s.pack(L"two.7z"), inf_text("", "Models", "[Models]\nB1 = Inst, USB\\VID_1\n"));
    s.device({L"usb\\vid_1"});
    s.run();
    ASSERT_EQ(s.count(0), 3);
    std::vector<std::string> names;
    for (int i = 0; i < 3; i++) {
        /* Named by pack and index together: both packs have an entry 0. */
        names.push_back(narrow(candidate_packname(&s.cand(0, i))) + ":" + std::to_string(s.cand(0, i).hwid_index));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one.7z:0", "one.7z:1", "two.7z:0"}));
}

/* An ID the state's text does not terminate, and one the code page cannot hold, are
   not looked up; the next device is matched as usual. */
TEST(MatcherLookup, UnreadableIdsAreSkipped)
{
    scene_t s;
    s.inf(s.pack(), inf_text("", "Models", "[Models]\nDev = Inst, PCI\\VEN_1, PCI\\VEN_?\n"));
    s.device({L"PCI\\VEN_\x4E2D"});
    int d = s.device({});
    /* The last bytes of the text: an ID without its terminator. */
    const wchar_t open_id[] = L"PCI\\VEN_1";
    state_device(&s.state, d)->hwids = state_putbytes(&s.state, open_id, (int)(wcslen(open_id) * sizeof(wchar_t)));
    s.run();
    EXPECT_EQ(s.count(0), 0);
    EXPECT_EQ(s.count(1), 0);
    EXPECT_EQ(s.res(1).status, DEVRES_STANDARD);
}

TEST(MatcherDevice, MatchingIdPosition)
{
    struct {
        const wchar_t *matching;
        bool compat;
        int pos, hardware;
    } rows[] = {
        {L"pci\\ven_1&dev_2", true, 1, 1},
        {L"PCI\\VEN_1", true, 0, 1},
        {L"PCI\\CC_0200", true, 1, 0},
        {L"PCI\\NONE", true, -1, 0},
        {L"PCI\\NONE", false, -1, 1},
        {L"", true, -1, 0},
    };
    for (const auto &r : rows) {
        scene_t s;
        int d = r.compat ? s.device({L"PCI\\VEN_1", L"PCI\\VEN_1&DEV_2"}, {L"PCI\\CC_02", L"PCI\\CC_0200"})
                         : s.device({L"PCI\\VEN_1", L"PCI\\VEN_1&DEV_2"});
        testdriver_t t;
        t.matching_id = r.matching;
        s.driver(d, t);
        int hardware = -5;
        EXPECT_EQ(device_matchingidpos(state_device(&s.state, d), &s.state, &hardware), r.pos) << narrow(r.matching);
        EXPECT_EQ(hardware, r.hardware) << narrow(r.matching);
    }
    scene_t s;
    int off = put_multisz(&s.state, {L"A", L"bB", L"c"});
    EXPECT_EQ(multisz_index(&s.state, off, L"BB"), 1);
    EXPECT_EQ(multisz_index(&s.state, off, L"b"), -1);
    EXPECT_EQ(multisz_index(&s.state, 0, L"A"), -1);
}

TEST(MatcherScore, IdentifierAndDecorationFunctions)
{
    EXPECT_EQ(score_identifier(3, 1, 0), 3);
    EXPECT_EQ(score_identifier(3, 1, 2), 0x1203);
    EXPECT_EQ(score_identifier(3, 0, 0), 0x2003);
    EXPECT_EQ(score_identifier(3, 0, 2), 0x3203);
    /* An installed driver whose ID was not found still gets a score. */
    EXPECT_EQ(score_identifier(-1, 1, -1), 0x1000 - 256 - 1);
    scene_t s(61, 64);
    EXPECT_EQ(decor_score(-1, &s.state), 1);
    EXPECT_EQ(decor_score(decor_index("models.ntamd64.6.1"), &s.state), 161);
    EXPECT_EQ(decor_score(decor_index("models.ntamd64.6.2"), &s.state), 0);
    EXPECT_EQ(decor_score(decor_index("models.ntia64"), &s.state), 0);
    EXPECT_EQ(decor_score(decor_index("models.nt"), &s.state), 10);
}

}  // namespace
