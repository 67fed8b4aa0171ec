/* rank_test.cpp: the rank order of a device's candidates (validity, score, date and
   the selection's own order), duplicates, "-filtersp" dates, a device with thousands
   of candidates, and the matcher's log table and candidate block. */
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "e2e.h"
#include "matchertest.h"

namespace {

/* The descriptions of a device's candidates in rank order, with "*" for a duplicate. */
std::string order(const scene_t &s, int d)
{
    std::string out;
    for (int i = 0; i < s.count(d); i++) {
        if (i) out += ",";
        out += candidate_desc(&s.cand(d, i));
        if (s.cand(d, i).status & CAND_DUP) out += "*";
    }
    return out;
}

std::string dated(const char *date, const std::string &models, const std::string &version = "")
{
    return inf_text(std::string("DriverVer = ") + date + ",1.0.0.0\n" + version, "Models", "[Models]\n" + models);
}

TEST(Rank, ValidityBeforeScore)
{
    scene_t s(61, 64);
    driverpack_t *p = s.pack();
    /* Confirmed by its catalog but found through a compatible ID. */
    s.inf(p, dated("01/01/2010", "A = Inst, PCI\\CC_A\n", "CatalogFile = ok.cat\n"), L"sub\\", L"a.inf");
    /* Signed, so no penalty, but its catalog does not name 6.1. */
    s.inf(p, dated("01/01/2010", "B = Inst, PCI\\VEN_B\n", "CatalogFile = old.cat\n"), L"sub\\", L"b.inf");
    s.cat(p, L"sub\\", L"ok.cat", "2:6.1");
    s.cat(p, L"sub\\", L"old.cat", "2:5.1");
    s.device({L"PCI\\VEN_B"}, {L"PCI\\CC_A"});
    s.run();
    ASSERT_EQ(order(s, 0), "A,B");
    EXPECT_EQ(s.cand(0, 0).validity, VALIDITY_CONFIRMED);
    EXPECT_EQ(s.cand(0, 1).validity, VALIDITY_ACCEPTED);
    EXPECT_GT(s.cand(0, 0).score, s.cand(0, 1).score);
}

TEST(Rank, OrderOfEqualAndBetterCandidates)
{
    struct {
        const char *name;
        std::vector<std::pair<const char *, const char *>> infs;   /* date, model lines */
        const char *order;
    } rows[] = {
        {"later date first", {{"01/01/2010", "Old = Inst, PCI\\VEN_1\n"}, {"06/01/2012", "New = Inst, PCI\\VEN_1\n"}},
         "New,Old"},
        {"month, then day", {{"05/02/2012", "May2 = Inst, PCI\\VEN_1\n"}, {"05/09/2012", "May9 = Inst, PCI\\VEN_1\n"},
                             {"04/30/2012", "Apr = Inst, PCI\\VEN_1\n"}},
         "May9,May2,Apr"},
        /* A and B compare equal and C is best: the exchange moves A behind B. */
        {"selection order", {{"01/01/2010", "A = Inst, PCI\\VEN_1\n"}, {"01/01/2010", "B = Inst, PCI\\VEN_1\n"},
                             {"01/01/2012", "C = Inst, PCI\\VEN_1\n"}},
         "C,B,A"},
        {"lower score first", {{"01/01/2012", "Second = Inst, PCI\\VEN_X, PCI\\VEN_1\n"},
                               {"01/01/2010", "First = Inst, PCI\\VEN_1\n"}},
         "First,Second"},
        {"one candidate", {{"01/01/2010", "Only = Inst, PCI\\VEN_1\n"}}, "Only"},
    };
    for (const auto &r : rows) {
        scene_t s(61, 64);
        driverpack_t *p = s.pack();
        int n = 0;
        for (const auto &inf : r.infs) s.inf(p, dated(inf.first, inf.second), L"sub\\", (L"f" + std::to_wstring(n++) + L".inf").c_str());
        s.device({L"PCI\\VEN_1"});
        s.run();
        EXPECT_EQ(order(s, 0), r.order) << r.name;
    }
}

TEST(Rank, Duplicates)
{
    const std::string same = dated("01/01/2010", "Dev = Inst, PCI\\VEN_1, PCI\\VEN_1&SUB\n");
    /* The same INF in two packs, found through the same ID and section. */
    {
        scene_t s(61, 64);
        s.inf(s.pack(L"one.7z"), same);
        s.inf(s.pack(L"two.7z"), same);
        s.device({L"PCI\\VEN_1"});
        s.run();
        EXPECT_EQ(order(s, 0), "Dev,Dev*");
        EXPECT_STREQ(narrow(candidate_packname(&s.cand(0, 1))).c_str(), "two.7z");
    }
    /* The same INF through two IDs of the device: not duplicates. */
    {
        scene_t s(61, 64);
        s.inf(s.pack(), same);
        s.device({L"PCI\\VEN_1&SUB", L"PCI\\VEN_1"});
        s.run();
        EXPECT_EQ(order(s, 0), "Dev,Dev");
    }
    /* Two lines of one section with the ID: duplicates; another section's line is not. */
    {
        scene_t s(61, 64);
        s.inf(s.pack(), inf_text("DriverVer = 01/01/2010,1.0.0.0\n", "Models, NTamd64",
                                 "[Models]\nOne = Inst, PCI\\VEN_1\nTwo = Inst, PCI\\VEN_1\n"
                                 "[Models.NTamd64]\nThree = Inst, PCI\\VEN_1\n"));
        s.device({L"PCI\\VEN_1"});
        s.run();
        /* The decorated section fits 64-bit Windows; the rejected base lines compare
           equal, so the exchange that brought Three forward left Two before One. */
        EXPECT_EQ(order(s, 0), "Three,Two,One*");
    }
    /* The same INF text under another name in the same pack: same content, a duplicate. */
    {
        scene_t s(61, 64);
        driverpack_t *p = s.pack();
        s.inf(p, same, L"a\\", L"x.inf");
        s.inf(p, same, L"b\\", L"y.inf");
        s.inf(p, dated("01/01/2010", "Dev = Inst, PCI\\VEN_1\n;changed\nX = Inst, PCI\\VEN_2\n"), L"c\\", L"z.inf");
        s.device({L"PCI\\VEN_1"});
        s.run();
        EXPECT_EQ(order(s, 0), "Dev,Dev*,Dev");
    }
}

/* Thousands of model lines with one ID: every one a candidate, all but the first a
   duplicate of it. */
TEST(Rank, ThousandsOfEqualIds)
{
    std::string models;
    for (int i = 0; i < 3000; i++) models += "D" + std::to_string(i) + " = Inst, USB\\CLASS_03\n";
    scene_t s(61, 64);
    s.inf(s.pack(), dated("01/01/2010", models));
    s.device({L"USB\\VID_1"}, {L"USB\\Class_03"});
    s.run();
    ASSERT_EQ(s.count(0), 3000);
    int dups = 0;
    for (int i = 0; i < 3000; i++) dups += !!(s.cand(0, i).status & CAND_DUP);
    EXPECT_EQ(dups, 2999);
    EXPECT_FALSE(s.cand(0, 0).status & CAND_DUP);
    EXPECT_GE(timer_matcher, 0);
}

TEST(Rank, FilterspIgnoresDatesBelowYear1000)
{
    for (unsigned flags : {0u, (unsigned)OPT_FILTERSP}) {
        scene_t s(61, 64, flags);
        driverpack_t *p = s.pack();
        s.inf(p, dated("01/01/2010", "Dated = Inst, PCI\\VEN_1\n"), L"sub\\", L"a.inf");
        s.inf(p, inf_text("", "Models", "[Models]\nUndated = Inst, PCI\\VEN_1\n"), L"sub\\", L"b.inf");
        s.device({L"PCI\\VEN_1"});
        s.run();
        ASSERT_EQ(order(s, 0), "Dated,Undated");
        const candidate_t *dated_c = &s.cand(0, 0), *undated = &s.cand(0, 1);
        EXPECT_LT(candidate_compare(undated, dated_c), 0);
        if (flags) EXPECT_EQ(candidate_compare(dated_c, undated), 0) << "b's year is below 1000";
        else EXPECT_GT(candidate_compare(dated_c, undated), 0);
    }
}

TEST(Rank, DateAndVersionCompare)
{
    struct {
        datever_t a, b;
        int date, version;
        bool filtersp;
    } rows[] = {
        {{1, 1, 2010, 1, 2, 3, 4}, {1, 1, 2010, 1, 2, 3, 4}, 0, 0, false},
        {{2, 1, 2010, 1, 2, 3, 5}, {1, 1, 2010, 1, 2, 3, 4}, 1, 1, false},
        {{1, 1, 2010, 1, 2, 3, 4}, {1, 2, 2010, 1, 3, 0, 0}, -1, -1, false},
        {{1, 1, 2011, 2, 0, 0, 0}, {9, 9, 2010, 10, 0, 0, 0}, 1, -1, false},
        {{1, 1, 2010, 1, 0, 0, 0}, {0, 0, -1, -1, 0, 0, 0}, 1, 1, false},
        {{1, 1, 2010, 1, 0, 0, 0}, {0, 0, -1, -1, 0, 0, 0}, 0, 0, true},
        {{0, 0, -1, -1, 0, 0, 0}, {1, 1, 2010, 1, 0, 0, 0}, -1, -1, true},
        {{1, 1, 2010, 1, 0, 0, 0}, {1, 1, 999, 0, 0, 0, 0}, 0, 1, true},
        {{1, 1, 2147483647, 2147483647, 0, 0, 0}, {1, 1, -2, -2, 0, 0, 0}, 1, 1, false},
    };
    for (const auto &r : rows) {
        settings_reset();
        if (r.filtersp) optflags |= OPT_FILTERSP;
        int d = date_compare(&r.a, &r.b), v = version_compare(&r.a, &r.b);
        EXPECT_EQ((d > 0) - (d < 0), r.date) << r.a.year << " " << r.b.year;
        EXPECT_EQ((v > 0) - (v < 0), r.version) << r.a.v1 << " " << r.b.v1;
    }
    settings_reset();
}

/* Two devices: one with two candidates in packs and folders of different lengths, one
   with a system driver and no candidate. */
struct printscene_t : scene_t {
    printscene_t() : scene_t(61, 64)
    {
        inf(pack(L"p1.7z"), inf_text("DriverVer = 03/17/2015,1.2.3.4\n", "Models, NTamd64",
                                       "[Models.NTamd64]\n\"Net card\" = Inst, PCI\\VEN_1\n"),
              L"sub\\", L"a.inf");
        inf(pack(L"pack_two.7z"),
              "[Version]\nDriverVer = 01/02/2014,10.0.0.1\n[Manufacturer]\n\"Other Maker Ltd\" = Models\n"
              "[Models]\n\"Net card (old)\" = Inst, PCI\\VEN_1\n[Inst]\n",
              L"longer\\folder\\", L"b.inf");
        device({L"PCI\\VEN_1"});
        int d = device({L"USB\\NONE"});
        testdriver_t t;
        t.provider = L"Microsoft";
        t.matching_id = L"USB\\NONE";
        driver(d, t);
        run();
    }
};

std::string hex8(int v)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%8X", (unsigned)v);
    return buf;
}

