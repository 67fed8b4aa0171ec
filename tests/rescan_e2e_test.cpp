/* rescan_e2e_test.cpp: the scan cycle end to end: the real program, without a window,
   over crafted machines ("-ls:" of snapshots written here) and small packs made by
   7zz, with "-a:" and "-v:", read back from the matcher's table in its log; a pass
   over the emulated machine with the sample packs; "-ls:" of the snapshot that pass
   wrote; and "-snplist:". */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e.h"
#include "scantest.h"

namespace {

/* An INF of one manufacturer over [Models] with the given [Version] lines, model lines
   and install sections. */
std::string inf(const std::string &version, const std::string &lines,
                const std::string &sections = "[Inst]\n[Inst.NT]\nFeatureScore=00\n")
{
    return "[Version]\nSignature=\"$Windows NT$\"\nClass=System\nProvider=%Mfg%\n" + version +
           "[Manufacturer]\n%Mfg%=Models\n[Models]\n" + lines + sections + "[Strings]\nMfg=\"Maker\"\n";
}

struct pack_t {
    std::wstring name;
    std::vector<packfile_t> files;
};

/* One pass of the program over a crafted machine and packs in a fresh folder. */
struct pass_t {
    e2e_result_t result;
    table_t table;
};

pass_t run_pass(const std::wstring &dirname, const machine_t &m, const std::vector<pack_t> &packs,
                const std::wstring &args)
{
    pass_t p;
    std::wstring dir = e2e_workdir(dirname);
    CreateDirectoryW((dir + L"\\drivers").c_str(), NULL);
    EXPECT_TRUE(machine_save(m, dir + L"\\state.snp"));
    for (const pack_t &pk : packs) EXPECT_TRUE(pack_make(dir + L"\\drivers\\" + pk.name, pk.files)) << narrow(pk.name);
    p.result = e2e_run(dir, L"-nogui -ls:state.snp " + args);
    EXPECT_EQ(p.result.exit_code, 0u) << p.result.out;
    std::vector<table_t> tables = matcher_tables(p.result.log);
    EXPECT_EQ(tables.size(), 1u) << p.result.log;
    if (!tables.empty()) p.table = tables[0];
    return p;
}

std::string joined(const std::vector<std::string> &rows)
{
    std::string s;
    for (const std::string &r : rows) s += r + "\n";
    return s;
}

} // namespace

/* Where an ID stands decides its identifier score: k for the k-th hardware ID first on
   its line, 0x1000 + d * 256 + k at place d, 0x2000 and 0x3000 for compatible IDs. */
TEST(ScanTable, IdentifierScores)
{
    machine_t m;
    mdevice_t dev = mdevice(L"Dev", {L"X\\ID0", L"X\\ID1"}, {L"X\\C0", L"X\\C1", L"X\\C2"});
    m.devices = {dev};
    pack_t pk{L"DP_Ids_1.7z",
              {{L"ids\\ids.inf", inf("CatalogFile=ids.cat\nDriverVer=01/01/2020,1.0.0.0\n",
                                     "L1=Inst, X\\ID1\nL2=Inst, X\\OTHER, X\\ID0\nL3=Inst, X\\C2\n"
                                     "L4=Inst, X\\OTHER, X\\OTHER2, X\\C1\n")},
               {L"ids\\ids.cat", catalog_bytes("2:6.1")}}};
    pass_t p = run_pass(L"scan_ids", m, {pk}, L"-v:61 -a:64");
    std::vector<std::string> expected = {
        "2 00000001 1 models DP_Ids_1.7z ids\\ids.inf",
        "2 00001100 1 models DP_Ids_1.7z ids\\ids.inf",
        "2 00002002 1 models DP_Ids_1.7z ids\\ids.inf",
        "2 00003201 1 models DP_Ids_1.7z ids\\ids.inf",
    };
    EXPECT_EQ(joined(device_rows(p.table, "Dev")), joined(expected)) << p.result.log;
}

/* An unsigned driver's penalty by Windows version: 0x80000000 for an ".nt" install
   section and 0xC0000000 otherwise from Windows 6 on, with the feature score above
   the identifier score; 0x8000 and 0xC000 before, without it. */
