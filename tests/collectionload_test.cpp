/* collectionload_test.cpp: loading a collection over driver folders of 7z packs made
   by 7zz (tests/make_packs.sh) and loose INF files: every compression method alike,
   the ring under thousands of INF files, failed and unsafe packs, pack 0, and whole
   runs that write index files and text indexes and load them in the next run. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "index/collectionload.h"
#include "index/indexfile.h"
#include "index/infpath.h"
#include "index/textindex.h"
#include "index_testutil.h"

namespace {

const std::wstring PACKS = std::wstring(TESTS_WORK) + L"\\packs";

class Load : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_reset();
        verbose |= LOG_VERBOSE_LOG_ERR | LOG_VERBOSE_LOG_CON;
    }
    void TearDown() override
    {
        SetCurrentDirectoryW(TESTS_WORK L"\\");
        settings_reset();
    }
    /* A fresh work folder with drivers, idx and txt, made the current folder. */
    void workdir(const std::wstring &name)
    {
        work = e2e_workdir(L"load_" + name);
        drivers = work + L"\\drivers";
        idx = work + L"\\idx";
        txt = work + L"\\txt";
        for (const std::wstring &d : {drivers, idx, txt}) CreateDirectoryW(d.c_str(), NULL);
        SetCurrentDirectoryW(work.c_str());
    }
    void copy_pack(const std::wstring &pack, const std::wstring &as)
    {
        std::wstring to = drivers + L"\\" + as;
        size_t slash = to.rfind(L'\\');
        CreateDirectoryW(to.substr(0, slash).c_str(), NULL);
        ASSERT_TRUE(CopyFileW((PACKS + L"\\" + pack).c_str(), to.c_str(), FALSE)) << narrow(pack);
    }
    /* One load as a scan pass runs it, with the option flags that the rescan worker
       passes and clears; the log of the load is returned. */
    std::string load(collection_t *col)
    {
        collection_create(col, drivers.c_str(), idx.c_str(), txt.c_str(), optflags, drpext_dir[0] != 0);
        logcap_begin();
        driverpack_genindex(col);
        optflags &= ~OPT_REINDEX;
        return logcap_end();
    }
    driverpack_t *find(collection_t *col, const wchar_t *name)
    {
        for (int i = 0; i < collection_packcount(col); i++)
            if (!wcscmp(driverpack_filename(collection_pack(col, i)), name)) return collection_pack(col, i);
        return NULL;
    }
    /* Makes drivers\<as> with 7zz from INF files {path inside the pack, text}. */
    void make_pack(const std::wstring &as, const std::vector<std::pair<std::wstring, std::string>> &files)
    {
        std::wstring src = work + L"\\src" + std::to_wstring(++made);
        CreateDirectoryW(src.c_str(), NULL);
        for (auto &f : files) {
            for (size_t at = f.first.find(L'\\'); at != std::wstring::npos; at = f.first.find(L'\\', at + 1))
                CreateDirectoryW((src + L"\\" + f.first.substr(0, at)).c_str(), NULL);
            ASSERT_TRUE(file_write(src + L"\\" + f.first, f.second));
        }
        std::wstring to = drivers + L"\\" + as;
        CreateDirectoryW(to.substr(0, to.rfind(L'\\')).c_str(), NULL);
        ASSERT_TRUE(sevenzip_make(to, src)) << narrow(as);
    }
    std::wstring work, drivers, idx, txt;
    int made = 0;
};

/* A small INF file whose one model line names the given IDs. */
std::string inf_with(const std::string &ids)
{
    return "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\n%M%=Models\r\n[Models]\r\n"
           "%D%=Inst, " + ids + "\r\n[Inst]\r\n[Strings]\r\nM=\"Maker\"\r\nD=\"Device\"\r\n";
}

/* 1 when the pack offers the ID. */
bool offers(const driverpack_t *pack, const char *id)
{
    int cursor = 0;
    return pack && driverpack_findhwid(pack, id, &cursor) >= 0;
}

/* The text index without its first line (which names the pack). */
std::string body(const driverpack_t *pack)
{
    std::string t = pack_text(pack);
    return t.substr(t.find('\n') + 1);
}