TEST(MatcherPrint, TableColumnsPerDevice)
{
    printscene_t s;
    ASSERT_EQ(s.count(0), 2);
    const candidate_t *a = &s.cand(0, 0), *b = &s.cand(0, 1);
    ASSERT_STREQ(candidate_desc(a), "Net card");

    /* What the state prints of itself, for the frame of the table. */
    verbose = 0;
    logcap_begin();
    device_dump(s.res(0).device, &s.state);
    std::string dump0 = logcap_end();
    logcap_begin();
    device_dump(s.res(1).device, &s.state);
    std::string dump1 = logcap_end();
    logcap_begin();
    driver_dump(s.res(1).driver, &s.state);
    std::string driver1 = logcap_end();

    verbose = LOG_VERBOSE_MATCHER;
    logcap_begin();
    matcher_print(&s.matcher);
    std::string log = logcap_end();

    /* Widths: section 14, pack 19, INF 19, manufacturer 15, version 8, ID 9, name 14. */
    std::string expected =
        "\n{matcher_print[devices=2,hwids=3]\n" + dump0 + "DriverInfo\n  NoDriver\n" +
        "  1 | 80FF0000 | 17.03.2015 | 100 | 0 |   1 | models.ntamd64 | drivers\\p1.7z       | " +
        hex8(candidate_infchecksum(a)) +
        " | sub\\a.inf           | Maker Inc       |  1.2.3.4 | PCI\\VEN_1 | Net card      \n"
        "  1 | C0FF0000 |  2.01.2014 |   1 | 0 |   1 | models         | drivers\\pack_two.7z | " +
        hex8(candidate_infchecksum(b)) +
        " | longer\\folder\\b.inf | Other Maker Ltd | 10.0.0.1 | PCI\\VEN_1 | Net card (old)\n"
        "\n" +
        dump1 + "DriverInfo\n" + driver1 + "\n}matcher_print\n\n";
    EXPECT_EQ(log, expected);
    EXPECT_EQ(s.res(1).status, DEVRES_STANDARD);

    verbose = 0;
    logcap_begin();
    matcher_print(&s.matcher);
    EXPECT_EQ(logcap_end(), "") << "only with the matcher's verbose flag";
}

