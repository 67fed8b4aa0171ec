/* parsepool_test.cpp: INF files of an archive parsed on helper threads and merged in
   ring order give the tables that one parse on the worker gives, byte for byte:
   texts shared across batches, catalogs among the INF files, decorated and
   repeated models sections, UTF-16, empty and oversized files, one whose texts
   outgrow the merge's map, several packs. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "e2e.h"
#include "index/collectionload.h"
#include "index/driverpack.h"
#include "index/indexfile.h"
#include "index/parsepool.h"
#include "index_testutil.h"

namespace {

typedef std::vector<std::pair<std::wstring, std::string>> files_t;

/* A catalog whose OSAttr value is value, as a catalog stores it. */
std::string catalog(const std::string &value)
{
    std::string s = "catalog";
    s += std::string("\0O\0S\0A\0t\0t\0r\0\0\0\0\0\0\0\0", 20);
    for (char c : value) s += std::string(1, c) + '\0';
    return s + std::string("\0\0tail", 6);
}

/* INF file n of a vendor: IDs shared with its neighbours (and so with other
   batches), a decorated models section read twice through two manufacturer
   lines, a provider every file names, feature scores. */
std::string vendor_inf(int n)
{
    char text[2048];
    snprintf(text, sizeof text,
             "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Net\r\nProvider=%%P%%\r\nCatalogFile=v%d.cat\r\n"
             "DriverVer=01/02/2010,1.0.%d.0\r\n"
             "[Manufacturer]\r\n%%M%%=Models,NTx86,NTamd64\r\n%%M2%%=Models,NTamd64\r\n"
             "[Models.NTx86]\r\n%%D%%=Inst_%d,PCI\\VEN_10EC&DEV_%04X,PCI\\VEN_10EC&DEV_%04X\r\n"
             "[Models.NTamd64]\r\n%%D%%=Inst_%d,PCI\\VEN_10EC&DEV_%04X&SUBSYS_%08X,PCI\\VEN_10EC&CC_0200\r\n"
             "[Inst_%d.NT]\r\nFeatureScore=0x%02X\r\n"
             "[Strings]\r\nP=\"Vendor\"\r\nM=\"Maker %d\"\r\nM2=\"Maker\"\r\nD=\"Device %d\"\r\n",
             n % 7, n, n % 3, n, n / 2, n % 3, n, n * 7919, n % 3, 0xF0 + n % 3, n % 5, n);
    return text;
}

class Pool : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_reset();
        verbose |= LOG_VERBOSE_LOG_ERR | LOG_VERBOSE_LOG_CON;
    }
    void TearDown() override
    {
        index_parsethreads = -1;
        settings_reset();
    }
    /* A fresh work folder with drivers and idx. */
    void workdir(const std::wstring &name)
    {
        work = e2e_workdir(name);
        drivers = work + L"\\drivers";
        idx = work + L"\\idx";
        CreateDirectoryW(drivers.c_str(), NULL);
        CreateDirectoryW(idx.c_str(), NULL);
    }
    /* drivers\name made by 7zz from files (path inside the pack, bytes). */
    void make(const std::wstring &name, const files_t &files)
    {
        ASSERT_TRUE(pack_make(drivers + L"\\" + name, work + L"\\src", files)) << narrow(name);
    }
    /* Loads the folder afresh with threads helpers; each archive pack's saved tables
       (or its name and "failed") in the folder's order, and the log. */
    std::vector<std::string> tables(int threads, std::string *log)
    {
        index_parsethreads = threads;
        collection_t col;
        collection_create(&col, drivers.c_str(), idx.c_str(), idx.c_str(), optflags | OPT_REINDEX, 0);
        logcap_begin();
        driverpack_genindex(&col);
        *log = logcap_end();
        std::vector<std::string> out;
        for (int i = 1; i < collection_packcount(&col); i++) {
            const driverpack_t *pack = collection_pack(&col, i);
            int size = 0;
            char *saved = driverpack_savetables(pack, &size);
            out.push_back(narrow(driverpack_filename(pack)) + (pack->failed ? " failed" : "") +
                          (saved ? std::string(saved, (size_t)size) : std::string("no tables")));
            free(saved);
        }
        collection_destroy(&col);
        return out;
    }
    std::wstring work, drivers, idx;
};