TEST(ScanTable, PenaltiesByWindowsVersion)
{
    machine_t m;
    m.devices = {mdevice(L"Dev", {L"P\\A", L"P\\B"})};
    pack_t pk{L"DP_Pen_1.7z",
              {{L"pen\\pen.inf", inf("DriverVer=01/01/2020,1.0.0.0\n", "Nt=Inst, P\\A\nPlain=Plain, P\\B\n",
                                     "[Inst]\n[Inst.NT]\nFeatureScore=10\n[Plain]\nFeatureScore=10\n")}}};
    struct row_t {
        const wchar_t *args;
        std::vector<std::string> rows;
    } rows[] = {
        {L"-v:51 -a:32", {"1 00008000 1 models DP_Pen_1.7z pen\\pen.inf", "1 0000C001 1 models DP_Pen_1.7z pen\\pen.inf"}},
        {L"-v:52 -a:64", {"1 00008000 1 models DP_Pen_1.7z pen\\pen.inf", "1 0000C001 1 models DP_Pen_1.7z pen\\pen.inf"}},
        {L"-v:61 -a:64", {"1 80100000 1 models DP_Pen_1.7z pen\\pen.inf", "1 C0100001 1 models DP_Pen_1.7z pen\\pen.inf"}},
        {L"-v:100 -a:32", {"1 80100000 1 models DP_Pen_1.7z pen\\pen.inf", "1 C0100001 1 models DP_Pen_1.7z pen\\pen.inf"}},
    };
    for (const row_t &row : rows) {
        pass_t p = run_pass(L"scan_penalty", m, {pk}, row.args);
        EXPECT_EQ(joined(device_rows(p.table, "Dev")), joined(row.rows)) << narrow(row.args);
    }
}

/* Which catalog signs a driver depends on the architecture, and a catalog confirms it
   only when its OS attribute names the running Windows. */
TEST(ScanTable, SignedAndUnsignedCatalogs)
{
    machine_t m;
    m.devices = {mdevice(L"Dev", {L"S\\1"})};
    std::string ver = "DriverVer=01/01/2020,1.0.0.0\n";
    pack_t pk{L"DP_Cat_1.7z",
              {{L"x86\\x86.inf", inf("CatalogFile.NTx86=x86.cat\n" + ver, "Dev=Inst, S\\1\n")},
               {L"x86\\x86.cat", catalog_bytes("2:6.0,2:6.1")},
               {L"amd64\\amd64.inf", inf("CatalogFile.NTamd64=amd64.cat\n" + ver, "Dev=Inst, S\\1\n")},
               {L"amd64\\amd64.cat", catalog_bytes("2:6.1")},
               {L"old\\old.inf", inf("CatalogFile=old.cat\n" + ver, "Dev=Inst, S\\1\n")},
               {L"old\\old.cat", catalog_bytes("2:5.1,2:5.2")}}};
    struct row_t {
        const wchar_t *args;
        std::vector<std::string> rows;
    } rows[] = {
        {L"-v:61 -a:64",
         {"2 00000000 1 models DP_Cat_1.7z amd64\\amd64.inf", "2 80000000 1 models DP_Cat_1.7z x86\\x86.inf",
          "1 00000000 1 models DP_Cat_1.7z old\\old.inf"}},
        {L"-v:61 -a:32",
         {"2 00000000 1 models DP_Cat_1.7z x86\\x86.inf", "1 00000000 1 models DP_Cat_1.7z old\\old.inf",
          "1 80000000 1 models DP_Cat_1.7z amd64\\amd64.inf"}},
        {L"-v:51 -a:32",
         {"2 00000000 1 models DP_Cat_1.7z old\\old.inf", "1 00000000 1 models DP_Cat_1.7z x86\\x86.inf",
          "1 00008000 1 models DP_Cat_1.7z amd64\\amd64.inf"}},
    };
    for (const row_t &row : rows) {
        pass_t p = run_pass(L"scan_catalogs", m, {pk}, row.args);
        EXPECT_EQ(joined(device_rows(p.table, "Dev")), joined(row.rows)) << narrow(row.args);
    }
}

/* Notebook folders apply only to a laptop whose maker's marker the folder names; a
   touchpad folder is a notebook folder too. */