TEST_F(Load, EveryMethodGivesTheSameRecords)
{
    workdir(L"methods");
    const wchar_t *packs[] = {L"solid.7z", L"lzma.7z", L"bcj2.7z", L"copy.7z", L"nonsolid.7z"};
    for (const wchar_t *p : packs) copy_pack(p, p);
    collection_t col;
    std::string log = load(&col);
    ASSERT_EQ(collection_packcount(&col), 6) << log;
    std::string first;
    for (const wchar_t *p : packs) {
        driverpack_t *pack = find(&col, p);
        ASSERT_TRUE(pack) << narrow(p);
        EXPECT_FALSE(pack->failed) << narrow(p) << log;
        EXPECT_EQ(pack->type, PACK_INDEXED);
        EXPECT_EQ(pack->inffile_heap.count, 6) << narrow(p);
        if (first.empty()) first = body(pack);
        EXPECT_EQ(body(pack), first) << narrow(p);
        EXPECT_GT(pack->indexes.bucket_count, 0);
    }
    driverpack_t *pack = find(&col, L"solid.7z");
    std::string folders;
    int network = -1, display = -1, storage = -1, camera = -1;
    for (int i = 0; i < pack->inffile_heap.count; i++) {
        const inffile_t *inf = &pack->inffiles[i];
        folders += std::string("[") + driverpack_str(pack, inf->folder) + driverpack_str(pack, inf->name) + "]";
        if (!strcmp(driverpack_str(pack, inf->name), "network.inf")) network = i;
        if (!strcmp(driverpack_str(pack, inf->name), "display.inf")) display = i;
        if (!strcmp(driverpack_str(pack, inf->name), "storage.inf")) storage = i;
        if (!strcmp(driverpack_str(pack, inf->name), "camera16.inf")) camera = i;
    }
    EXPECT_NE(folders.find("[net\\lan\\network.inf]"), std::string::npos) << folders;
    EXPECT_NE(folders.find("[chipset.inf]"), std::string::npos) << "an entry at the archive root: " << folders;
    ASSERT_GE(network, 0);
    EXPECT_STREQ(driverpack_str(pack, pack->inffiles[network].cats[INF_CATALOGFILE]), "2:6.1");
    ASSERT_GE(display, 0);
    EXPECT_STREQ(driverpack_str(pack, pack->inffiles[display].cats[INF_CATALOGFILE_NTAMD64]), "2:6.1,2:10.0");
    EXPECT_EQ(pack->inffiles[display].cats[INF_CATALOGFILE_NTX86], 0) << "its x86 catalog is not in the pack";
    ASSERT_GE(storage, 0);
    EXPECT_STREQ(driverpack_str(pack, pack->inffiles[storage].fields[INF_CLASS]), "SCSIAdapter")
        << "[Version] right after a UTF-8 byte-order mark";
    ASSERT_GE(camera, 0);
    EXPECT_EQ(pack->hwid_heap.count, 93);
    int cursor = 0;
    EXPECT_GE(driverpack_findhwid(pack, "USB\\VID_2F1A&PID_0C10", &cursor), 0) << "from the UTF-16 file";
    cursor = 0;
    EXPECT_GE(driverpack_findhwid(pack, "PCI\\VEN_1F2B&DEV_1000", &cursor), 0) << "from a continued line";
    EXPECT_NE(log.find("Indexing "), std::string::npos);
    EXPECT_EQ(index_done, 5);
    EXPECT_EQ(index_total, 5);
    index_progress_t progress;
    index_progress_get(&progress);
    EXPECT_EQ(progress.shown, 0);
    EXPECT_EQ(index_emptynotice, 0);
    collection_destroy(&col);
}

TEST_F(Load, RingWrapsUnderThousandsOfInfFiles)
{
    workdir(L"many");
    copy_pack(L"many.7z", L"DP_Many_1.7z");
    collection_t col;
    load(&col);
    driverpack_t *pack = find(&col, L"DP_Many_1.7z");
    ASSERT_TRUE(pack);
    EXPECT_FALSE(pack->failed);
    ASSERT_EQ(pack->inffile_heap.count, 2500);
    EXPECT_EQ(pack->hwid_heap.count, 5000);
    /* Every INF once, in archive order, and the index built after the last one. */
    std::vector<int> seen(2500, 0);
    for (int i = 0; i < 2500; i++) {
        int n = -1;
        sscanf(driverpack_str(pack, pack->inffiles[i].name), "dev%d.inf", &n);
        ASSERT_TRUE(n >= 0 && n < 2500);
        seen[n]++;
        EXPECT_EQ(pack->inffiles[i].date.v3, n);
    }
    for (int n : seen) EXPECT_EQ(n, 1);
    EXPECT_EQ(pack->indexes.bucket_count, 2500);
    int cursor = 0, hits = 0;
    while (driverpack_findhwid(pack, "PCI\\VEN_1AF4&CC_0200", &cursor) >= 0) hits++;
    EXPECT_EQ(hits, 2500);
    collection_destroy(&col);
}

/* Archives that cannot be read whole: logged, kept without a saved index, and the
   other packs of the folder are not disturbed. */
TEST_F(Load, FailedPacksAreNotSaved)
{
    workdir(L"failed");
    const wchar_t *bad[] = {L"delta.7z", L"corrupt.7z", L"truncated.7z", L"notanarchive.7z"};
    for (const wchar_t *p : bad) copy_pack(p, p);
    copy_pack(L"solid.7z", L"good.7z");
    collection_t col;
    std::string log = load(&col);
    for (const wchar_t *p : bad) {
        driverpack_t *pack = find(&col, p);
        ASSERT_TRUE(pack) << narrow(p);
        EXPECT_TRUE(pack->failed) << narrow(p) << "\n" << log;
    }
    EXPECT_NE(log.find("ERROR in driverpack_read7z(): 'T:\\load_failed\\drivers\\notanarchive.7z' is not a readable"),
              std::string::npos) << log;
    EXPECT_NE(log.find("ERROR in driverpack_read7z(): a block of 'T:\\load_failed\\drivers\\delta.7z' cannot be read "
                       "(unsupported method Delta)"),
              std::string::npos) << log;
    EXPECT_FALSE(find(&col, L"good.7z")->failed);
    EXPECT_EQ(find(&col, L"good.7z")->inffile_heap.count, 6);
    collection_save(&col);
    EXPECT_TRUE(file_exists(idx + L"\\good.bin"));
    for (const wchar_t *p : {L"delta.bin", L"corrupt.bin", L"truncated.bin", L"notanarchive.bin"})
        EXPECT_FALSE(file_exists(idx + L"\\" + p)) << narrow(p);
    collection_destroy(&col);
}

/* One file of a solid block with a wrong CRC: that file is skipped and the pack not
   saved, but the rest of the block, decoded once, is still read. */
TEST_F(Load, FileWithBadCrcSkipsOnlyItself)
{
    workdir(L"badcrc");
    copy_pack(L"badcrc.7z", L"badcrc.7z");
    collection_t col;
    std::string log = load(&col);
    driverpack_t *pack = find(&col, L"badcrc.7z");
    ASSERT_TRUE(pack);
    EXPECT_TRUE(pack->failed);
    EXPECT_NE(log.find("'chipset.inf' in 'T:\\load_badcrc\\drivers\\badcrc.7z' has a wrong CRC"), std::string::npos)
        << log;
    EXPECT_EQ(pack->inffile_heap.count, 5) << log;
    for (int i = 0; i < pack->inffile_heap.count; i++)
        EXPECT_STRNE(driverpack_str(pack, pack->inffiles[i].name), "chipset.inf");
    collection_destroy(&col);
}