TEST_F(Pool, HelpersGiveTheTablesOfOneParse)
{
    workdir(L"parsepool_same");

    /* Many batches: catalogs between the INF files, a file of more than a batch's
       bytes, an empty one, a UTF-16 one, and one that is no INF at all. */
    files_t files;
    for (int i = 0; i < 700; i++) {
        std::wstring dir = L"d" + std::to_wstring(i / 50) + L"\\";
        files.push_back({dir + L"v" + std::to_wstring(i) + L".inf", vendor_inf(i)});
        if (i % 50 == 0) files.push_back({dir + L"v" + std::to_wstring(i % 7) + L".cat", catalog("2:6.1")});
    }
    std::string big = vendor_inf(1000);
    big += "[Filler]\r\n";
    while (big.size() < (size_t)BATCH_BYTES + 4096) big += "Key=\"a value that only fills the file\"\r\n";
    files.push_back({L"big\\big.inf", big});
    /* One whose stored texts outgrow what the merge maps byte by byte. */
    std::string huge = "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\nM=Models\r\n[Models]\r\n";
    char line[128];
    for (int i = 0; i < 160000; i++) {
        snprintf(line, sizeof line, "Device %d=Inst_%d,PCI\\VEN_1B21&DEV_%08X&SUBSYS_%08X\r\n", i, i % 5, i, i * 31);
        huge += line;
    }
    files.push_back({L"huge\\huge.inf", huge});
    files.push_back({L"empty\\empty.inf", ""});
    files.push_back({L"utf16\\wide.inf", utf16_of(vendor_inf(1001))});
    files.push_back({L"junk\\junk.inf", std::string("\x01\x02[[[\r\n=,=\r\n", 12)});
    make(L"DP_Pool_1.7z", files);
    /* A second pack, so that batches of two packs follow each other. */
    files_t second;
    for (int i = 0; i < 90; i++) second.push_back({L"s\\s" + std::to_wstring(i) + L".inf", vendor_inf(i + 5)});
    make(L"DP_Pool_2.7z", second);

    std::string log_serial, log_pooled;
    std::vector<std::string> serial = tables(0, &log_serial);
    ASSERT_EQ(serial.size(), 2u) << log_serial;
    for (int threads : {1, 3, POOL_THREADS_MAX}) {
        std::vector<std::string> pooled = tables(threads, &log_pooled);
        ASSERT_EQ(pooled.size(), serial.size()) << threads << log_pooled;
        for (size_t i = 0; i < serial.size(); i++)
            EXPECT_TRUE(pooled[i] == serial[i]) << threads << " helpers, pack " << i << ": " << pooled[i].size()
                                                << " bytes against " << serial[i].size();
    }
    EXPECT_EQ(serial[0].find(" failed"), std::string::npos) << log_serial;
}

/* The records the helpers gave are the pack's own: the catalog's value reaches
   the INF files that name it, IDs shared by many files are found for each. */
TEST_F(Pool, MergedPackAnswersLookups)
{
    workdir(L"parsepool_lookup");
    files_t files;
    for (int i = 0; i < 300; i++) files.push_back({L"n\\v" + std::to_wstring(i) + L".inf", vendor_inf(i)});
    files.push_back({L"n\\v3.cat", catalog("2:10.0")});
    make(L"DP_Pool_1.7z", files);
    index_parsethreads = 3;
    collection_t col;
    collection_create(&col, drivers.c_str(), idx.c_str(), idx.c_str(), optflags | OPT_REINDEX, 0);
    driverpack_genindex(&col);
    ASSERT_EQ(collection_packcount(&col), 2);
    const driverpack_t *pack = collection_pack(&col, 1);
    EXPECT_FALSE(pack->failed);
    ASSERT_EQ(pack->inffile_heap.count, 300);
    int cursor = 0, hits = 0;
    while (driverpack_findhwid(pack, "PCI\\VEN_10EC&CC_0200", &cursor) >= 0) hits++;
    EXPECT_EQ(hits, 300 * 2) << "one line read for each of two manufacturer lines";
    int named = 0;
    for (int i = 0; i < pack->inffile_heap.count; i++) {
        const inffile_t *inf = &pack->inffiles[i];
        EXPECT_STREQ(driverpack_str(pack, inf->fields[INF_PROVIDER]), "Vendor");
        int n = -1;
        sscanf(driverpack_str(pack, inf->name), "v%d.inf", &n);
        ASSERT_GE(n, 0);
        EXPECT_EQ(inf->date.v3, n) << "records and texts of one file stay together";
        if (n % 7 == 3) {
            EXPECT_STREQ(driverpack_str(pack, inf->cats[INF_CATALOGFILE]), "2:10.0") << n;
            named++;
        }
    }
    EXPECT_EQ(named, 43);
    collection_destroy(&col);
}

}  // namespace