TEST(ScanTable, NotebookAndVendorFolders)
{
    std::string ver = "DriverVer=01/01/2020,1.0.0.0\n";
    pack_t pk{L"DP_Nb_1.7z",
              {{L"nb\\HP_nb\\hp.inf", inf(ver, "Dev=Inst, N\\1\n")},
               {L"nb\\Dell_nb\\dell.inf", inf(ver, "Dev=Inst, N\\1\n")},
               {L"Touchpad_Mouse\\pad.inf", inf(ver, "Dev=Inst, N\\1\n")},
               {L"plain\\plain.inf", inf(ver, "Dev=Inst, N\\1\n")}}};
    struct row_t {
        const char *name;
        int chassis;
        std::wstring maker;
        std::vector<std::string> validities;   /* "validity INF", sorted */
    } rows[] = {
        {"HP laptop", 10, L"Hewlett-Packard", {"0 Touchpad_Mouse\\pad.inf", "0 nb\\Dell_nb\\dell.inf", "1 nb\\HP_nb\\hp.inf",
                                               "1 plain\\plain.inf"}},
        {"Dell laptop", 10, L"Dell Inc.", {"0 Touchpad_Mouse\\pad.inf", "0 nb\\HP_nb\\hp.inf", "1 nb\\Dell_nb\\dell.inf",
                                           "1 plain\\plain.inf"}},
        {"HP desktop", 3, L"Hewlett-Packard", {"0 Touchpad_Mouse\\pad.inf", "0 nb\\Dell_nb\\dell.inf", "0 nb\\HP_nb\\hp.inf",
                                               "1 plain\\plain.inf"}},
    };
    for (const row_t &row : rows) {
        machine_t m;
        m.chassis = row.chassis;
        m.board_maker = row.maker;
        m.devices = {mdevice(L"Dev", {L"N\\1"})};
        pass_t p = run_pass(L"scan_notebook", m, {pk}, L"-v:61 -a:64");
        std::vector<std::string> got;
        int last = 2;
        for (const tabledevice_t &d : p.table) {
            if (d.name != "Dev") continue;
            for (const auto &cols : d.rows) {
                got.push_back(cols[0] + " " + cols[9]);
                /* Rejected drivers rank below accepted ones. */
                EXPECT_LE(atoi(cols[0].c_str()), last) << row.name;
                last = atoi(cols[0].c_str());
            }
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(joined(got), joined(row.validities)) << row.name << "\n" << p.result.log;
    }
}

/* Ranking: validity first, then score, then the later date; the same INF reached
   through a second pack is a duplicate. Status bits against the installed driver. */
TEST(ScanTable, RankingAndDuplicates)
{
    machine_t m;
    mdevice_t dev = mdevice(L"Dev", {L"E\\1", L"E\\2"});
    dev.has_driver = true;
    dev.driver.matching = L"E\\1";
    dev.driver.catalog_bits = 0x8;
    m.devices = {dev};
    std::string x = inf("CatalogFile=x.cat\nDriverVer=06/01/2016,2.0.0.0\n", "X=Inst, E\\9, E\\1\n");
    pack_t a{L"DP_A_1.7z",
             {{L"a\\x.inf", x},
              {L"a\\x.cat", catalog_bytes("2:6.1")},
              {L"b\\y.inf", inf("CatalogFile=y.cat\nDriverVer=06/01/2014,1.0.0.0\n", "Y=Inst, E\\1\n")},
              {L"b\\y.cat", catalog_bytes("2:5.1")},
              {L"c\\z.inf", inf("CatalogFile=z.cat\nDriverVer=06/01/2015,1.5.0.0\n", "Z=Inst, E\\1\n")},
              {L"c\\z.cat", catalog_bytes("2:5.1")}}};
    pack_t b{L"DP_B_1.7z", {{L"a\\x.inf", x}, {L"a\\x.cat", catalog_bytes("2:6.1")}}};
    pass_t p = run_pass(L"scan_rank", m, {a, b}, L"-v:61 -a:64");
    std::vector<std::string> expected = {
        "2 00001100 24 models DP_A_1.7z a\\x.inf",
        "2 00001100 824 models DP_B_1.7z a\\x.inf",
        "1 00000000 42 models DP_A_1.7z c\\z.inf",
        "1 00000000 82 models DP_A_1.7z b\\y.inf",
    };
    EXPECT_EQ(joined(device_rows(p.table, "Dev")), joined(expected)) << p.result.log;
    /* The installed driver's score line: signed, first hardware ID first on its line. */
    EXPECT_NE(p.result.log.find("  Score:    00000000 0000"), std::string::npos);
}

namespace {

/* The sample packs copied into dir\drivers. */
void samples_copy(const std::wstring &dir)
{
    CreateDirectoryW((dir + L"\\drivers").c_str(), NULL);
    for (const wchar_t *name : {L"DP_Samples_Wine_1.7z", L"DP_Samples_Old_1.7z", L"DP_Samples_Other_1.7z"})
        EXPECT_TRUE(CopyFileW((std::wstring(TESTS_SAMPLES) + L"\\" + name).c_str(), (dir + L"\\drivers\\" + name).c_str(),
                              FALSE))
            << narrow(name);
}

/* The file of the newest snapshot in dir\logs, "" when none. */
std::wstring newest_snapshot(const std::wstring &dir)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\logs\\*state.snp").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return L"";
    std::wstring best;
    FILETIME when = {0, 0};
    do {
        if (CompareFileTime(&fd.ftLastWriteTime, &when) >= 0) {
            when = fd.ftLastWriteTime;
            best = fd.cFileName;
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return best;
}

const tabledevice_t *find_device(const table_t &table, const std::string &name)
{
    for (const tabledevice_t &d : table)
        if (d.name == name) return &d;
    return NULL;
}

} // namespace

/* The run command's job: one pass over the emulated machine with the sample packs
   finds its devices, ranks the matching sample drivers above the old and refused
   ones, offers nothing from the pack of other hardware, writes the index files and
   a snapshot, and ends with 0. "-ls:" of that snapshot gives the same table. */
TEST(ScanLive, SamplePacksOnTheEmulatedMachine)
{
    std::wstring dir = e2e_workdir(L"scan_live");
    samples_copy(dir);
    e2e_result_t r = e2e_run(dir, L"-nogui");
    ASSERT_EQ(r.exit_code, 0u) << r.out;
    std::vector<table_t> tables = matcher_tables(r.log);
    ASSERT_EQ(tables.size(), 1u) << r.log;
    const table_t &t = tables[0];
    EXPECT_EQ(count_of(r.log, "*** START *** 1,0"), 1);
    EXPECT_EQ(count_of(r.log, "*** FINISH ***"), 1);
    EXPECT_EQ(count_of(r.log, "*** CANCEL ***"), 0);

    /* Every emulated device that a sample names, and its best driver. */
    struct row_t {
        const char *device;
        const char *best_inf;
    } rows[] = {
        {"Wine HID bus driver", "bus\\samplebus.inf"},
        {"Wine USB bus driver", "bus\\samplebus.inf"},
        {"Wine HID compatible device", "hid\\samplehid.inf"},
        {"Wine HID device", "hid\\samplehid.inf"},
        {"Wine Adapter", "display\\sampledisplay.inf"},
        {"Generic Non-PnP Monitor", "monitor\\samplemonitor.inf"},
    };
    for (const row_t &row : rows) {
        const tabledevice_t *d = find_device(t, row.device);
        ASSERT_TRUE(d) << row.device << "\n" << r.log;
        ASSERT_FALSE(d->rows.empty()) << row.device;
        const std::vector<std::string> &best = d->rows[0];
        EXPECT_EQ(best[9], row.best_inf) << row.device;
        EXPECT_EQ(best[7].substr(best[7].rfind('\\') + 1), "DP_Samples_Wine_1.7z") << row.device;
        EXPECT_EQ(best[0], "2") << row.device;
        /* Better than the installed driver. */
        EXPECT_TRUE(strtoul(best[5].c_str(), NULL, 16) & 0x1) << row.device << " " << best[5];
    }
    bool old_seen = false, refused_seen = false;
    for (const tabledevice_t &d : t) {
        for (size_t i = 0; i < d.rows.size(); i++) {
            const std::vector<std::string> &cols = d.rows[i];
            std::string pack = cols[7].substr(cols[7].rfind('\\') + 1);
            EXPECT_NE(pack, "DP_Samples_Other_1.7z") << d.name;
            unsigned status = (unsigned)strtoul(cols[5].c_str(), NULL, 16);
            if (pack == "DP_Samples_Old_1.7z" && cols[0] == "1") {
                /* Old and unsigned: worse than what is installed, below the samples. */
                old_seen = true;
                EXPECT_TRUE(status & 0x4) << d.name << " " << cols[5];
                EXPECT_GT(i, 0u) << d.name;
            }
            if (cols[9].find("Touchpad_Mouse") != std::string::npos) {
                refused_seen = true;
                EXPECT_EQ(cols[0], "0") << d.name;
            }
        }
    }
    EXPECT_TRUE(old_seen);
    EXPECT_TRUE(refused_seen);
    for (const wchar_t *name : {L"DP_Samples_Wine_1.bin", L"DP_Samples_Old_1.bin", L"DP_Samples_Other_1.bin"})
        EXPECT_TRUE(file_exists(dir + L"\\indexes\\VNX\\" + name)) << narrow(name);
    std::wstring snapshot = newest_snapshot(dir);
    ASSERT_FALSE(snapshot.empty());

    e2e_result_t again = e2e_run(dir, L"-nogui -ls:logs\\" + snapshot);
    EXPECT_EQ(again.exit_code, 0u) << again.out;
    EXPECT_NE(again.log.find("Loading state from 'logs\\" + narrow(snapshot) + "'...OK"), std::string::npos)
        << again.log;
    std::string first = matcher_block(r.log), second = matcher_block(again.log);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(second, first);
}

/* "-snplist:" without a window: a pass for "-ls:", then one for each listed snapshot,
   each name without its line end; the end of the list ends the run. A last line
   without a line end is read, but no pass runs on it. */
TEST(ScanLive, SnapshotList)
{
    struct row_t {
        const char *name;
        std::string list;
        std::vector<std::string> passes;     /* the device of each pass, in order */
        int snp_lines;
    } rows[] = {
        {"two listed", "beta.snp\r\ngamma.snp\r\n", {"Alpha", "Beta", "Gamma"}, 2},
        {"the last without its line end", "beta.snp\ngamma.snp", {"Alpha", "Beta"}, 2},
        {"an empty list", "", {"Alpha"}, 0},
    };
    for (const row_t &row : rows) {
        std::wstring dir = e2e_workdir(L"scan_snplist");
        CreateDirectoryW((dir + L"\\drivers").c_str(), NULL);
        for (const char *name : {"Alpha", "Beta", "Gamma"}) {
            machine_t m;
            m.devices = {mdevice(widen(name), {L"L\\" + widen(name)})};
            std::wstring file = widen(name);
            std::transform(file.begin(), file.end(), file.begin(), ::towlower);
            ASSERT_TRUE(machine_save(m, dir + L"\\" + file + L".snp"));
        }
        file_write(dir + L"\\list.txt", row.list);
        e2e_result_t r = e2e_run(dir, L"-nogui -ls:alpha.snp -snplist:list.txt");
        EXPECT_EQ(r.exit_code, 0u) << row.name << "\n" << r.out;
        std::vector<table_t> tables = matcher_tables(r.log);
        std::vector<std::string> got;
        for (const table_t &t : tables) got.push_back(t.size() == 1 ? t[0].name : "?");
        EXPECT_EQ(joined(got), joined(row.passes)) << row.name << "\n" << r.log;
        EXPECT_EQ(count_of(r.log, "*** FINISH ***"), (int)row.passes.size()) << row.name;
        EXPECT_EQ(count_of(r.log, "SNP: '"), row.snp_lines) << row.name;
        if (row.snp_lines) {
            EXPECT_NE(r.log.find("SNP: 'beta.snp'"), std::string::npos) << row.name;
        }
        /* The sets alternate: 1,0 then 0,1. */
        if (row.passes.size() >= 2) {
            EXPECT_NE(r.log.find("*** START *** 0,1"), std::string::npos) << row.name;
        }
        EXPECT_NE(r.log.find("}stop logging"), std::string::npos) << row.name;
    }
}

/* "-reindex" re-indexes in the first pass only: the sets made after it load the
   index files that pass wrote. */
TEST(ScanLive, ReindexOnlyInTheFirstPass)
{
    std::wstring dir = e2e_workdir(L"scan_reindex");
    CreateDirectoryW((dir + L"\\drivers").c_str(), NULL);
    machine_t m;
    m.devices = {mdevice(L"Alpha", {L"R\\1"})};
    ASSERT_TRUE(machine_save(m, dir + L"\\alpha.snp"));
    ASSERT_TRUE(pack_make(dir + L"\\drivers\\DP_Re_1.7z", {{L"re\\re.inf", inf("", "Dev=Inst, R\\1\n")}}));
    file_write(dir + L"\\list.txt", "alpha.snp\nalpha.snp\n");
    /* Index files of an earlier run, which "-reindex" must not take. */
    ASSERT_EQ(e2e_run(dir, L"-nogui -ls:alpha.snp").exit_code, 0u);
    e2e_result_t r = e2e_run(dir, L"-nogui -reindex -ls:alpha.snp -snplist:list.txt");
    EXPECT_EQ(r.exit_code, 0u) << r.out;
    EXPECT_EQ(count_of(r.log, "*** FINISH ***"), 3) << r.log;
    EXPECT_EQ(count_of(r.log, "Indexing drivers\\DP_Re_1.7z"), 1) << r.log;
    std::vector<table_t> tables = matcher_tables(r.log);
    ASSERT_EQ(tables.size(), 3u);
    for (const table_t &t : tables) EXPECT_EQ(device_rows(t, "Alpha").size(), 1u);
}