TEST_F(Load, UnsafeEntryPathsAreSkipped)
{
    workdir(L"unsafe");
    copy_pack(L"unsafe.7z", L"unsafe.7z");
    collection_t col;
    std::string log = load(&col);
    driverpack_t *pack = find(&col, L"unsafe.7z");
    ASSERT_TRUE(pack);
    ASSERT_EQ(pack->inffile_heap.count, 1) << log;
    EXPECT_STREQ(driverpack_str(pack, pack->inffiles[0].folder), "net\\wlan\\");
    for (const char *what : {"..\\evil\\network.inf' in", "C:\\storage.inf' in", "\\abs\\display.inf' in",
                             "q\"uote\\chipset.inf' in"})
        EXPECT_NE(log.find(what), std::string::npos) << what << "\n" << log;
    collection_destroy(&col);
}

/* Fullwidth dots, backslash, colon and quote pass the UTF-16 test but would become
   "..\..\", "C:\" and a quote in the ANSI text the records keep. */
TEST_F(Load, FullwidthEntryPathsAreSkipped)
{
    workdir(L"fullwidth");
    copy_pack(L"fullwidth.7z", L"fullwidth.7z");
    collection_t col;
    std::string log = load(&col);
    driverpack_t *pack = find(&col, L"fullwidth.7z");
    ASSERT_TRUE(pack);
    ASSERT_EQ(pack->inffile_heap.count, 1) << log;
    EXPECT_STREQ(driverpack_str(pack, pack->inffiles[0].folder), "ok\\");
    EXPECT_FALSE(pack->failed);
    for (const char *name : {"network.inf' in", "storage.inf' in", "display.inf' in"})
        EXPECT_NE(log.find(name), std::string::npos) << name << "\n" << log;
    for (int i = 0; i < pack->inffile_heap.count; i++)
        EXPECT_EQ(infpath_unsafe_narrow(driverpack_str(pack, pack->inffiles[i].folder)), nullptr);
    collection_destroy(&col);
}

TEST_F(Load, LooseInfFilesGoToPackZero)
{
    workdir(L"loose");
    file_write(drivers + L"\\chipset.inf", fixture_read(L"chipset.inf"));
    CreateDirectoryW((drivers + L"\\lan").c_str(), NULL);
    file_write(drivers + L"\\lan\\network.inf", fixture_read(L"network.inf"));
    file_write(drivers + L"\\lan\\tarnnet.cat", file_read(PACKS + L"\\src\\tree\\net\\lan\\tarnnet.cat"));
    collection_t col;
    load(&col);
    ASSERT_EQ(collection_packcount(&col), 1);
    driverpack_t *p0 = collection_pack(&col, 0);
    EXPECT_STREQ(driverpack_filename(p0), L"unpacked.7z");
    ASSERT_EQ(p0->inffile_heap.count, 2);
    std::string all;
    for (int i = 0; i < 2; i++) {
        all += std::string("[") + driverpack_str(p0, p0->inffiles[i].folder) + driverpack_str(p0, p0->inffiles[i].name) + "]";
    }
    EXPECT_NE(all.find("[\\chipset.inf]"), std::string::npos) << all;
    EXPECT_NE(all.find("[lan\\network.inf]"), std::string::npos) << all;
    for (int i = 0; i < 2; i++) {
        if (!strcmp(driverpack_str(p0, p0->inffiles[i].name), "network.inf")) {
            EXPECT_STREQ(driverpack_str(p0, p0->inffiles[i].cats[INF_CATALOGFILE]), "2:6.1");
        }
    }
    EXPECT_GT(p0->indexes.bucket_count, 0);
    EXPECT_EQ(index_emptynotice, 1) << "fewer than two packs";
    collection_destroy(&col);

    optflags |= OPT_PATHMODE;
    load(&col);
    EXPECT_EQ(index_emptynotice, 0);
    collection_destroy(&col);
}

/* Two runs over one folder: the first indexes and writes index files and text
   indexes, the second loads the same records from the index files. */
TEST_F(Load, SecondRunLoadsTheIndexes)
{
    workdir(L"runs");
    copy_pack(L"solid.7z", L"DP_Solid_1.7z");
    copy_pack(L"bcj2.7z", L"Old Packs\\DP_Sub_2.7z");
    copy_pack(L"many.7z", L"DP_Many_3.7z");
    file_write(drivers + L"\\chipset.inf", fixture_read(L"chipset.inf"));
    optflags |= OPT_INDEX_HR;

    collection_t first;
    std::string log1 = load(&first);
    EXPECT_EQ(collection_packcount(&first), 4);
    collection_save(&first);
    collection_writetxt(&first);
    for (const wchar_t *f : {L"DP_Solid_1.bin", L"DP_Sub_2_Old_Packs.bin", L"DP_Many_3.bin"})
        EXPECT_TRUE(file_exists(idx + L"\\" + f)) << narrow(f);
    EXPECT_FALSE(file_exists(idx + L"\\unpacked.bin"));
    for (const wchar_t *f : {L"DP_Solid_1.txt", L"DP_Sub_2_Old_Packs.txt", L"DP_Many_3.txt", L"unpacked.txt"})
        EXPECT_TRUE(file_exists(txt + L"\\" + f)) << narrow(f);
    std::string many_txt = file_read(txt + L"\\DP_Many_3.txt");
    EXPECT_NE(many_txt.find("  HWIDS:5000/5000"), std::string::npos);

    collection_t second;
    std::string log2 = load(&second);
    EXPECT_EQ(log2.find("Indexing "), std::string::npos) << log2;
    ASSERT_EQ(collection_packcount(&second), 4);
    for (int i = 1; i < 4; i++) {
        driverpack_t *a = collection_pack(&first, i), *b = find(&second, driverpack_filename(a));
        ASSERT_TRUE(b);
        EXPECT_EQ(b->type, PACK_LOADED);
        EXPECT_STREQ(driverpack_folder(b), driverpack_folder(a));
        EXPECT_EQ(pack_text(b), pack_text(a));
    }
    EXPECT_EQ(index_total, 0);
    collection_destroy(&first);
    collection_destroy(&second);
}