TEST(MatcherPrint, RowWithoutWidthsAndCandidateBlock)
{
    printscene_t s;
    const candidate_t *a = &s.cand(0, 0);
    int zero[RANK_COLUMNS] = {0};
    logcap_begin();
    candidate_printrow(a, zero);
    candidate_print(a);
    EXPECT_EQ(logcap_end(),
              "  1 | 80FF0000 | 17.03.2015 | 100 | 0 |   1 | models.ntamd64 | drivers\\p1.7z | " +
                  hex8(candidate_infchecksum(a)) +
                  " | sub\\a.inf | Maker Inc | 1.2.3.4 | PCI\\VEN_1 | Net card\n"
                  "  Pack:     drivers\\p1.7z\n"
                  "  Name:     Net card\n"
                  "  Provider: Maker Inc\n"
                  "  Date:     17.03.2015\n"
                  "  Version:  1.2.3.4\n"
                  "  HWID:     PCI\\VEN_1\n"
                  "  inf:      sub\\a.inf,models.ntamd64\n"
                  "  Score:    80FF0000\n"
                  "\n");
    int widths[RANK_COLUMNS] = {20, 0, 0, 0, 0, 0, 0};
    candidate_colwidths(a, widths);
    EXPECT_EQ(widths[0], 20) << "widths only grow";
    EXPECT_EQ(widths[1], 13);
    EXPECT_EQ(widths[4], 7);
}

}  // namespace