TEST_F(Load, CorruptIndexIsRefusedAndThePackIndexedAgain)
{
    workdir(L"corruptindex");
    copy_pack(L"solid.7z", L"DP_Solid_1.7z");
    collection_t col;
    load(&col);
    collection_save(&col);
    std::string good = file_read(idx + L"\\DP_Solid_1.bin");
    collection_destroy(&col);

    std::string bad = good.substr(0, good.size() - 20);
    file_write(idx + L"\\DP_Solid_1.bin", bad);
    std::string log = load(&col);
    EXPECT_NE(log.find("DP_Solid_1.bin' does not decode"), std::string::npos) << log;
    EXPECT_NE(log.find("Indexing "), std::string::npos) << log;
    driverpack_t *pack = find(&col, L"DP_Solid_1.7z");
    EXPECT_EQ(pack->type, PACK_INDEXED);
    EXPECT_EQ(pack->inffile_heap.count, 6);
    EXPECT_EQ(index_total, 1);
    collection_save(&col);
    collection_destroy(&col);
    load(&col);
    EXPECT_EQ(find(&col, L"DP_Solid_1.7z")->type, PACK_LOADED) << "the index was written again";
    collection_destroy(&col);
}

TEST_F(Load, ReindexHoldsForOneLoad)
{
    workdir(L"reindex");
    copy_pack(L"lzma.7z", L"DP_L_1.7z");
    collection_t col;
    load(&col);
    collection_save(&col);
    collection_destroy(&col);
    optflags |= OPT_REINDEX;
    load(&col);
    EXPECT_EQ(index_total, 1);
    EXPECT_EQ(find(&col, L"DP_L_1.7z")->type, PACK_INDEXED);
    EXPECT_FALSE(optflags & OPT_REINDEX);
    collection_destroy(&col);
    load(&col);
    EXPECT_EQ(find(&col, L"DP_L_1.7z")->type, PACK_LOADED);
    collection_destroy(&col);
}

TEST_F(Load, KeptUnpackedIndexReplacesLooseFiles)
{
    workdir(L"keepunpacked");
    file_write(drivers + L"\\chipset.inf", fixture_read(L"chipset.inf"));
    optflags |= OPT_KEEPUNPACKEDINDEX;
    collection_t col;
    load(&col);
    collection_save(&col);
    collection_destroy(&col);
    EXPECT_TRUE(file_exists(idx + L"\\unpacked.bin"));
    /* A loose file added now is not read: pack 0 comes from its index. */
    file_write(drivers + L"\\network.inf", fixture_read(L"network.inf"));
    load(&col);
    EXPECT_EQ(unpacked_index_loaded, 1);
    driverpack_t *p0 = collection_pack(&col, 0);
    EXPECT_EQ(p0->inffile_heap.count, 1);
    int cursor = 0;
    EXPECT_GE(driverpack_findhwid(p0, "PCI\\VEN_1E4C&CC_0C05", &cursor), 0);
    collection_destroy(&col);
}

/* A pack of the extra corpus of real INF files: each gives the records it gives
   parsed alone. */
TEST_F(Load, CorpusPackMatchesItsFiles)
{
    if (!file_exists(PACKS + L"\\corpus.7z")) GTEST_SKIP() << CORPUS_ABSENT;
    workdir(L"corpus");
    copy_pack(L"corpus.7z", L"DP_Corpus_1.7z");
    collection_t col;
    std::string log = load(&col);
    driverpack_t *pack = find(&col, L"DP_Corpus_1.7z");
    ASSERT_TRUE(pack);
    EXPECT_FALSE(pack->failed) << log;
    EXPECT_GT(pack->inffile_heap.count, 40);
    for (int i = 0; i < pack->inffile_heap.count; i++) {
        const inffile_t *inf = &pack->inffiles[i];
        std::string rel = std::string(driverpack_str(pack, inf->folder)) + driverpack_str(pack, inf->name);
        test_pack_t alone;
        alone.add(inf_read(widen(rel)));
        ASSERT_EQ(alone.pack->inffile_heap.count, 1) << rel;
        EXPECT_EQ(inf->checksum, alone.pack->inffiles[0].checksum) << rel;
        EXPECT_EQ(inf->size, alone.pack->inffiles[0].size) << rel;
        int ids = 0;
        for (int h = 0; h < pack->hwid_heap.count; h++) {
            int d = pack->hwids[h].desc;
            if (pack->manufacturers[pack->descs[d].manufacturer].inf == i) ids++;
        }
        EXPECT_EQ(ids, alone.pack->hwid_heap.count) << rel;
    }
    collection_destroy(&col);
}

/* Index files whose header is valid count as loadable; refused later, their packs are
   indexed beyond the count, and the progress must stay within 1000 per mille. */
TEST_F(Load, ProgressStaysWithinTheWhole)
{
    workdir(L"progress");
    const wchar_t *packs[] = {L"DP_A_1", L"DP_B_1", L"DP_C_1"};
    for (const wchar_t *p : packs) {
        copy_pack(L"copy.7z", std::wstring(p) + L".7z");
        file_write(idx + L"\\" + p + L".bin", std::string("VNW\x04\x02\0\0garbage", 14));
    }
    collection_t col;
    std::string log = load(&col);
    EXPECT_EQ(index_done, 3) << log;
    index_progress_t progress;
    index_progress_get(&progress);
    EXPECT_GE(progress.permille, 0);
    EXPECT_LE(progress.permille, 1000);
    collection_destroy(&col);
}

/* Obsolete packs are removed from the driver-pack folder by the pending count. */
TEST_F(Load, ObsoletePacksAreDeleted)
{
    workdir(L"obsolete");
    copy_pack(L"copy.7z", L"DP_Video_AMD_1301.7z");
    copy_pack(L"copy.7z", L"DP_Video_AMD_1302.7z");
    copy_pack(L"copy.7z", L"new\\DP_Video_AMD_1412.7z");
    copy_pack(L"copy.7z", L"DP_LAN_1.7z");
    SetFileAttributesW((drivers + L"\\DP_Video_AMD_1301.7z").c_str(), FILE_ATTRIBUTE_READONLY);
    collection_t col;
    load(&col);
    EXPECT_FALSE(file_exists(drivers + L"\\DP_Video_AMD_1301.7z"));
    EXPECT_FALSE(file_exists(drivers + L"\\DP_Video_AMD_1302.7z"));
    EXPECT_TRUE(file_exists(drivers + L"\\DP_LAN_1.7z"));
    EXPECT_EQ(index_total, 1);
    collection_destroy(&col);
}

/* Packs made here by 7zz from generated files: solid blocks much larger than the
   INF files in them, and packs of many small INF files. */
class Made : public Load {
protected:
    /* Bytes that do not compress, so the packed block is as large as the files. */
    static std::string noise(size_t n)
    {
        std::string s(n, '\0');
        uint32_t x = 2463534242u;
        for (size_t i = 0; i < n; i++) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            s[i] = (char)(x >> 24);
        }
        return s;
    }
    static std::string inf(int n)
    {
        char text[512];
        snprintf(text, sizeof text,
                 "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Net\r\nDriverVer=01/02/2010,1.0.%d.0\r\n"
                 "[Manufacturer]\r\n%%M%%=Models,NTx86\r\n[Models.NTx86]\r\n%%D%%=Inst,PCI\\VEN_10EC&DEV_%04X\r\n"
                 "[Inst]\r\n[Strings]\r\nM=\"Maker\"\r\nD=\"Device %d\"\r\n",
                 n, n, n);
        return text;
    }
    /* n INF files in folders of 100. */
    static std::vector<std::pair<std::wstring, std::string>> infs(int n)
    {
        std::vector<std::pair<std::wstring, std::string>> files;
        for (int i = 0; i < n; i++)
            files.push_back({L"d" + std::to_wstring(i / 100) + L"\\dev" + std::to_wstring(i) + L".inf", inf(i)});
        return files;
    }
    /* Makes drivers\name of the files (path, bytes) with 7zz's switches. */
    void make(const std::wstring &name, const std::vector<std::pair<std::wstring, std::string>> &files,
              const std::wstring &switches)
    {
        ASSERT_TRUE(pack_make(drivers + L"\\" + name, work + L"\\src", files, switches)) << narrow(name);
    }
};

/* INF files that follow an entry many times the dictionary's size in one solid
   block are read, and the decoder holds its window, not the block. */
TEST_F(Made, BlockIsReadThroughItsWindow)
{
    workdir(L"made_window");
    std::vector<std::pair<std::wstring, std::string>> files = {{L"a\\firmware.bin", noise(16 << 20)}};
    for (int i = 0; i < 10; i++) files.push_back({L"b\\net" + std::to_wstring(i) + L".inf", inf(i)});
    files.push_back({L"c\\tail.bin", noise(1 << 20)});
    make(L"DP_Big_1.7z", files, L"-mx1 -md=1m -mf=off");
    collection_t col;
    std::string log = load(&col);
    driverpack_t *pack = find(&col, L"DP_Big_1.7z");
    ASSERT_TRUE(pack);
    EXPECT_FALSE(pack->failed) << log;
    EXPECT_EQ(pack->inffile_heap.count, 10) << log;
    EXPECT_EQ(pack->hwid_heap.count, 10);
    EXPECT_GE(index_blockpeak, (size_t)1 << 20) << "the 1 MiB window";
    EXPECT_LT(index_blockpeak, (size_t)4 << 20) << "not the 17 MiB block";
    collection_destroy(&col);
}

/* The end of a block after its last INF file is never decoded: damage there does
   not fail the pack (the whole-block reader lost every INF file of it). */
TEST_F(Made, DecodingStopsAfterTheLastInfFile)
{
    workdir(L"made_stop");
    make(L"DP_Tail_1.7z", {{L"a\\net.inf", inf(1)}, {L"b\\firmware.bin", noise(4 << 20)}}, L"-mx1 -md=1m -mf=off");
    /* A stretch of zeros in the firmware's packed data: a chunk header there ends
       the stream before its size. */
    std::wstring path = drivers + L"\\DP_Tail_1.7z";
    std::string bytes = file_read(path);
    ASSERT_GT(bytes.size(), (size_t)(4 << 20));
    bytes.replace(bytes.size() / 2, 256 * 1024, 256 * 1024, '\0');
    file_write(path, bytes);
    collection_t col;
    std::string log = load(&col);
    driverpack_t *pack = find(&col, L"DP_Tail_1.7z");
    ASSERT_TRUE(pack);
    EXPECT_FALSE(pack->failed) << log;
    EXPECT_EQ(pack->inffile_heap.count, 1) << log;
    collection_destroy(&col);
}

/* The ring reaches its slots as the jobs come: a load without archives to index
   starts no ring, a small pack uses a few slots, and thousands of INF files still
   use all 1000. */
TEST_F(Made, RingSlotsAreMadeAsTheyAreReached)
{
    workdir(L"made_ring");
    collection_t col;
    load(&col);
    EXPECT_EQ(col.ring_slots, 0) << "an empty driver folder";
    collection_destroy(&col);
    make(L"DP_Small_1.7z", infs(6), L"");
    load(&col);
    EXPECT_GT(col.ring_slots, 0);
    EXPECT_LT(col.ring_slots, 16) << "the jobs of one small pack, not the whole ring";
    EXPECT_EQ(find(&col, L"DP_Small_1.7z")->inffile_heap.count, 6);
    collection_save(&col);
    collection_destroy(&col);
    load(&col);
    EXPECT_EQ(col.ring_slots, 0) << "the pack came from its index file";
    collection_destroy(&col);
    make(L"DP_Many_2.7z", infs(1200), L"");
    load(&col);
    EXPECT_EQ(col.ring_slots, RING_SLOTS);
    driverpack_t *pack = find(&col, L"DP_Many_2.7z");
    ASSERT_TRUE(pack);
    EXPECT_FALSE(pack->failed);
    EXPECT_EQ(pack->inffile_heap.count, 1200);
    EXPECT_EQ(pack->hwid_heap.count, 1200);
    collection_destroy(&col);
}

/* Several packs are saved side by side: each index file is whole and loads back,
   is written without the x86 filter, and the log names the packs in array order,
   one whole line each, before "DONE". */
TEST_F(Made, PacksAreSavedSideBySide)
{
    workdir(L"made_save");
    const wchar_t *names[] = {L"DP_A_1", L"DP_B_1", L"DP_C_1", L"DP_D_1", L"DP_E_1", L"DP_F_1"};
    for (const wchar_t *n : names) make(std::wstring(n) + L".7z", infs(n == names[2] ? 1500 : 5), L"");
    collection_t first;
    load(&first);
    logcap_begin();
    collection_save(&first);
    std::string log = logcap_end();
    std::string expect = "Saving indexes...";
    for (int i = 1; i < collection_packcount(&first); i++) {
        driverpack_t *pack = collection_pack(&first, i);
        expect += "Saving indexes for '" + narrow(driverpack_folder(pack)) + "\\" + narrow(driverpack_filename(pack)) + "'\n";
    }
    expect += "DONE\n";
    EXPECT_EQ(log, expect);
    index_progress_t *progress = new index_progress_t;
    index_progress_get(progress);
    EXPECT_EQ(progress->shown, 0);
    delete progress;
    for (const wchar_t *n : names) {
        std::string file = file_read(idx + L"\\" + n + L".bin");
        ASSERT_GT(file.size(), (size_t)(7 + 14)) << narrow(n);
        EXPECT_EQ(file[7], 0) << "no x86 filter: " << narrow(n);
    }
    collection_t second;
    std::string log2 = load(&second);
    EXPECT_EQ(log2.find("Indexing "), std::string::npos) << log2;
    ASSERT_EQ(collection_packcount(&second), collection_packcount(&first));
    for (int i = 1; i < collection_packcount(&first); i++) {
        driverpack_t *a = collection_pack(&first, i), *b = find(&second, driverpack_filename(a));
        ASSERT_TRUE(b);
        EXPECT_EQ(b->type, PACK_LOADED);
        EXPECT_EQ(pack_text(b), pack_text(a));
    }
    collection_destroy(&first);
    collection_destroy(&second);
}

/* A driver folder far deeper than a recursive walk's stack allows (about 33 KiB
   a level) still loads: the loose INF and the pack at its bottom are found. */
TEST_F(Load, DeepFolderLoads)
{
    workdir(L"deep");
    std::wstring rel;
    for (int i = 0; i < 100; i++) {
        rel += L"d\\";
        ASSERT_TRUE(CreateDirectoryW((drivers + L"\\" + rel).c_str(), NULL)) << i;
    }
    file_write(drivers + L"\\" + rel + L"loose.inf", inf_with("PCI\\VEN_DEE1"));
    make_pack(rel + L"DP_Deep_1.7z", {{L"x\\deep.inf", inf_with("PCI\\VEN_DEE2")}});
    collection_t col;
    std::string log = load(&col);
    ASSERT_EQ(collection_packcount(&col), 2) << log;
    driverpack_t *p0 = collection_pack(&col, 0);
    ASSERT_EQ(p0->inffile_heap.count, 1);
    EXPECT_EQ(narrow(rel), driverpack_str(p0, p0->inffiles[0].folder));
    EXPECT_TRUE(offers(p0, "PCI\\VEN_DEE1"));
    EXPECT_TRUE(offers(find(&col, L"DP_Deep_1.7z"), "PCI\\VEN_DEE2")) << log;
    collection_destroy(&col);
}

/* Folder links are not followed: a link back up the tree would index the same INF
   files again and again, a link elsewhere reaches files outside the folder. */
TEST_F(Load, FolderLinksAreNotFollowed)
{
    workdir(L"links");
    CreateDirectoryW((drivers + L"\\real").c_str(), NULL);
    file_write(drivers + L"\\real\\a.inf", inf_with("PCI\\VEN_1111"));
    std::wstring outside = work + L"\\outside";
    CreateDirectoryW(outside.c_str(), NULL);
    file_write(outside + L"\\b.inf", inf_with("PCI\\VEN_2222"));
    ASSERT_TRUE(unix_shell(drivers, "ln -sfn .. real/up && ln -sfn ../outside elsewhere"));
    collection_t col;
    std::string log = load(&col);
    driverpack_t *p0 = collection_pack(&col, 0);
    EXPECT_EQ(p0->inffile_heap.count, 1) << log;
    EXPECT_FALSE(offers(p0, "PCI\\VEN_2222"));
    EXPECT_NE(log.find("Skip folder link T:\\load_links\\drivers\\real\\up"), std::string::npos) << log;
    EXPECT_NE(log.find("Skip folder link T:\\load_links\\drivers\\elsewhere"), std::string::npos) << log;
    collection_destroy(&col);
}

/* Loose INF files in folders whose names have no exact ANSI form would be recorded
   with '?' for the missing characters: skipped with a line, as archive entries are. */
TEST_F(Load, LooseFilesWithoutAnExactAnsiPathAreSkipped)
{
    workdir(L"ansi");
    const wchar_t *odd = L"\x4E2D\x6587";
    char probe[16];
    BOOL defaulted = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, odd, -1, probe, sizeof probe, NULL, &defaulted);
    if (!defaulted) GTEST_SKIP() << "the ANSI code page " << GetACP() << " has these characters";
    CreateDirectoryW((drivers + L"\\" + odd).c_str(), NULL);
    file_write(drivers + L"\\" + odd + L"\\a.inf", inf_with("PCI\\VEN_3333"));
    CreateDirectoryW((drivers + L"\\ok").c_str(), NULL);
    file_write(drivers + L"\\ok\\b.inf", inf_with("PCI\\VEN_4444"));
    collection_t col;
    std::string log = load(&col);
    driverpack_t *p0 = collection_pack(&col, 0);
    ASSERT_EQ(p0->inffile_heap.count, 1) << log;
    EXPECT_STREQ(driverpack_str(p0, p0->inffiles[0].folder), "ok\\");
    EXPECT_NE(log.find("ERROR in collection_walkfolder(): 'T:\\load_ansi\\drivers\\??\\a.inf' has characters without an "
                       "exact ANSI form; skipped"),
              std::string::npos) << log;
    EXPECT_FALSE(p0->failed) << "a skipped file is not a damaged pack";
    collection_destroy(&col);
}

/* Entry paths whose components the system's path handling changes ("..." reads as
   "..", a trailing dot or blank is dropped) are refused in packs and in the folder. */
TEST_F(Load, DottedPathsAreSkipped)
{
    workdir(L"dots");
    std::wstring src = work + L"\\dotsrc";
    CreateDirectoryW(src.c_str(), NULL);
    file_write(work + L"\\one.inf", inf_with("PCI\\VEN_5555"));
    /* Names that only the Unix side can make, in the pack's source and the folder. */
    std::string make = "rm -rf '...' '.. ' 'x.' && mkdir -p '...' '.. /.. ' 'x.' ok && cp ../one.inf '...'/x.inf && "
                       "cp ../one.inf '.. /.. '/x.inf && cp ../one.inf 'x.'/x.inf && cp ../one.inf ok/x.inf";
    ASSERT_TRUE(unix_shell(src, make));
    ASSERT_TRUE(unix_shell(drivers, make));
    ASSERT_TRUE(sevenzip_make(drivers + L"\\DP_Dots_1.7z", src));
    collection_t col;
    std::string log = load(&col);
    driverpack_t *pack = find(&col, L"DP_Dots_1.7z");
    ASSERT_TRUE(pack) << log;
    ASSERT_EQ(pack->inffile_heap.count, 1) << log;
    EXPECT_STREQ(driverpack_str(pack, pack->inffiles[0].folder), "ok\\");
    for (const char *entry : {"'...\\x.inf' in", "'.. \\.. \\x.inf' in", "'x.\\x.inf' in"})
        EXPECT_NE(log.find(entry), std::string::npos) << entry << "\n" << log;
    driverpack_t *p0 = collection_pack(&col, 0);
    ASSERT_EQ(p0->inffile_heap.count, 1) << log;
    EXPECT_STREQ(driverpack_str(p0, p0->inffiles[0].folder), "ok\\");
    EXPECT_NE(log.find("'T:\\load_dots\\drivers\\...' is a folder name that paths cannot reach"), std::string::npos)
        << log;
    collection_destroy(&col);
    unix_shell(src, "rm -rf '...' '.. ' 'x.'");
    unix_shell(drivers, "rm -rf '...' '.. ' 'x.'");
}

/* Two packs whose index files have one name (the sub-folder joins the name): each
   pass shows every pack with its own drivers, never the other's. */
TEST_F(Load, IndexFileIsAcceptedOnlyForItsOwnPack)
{
    workdir(L"identity");
    make_pack(L"DP_T_old.7z", {{L"a\\a.inf", inf_with("PCI\\VEN_AAAA")}});
    make_pack(L"old\\DP_T.7z", {{L"b\\b.inf", inf_with("PCI\\VEN_BBBB")}});
    make_pack(L"a b\\DP_U.7z", {{L"c\\c.inf", inf_with("PCI\\VEN_CCCC")}});
    make_pack(L"a_b\\DP_U.7z", {{L"d\\d.inf", inf_with("PCI\\VEN_DDDD")}});
    for (int pass = 0; pass < 3; pass++) {
        collection_t col;
        std::string log = load(&col);
        driverpack_t *t_old = find(&col, L"DP_T_old.7z"), *t = find(&col, L"DP_T.7z");
        ASSERT_TRUE(t_old && t) << log;
        EXPECT_TRUE(offers(t_old, "PCI\\VEN_AAAA")) << pass << log;
        EXPECT_FALSE(offers(t_old, "PCI\\VEN_BBBB")) << pass << log;
        EXPECT_TRUE(offers(t, "PCI\\VEN_BBBB")) << pass << log;
        EXPECT_FALSE(offers(t, "PCI\\VEN_AAAA")) << pass << log;
        for (int i = 0; i < collection_packcount(&col); i++) {
            driverpack_t *p = collection_pack(&col, i);
            if (wcscmp(driverpack_filename(p), L"DP_U.7z")) continue;
            bool spaced = wcsstr(driverpack_folder(p), L"a b") != NULL;
            EXPECT_EQ(offers(p, "PCI\\VEN_CCCC"), spaced) << pass << narrow(driverpack_folder(p)) << log;
            EXPECT_EQ(offers(p, "PCI\\VEN_DDDD"), !spaced) << pass << narrow(driverpack_folder(p)) << log;
        }
        if (pass > 0) {
            EXPECT_NE(log.find("; refused"), std::string::npos) << "the other pack's index: " << log;
        }
        collection_save(&col);
        collection_destroy(&col);
    }
    EXPECT_TRUE(file_exists(idx + L"\\DP_T_old.bin"));
}

/* An archive replaced by another of the same name (another size) is indexed again;
   the same archive is loaded from its index, also after the stick moved. */
TEST_F(Load, ReplacedArchiveIsIndexedAgain)
{
    workdir(L"replaced");
    make_pack(L"DP_R_1.7z", {{L"a\\a.inf", inf_with("PCI\\VEN_0001")}});
    collection_t col;
    load(&col);
    collection_save(&col);
    collection_destroy(&col);

    std::string log = load(&col);
    EXPECT_EQ(find(&col, L"DP_R_1.7z")->type, PACK_LOADED) << log;
    collection_destroy(&col);

    make_pack(L"DP_R_1.7z", {{L"a\\a.inf", inf_with("PCI\\VEN_0002, PCI\\VEN_0003")}});
    log = load(&col);
    driverpack_t *pack = find(&col, L"DP_R_1.7z");
    EXPECT_EQ(pack->type, PACK_INDEXED) << log;
    EXPECT_NE(log.find("an archive of another size; refused"), std::string::npos) << log;
    EXPECT_TRUE(offers(pack, "PCI\\VEN_0002"));
    EXPECT_FALSE(offers(pack, "PCI\\VEN_0001"));
    collection_save(&col);
    collection_destroy(&col);

    /* The driver-pack folder named another way (a stick under another letter). */
    drivers = L"T:\\load_replaced\\.\\drivers";
    log = load(&col);
    EXPECT_EQ(find(&col, L"DP_R_1.7z")->type, PACK_LOADED) << log;
    collection_destroy(&col);
}

/* Everything the load needs comes with the collection: the option variables that
   the spine owns are not read inside. */
TEST_F(Load, LoadReadsNoOptionVariables)
{
    workdir(L"inputs");
    make_pack(L"DP_I_1.7z", {{L"a\\a.inf", inf_with("PCI\\VEN_0101")}});
    collection_t col;
    load(&col);
    collection_save(&col);
    collection_destroy(&col);

    optflags |= OPT_REINDEX | OPT_PATHMODE | OPT_KEEPUNPACKEDINDEX;
    wcscpy(drpext_dir, L"X:\\custom");
    collection_create(&col, drivers.c_str(), idx.c_str(), txt.c_str(), OPT_COMPRESSINDEX, 0);
    logcap_begin();
    driverpack_genindex(&col);
    std::string log = logcap_end();
    EXPECT_EQ(find(&col, L"DP_I_1.7z")->type, PACK_LOADED) << log;
    EXPECT_EQ(index_emptynotice, 0);
    EXPECT_EQ(unpacked_index_loaded, 0);
    EXPECT_TRUE(optflags & OPT_REINDEX) << "the caller clears it";
    collection_destroy(&col);

    /* And what it is given holds: a custom folder reads no index file. */
    collection_create(&col, drivers.c_str(), idx.c_str(), txt.c_str(), OPT_COMPRESSINDEX, 1);
    logcap_begin();
    driverpack_genindex(&col);
    log = logcap_end();
    EXPECT_EQ(find(&col, L"DP_I_1.7z")->type, PACK_INDEXED) << log;
    collection_destroy(&col);
}

/* A hardware-ID index that cannot be built makes a failed pack, which is not saved. */
TEST_F(Load, PackWithoutItsIdIndexIsFailed)
{
    workdir(L"noindex");
    collection_t col;
    collection_create(&col, drivers.c_str(), idx.c_str(), txt.c_str(), OPT_COMPRESSINDEX, 0);
    collection_addpack(&col, drivers.c_str(), PACK0_NAME);
    driverpack_t *pack = collection_addpack(&col, drivers.c_str(), L"DP_N_1.7z");
    std::string inf = inf_with("PCI\\VEN_0A0A");
    std::vector<char> text(inf.begin(), inf.end());
    driverpack_indexinf(pack, L"a\\", L"a.inf", text.data(), (int)text.size());
    /* So many IDs claimed that no table has room for their buckets. */
    int real = pack->hwid_heap.count;
    pack->hwid_heap.count = 0x7FFFFFF0;
    logcap_begin();
    EXPECT_FALSE(driverpack_buildindex(pack));
    std::string log = logcap_end();
    pack->hwid_heap.count = real;
    EXPECT_TRUE(pack->failed);
    EXPECT_NE(log.find("ERROR in driverpack_buildindex(): no hardware-ID index for"), std::string::npos) << log;
    EXPECT_FALSE(offers(pack, "PCI\\VEN_0A0A"));
    col.walked = 1;
    collection_save(&col);
    EXPECT_FALSE(file_exists(idx + L"\\DP_N_1.bin"));
    collection_destroy(&col);
}

}  // namespace
