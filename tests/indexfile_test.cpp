/* indexfile_test.cpp: index files written and loaded back identically, refused when
   damaged (header, truncation, decoding, every kind of bad table), index-only packs,
   the custom driver folder, saving a collection and the sweep of the index folder. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "index/collectionload.h"
#include "index/indexfile.h"
#include "core/lzma86.h"
#include "index_testutil.h"

namespace {

class IndexFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_reset();
        verbose |= LOG_VERBOSE_LOG_ERR | LOG_VERBOSE_LOG_CON;
    }
    void TearDown() override { settings_reset(); }
};

/* A pack of two INF fixtures with its HWID index, in a collection over dir. */
struct filled_t : test_pack_t {
    explicit filled_t(const std::wstring &dir, const wchar_t *name = L"DP_Test_1.7z") : test_pack_t(name, NULL)
    {
        index_dir = dir;
        col.index_dir = index_dir.c_str();
        add(fixture_read(L"display.inf"), L"display.inf", L"video\\");
        add(fixture_read(L"network.inf"), L"network.inf", L"lan\\");
        driverpack_buildindex(pack);
    }
    std::wstring index_dir;
};

std::string tables_of(const driverpack_t *pack)
{
    int size = 0;
    char *t = driverpack_savetables(pack, &size);
    std::string s(t, (size_t)size);
    free(t);
    return s;
}

std::string encode(const std::string &tables)
{
    std::vector<unsigned char> out(lzma86_packbound(tables.size()));
    size_t n = lzma86_pack(out.data(), out.size(), (const unsigned char *)tables.data(), tables.size());
    int32_t version = INDEX_VERSION;
    return std::string("VNW") + std::string((const char *)&version, 4) + std::string((const char *)out.data(), n);
}

TEST_F(IndexFile, Names)
{
    collection_t col;
    collection_create(&col, L"drivers", L"idx", L"txt", 0, 0);
    collection_addpack(&col, L"drivers", PACK0_NAME);
    collection_addpack(&col, L"drivers", L"DP_LAN_14.7z");
    collection_addpack(&col, L"drivers\\Old Packs", L"DP_X.7z");
    collection_addpack(&col, L"", L"windir.7z");
    const wchar_t *want[] = {L"idx\\unpacked.bin", L"idx\\DP_LAN_14.bin", L"idx\\DP_X_Old_Packs.bin", L"idx\\windir.bin"};
    wchar_t path[INDEX_PATH];
    for (int i = 0; i < 4; i++) {
        driverpack_indexpath(collection_pack(&col, i), L"idx", L"bin", path);
        EXPECT_STREQ(path, want[i]);
    }
    collection_destroy(&col);
}

TEST_F(IndexFile, RoundTrip)
{
    for (unsigned flags : {(unsigned)OPT_COMPRESSINDEX, 0u}) {
        std::wstring dir = e2e_workdir(L"indexfile_roundtrip");
        filled_t a(dir);
        a.col.flags = flags;
        ASSERT_TRUE(driverpack_saveindex(a.pack));
        std::string file = file_read(dir + L"\\DP_Test_1.bin");
        ASSERT_GT(file.size(), 7u);
        EXPECT_EQ(file.substr(0, 7), std::string("VNW\x04\x02\0\0", 7));

        test_pack_t b(L"DP_Test_1.7z", dir.c_str());
        b.col.flags = flags;
        EXPECT_TRUE(driverpack_indexvalid(b.pack));
        ASSERT_TRUE(driverpack_readindex(b.pack));
        EXPECT_EQ(b.pack->type, PACK_LOADED);
        EXPECT_EQ(tables_of(b.pack), tables_of(a.pack));
        EXPECT_EQ(pack_text(b.pack), pack_text(a.pack));
        int cursor = 0;
        EXPECT_GE(driverpack_findhwid(b.pack, "PCI\\VEN_1F2B&DEV_2500", &cursor), 0);
    }
}

TEST_F(IndexFile, EmptyPackGetsAnIndex)
{
    std::wstring dir = e2e_workdir(L"indexfile_empty");
    test_pack_t a(L"empty.7z", dir.c_str());
    ASSERT_TRUE(driverpack_saveindex(a.pack));
    test_pack_t b(L"empty.7z", dir.c_str());
    ASSERT_TRUE(driverpack_readindex(b.pack));
    EXPECT_EQ(b.pack->inffile_heap.count, 0);
    EXPECT_STREQ(driverpack_filename(b.pack), L"empty.7z");
    EXPECT_EQ(b.pack->indexes.bucket_count, 1);
    int cursor = 0;
    EXPECT_EQ(driverpack_findhwid(b.pack, "X", &cursor), -1);

    /* A pack without IDs saves its index as 0 buckets and 0 entries, built or not. */
    driverpack_buildindex(a.pack);
    std::string t = tables_of(a.pack);
    ASSERT_GE(t.size(), 12u);
    EXPECT_EQ(t.substr(t.size() - 12), std::string(12, '\0'));
    /* No buckets but an entry stays refused. */
    int32_t one_entry[3] = {0, 16, 1};
    std::string bad = t.substr(0, t.size() - 12) + std::string((const char *)one_entry, 12) + std::string(16, '\0');
    test_pack_t c(L"empty.7z", dir.c_str());
    logcap_begin();
    EXPECT_FALSE(driverpack_loadtables(c.pack, bad.data(), (int)bad.size()));
    EXPECT_NE(logcap_end().find("0 buckets"), std::string::npos);
}

/* Damaged files: each is refused with a log line and the pack stays empty and named. */
TEST_F(IndexFile, DamagedFilesAreRefused)
{
    std::wstring dir = e2e_workdir(L"indexfile_damaged");
    filled_t a(dir);
    ASSERT_TRUE(driverpack_saveindex(a.pack));
    std::string good = file_read(dir + L"\\DP_Test_1.bin");
    std::string v515 = good;
    v515[3] = 3;
    std::string magic = good;
    magic[0] = 'X';
    std::string huge = good;
    memcpy(&huge[7 + 6], "\0\0\0\x40\0\0\0\0", 8); /* names 1 GiB unpacked */
    std::string flipped = good;
    flipped[good.size() / 2] ^= 0x55;
    struct {
        const char *what;
        std::string bytes;
        bool logged;
    } rows[] = {
        {"version 515", v515, true},
        {"wrong magic", magic, true},
        {"truncated", good.substr(0, good.size() / 2), true},
        {"header only", good.substr(0, 7), true},
        {"short file", good.substr(0, 5), true},
        {"too large unpacked size", huge, true},
        {"corrupt stream", flipped, true},
        {"tables of a wrong layout", encode(std::string(100, '\x7f')), true},
    };
    for (auto &r : rows) {
        ASSERT_TRUE(file_write(dir + L"\\DP_Test_1.bin", r.bytes));
        test_pack_t b(L"DP_Test_1.7z", dir.c_str());
        logcap_begin();
        EXPECT_FALSE(driverpack_readindex(b.pack)) << r.what;
        std::string log = logcap_end();
        EXPECT_NE(log.find("ERROR in driverpack_"), std::string::npos) << r.what << "\n" << log;
        EXPECT_EQ(b.pack->hwid_heap.count, 0) << r.what;
        EXPECT_EQ(b.pack->type, PACK_INDEXED) << r.what;
        EXPECT_STREQ(driverpack_filename(b.pack), L"DP_Test_1.7z") << r.what;
    }
}

/* Decoded tables whose records point outside their tables. */
TEST_F(IndexFile, BadTablesAreRefused)
{
    std::wstring dir = e2e_workdir(L"indexfile_tables");
    filled_t a(dir);
    const std::string good = tables_of(a.pack);
    /* Offsets of the tables inside the payload. */
    int32_t used[5];
    size_t at[6], p = 0;
    for (int t = 0; t < 5; t++) {
        at[t] = p;
        memcpy(&used[t], &good[p], 4);
        p += 8 + (size_t)used[t];
    }
    at[5] = p;
    auto field = [&](int table, size_t offset) { return at[table] + 8 + offset; };
    auto put = [](std::string s, size_t pos, int32_t v) {
        memcpy(&s[pos], &v, 4);
        return s;
    };
    int32_t text = used[4];
    int32_t hwids = used[3] / 12;
    /* The first chained entry of the HWID index is always a live one. */
    int32_t buckets, entries;
    memcpy(&buckets, &good[at[5]], 4);
    memcpy(&entries, &good[at[5] + 8], 4);
    ASSERT_GT(entries, buckets);
    size_t chained = at[5] + 12 + 16 * (size_t)buckets;
    struct {
        const char *what;
        std::string tables;
    } rows[] = {
        {"inf name outside the text", put(good, field(0, 4), text + 10)},
        {"inf version text negative", put(good, field(0, 8 + 4), -5)},
        {"manufacturer of no inf", put(good, field(1, 0), 9)},
        {"section array beyond the text", put(good, field(1, 8), text - 2)},
        {"model line of no manufacturer", put(good, field(2, 0), -1)},
        {"model line of no models section", put(good, field(2, 4), 99)},
        {"description outside the text", put(good, field(2, 8), text)},
        {"id of no model line", put(good, field(3, 0), 100000)},
        {"id text outside the text", put(good, field(3, 8), text + 1)},
        {"id ranked below 0", put(good, field(3, 4), 0x8000)},
        {"index entry of no id", put(good, chained + 4, hwids)},
        {"index entry with a foreign code", put(good, chained, 12345)},
        {"index chain that loops", put(good, chained + 8, buckets)},
        {"text without its final NUL", [&] {
             std::string s = good;
             s[at[5] - 1] = 'x';
             return s;
         }()},
        {"bytes after the tables", good + "xyz"},
        {"missing index table", good.substr(0, at[5])},
    };
    for (auto &r : rows) {
        test_pack_t b(L"DP_Test_1.7z", dir.c_str());
        logcap_begin();
        EXPECT_FALSE(driverpack_loadtables(b.pack, r.tables.data(), (int)r.tables.size())) << r.what;
        std::string log = logcap_end();
        EXPECT_NE(log.find("refused"), std::string::npos) << r.what << "\n" << log;
        EXPECT_EQ(b.pack->hwid_heap.count, 0) << r.what;
        EXPECT_STREQ(driverpack_filename(b.pack), L"DP_Test_1.7z") << r.what;
    }
    test_pack_t ok(L"DP_Test_1.7z", dir.c_str());
    EXPECT_TRUE(driverpack_loadtables(ok.pack, good.data(), (int)good.size()));
}

/* Replaces the first "from" (NUL included) in the tables by "to" of the same length. */
std::string retext(const std::string &tables, const std::string &from, const std::string &to)
{
    std::string s = tables;
    size_t at = s.find(from + std::string(1, '\0'));
    if (at != std::string::npos && from.size() == to.size()) s.replace(at, to.size(), to);
    return s;
}

/* Folders and names of INF records are joined to the driver-pack folder when a
   driver is extracted: a downloaded index must not lead outside it. */
TEST_F(IndexFile, UnsafeInfPathsAreRefused)
{
    std::wstring dir = e2e_workdir(L"indexfile_paths");
    filled_t a(dir), a0(dir, PACK0_NAME);
    const std::string good = tables_of(a.pack), good0 = tables_of(a0.pack);
    ASSERT_NE(good.find(std::string("video\\\0", 7)), std::string::npos);
    struct {
        const char *what;
        std::string from, to;
        bool pack0_ok;
    } rows[] = {
        {"folder going up", "video\\", "..\\..\\", false},
        {"folder with a drive", "lan\\", "C:x\\", false},
        {"folder with a leading slash", "lan\\", "/ln\\", false},
        {"folder with a quote", "video\\", "vi\"eo/", false},
        {"folder going up by slashes", "video\\", "ab/../", false},
        {"folder of dots that the system makes \"..\"", "video\\", ".../x\\", false},
        {"folder ending in a blank", "video\\", "vide \\", false},
        {"name going up", "display.inf", "..\\disp.inf", false},
        {"folder of the top of pack 0", "lan\\", std::string("\\\0\0\0", 4), true},
    };
    for (auto &r : rows) {
        std::string tables = retext(good, r.from, r.to), tables0 = retext(good0, r.from, r.to);
        ASSERT_TRUE(tables != good && tables0 != good0) << r.what;
        test_pack_t b(L"DP_Test_1.7z", dir.c_str());
        logcap_begin();
        EXPECT_FALSE(driverpack_loadtables(b.pack, tables.data(), (int)tables.size())) << r.what;
        std::string log = logcap_end();
        EXPECT_NE(log.find("unsafe"), std::string::npos) << r.what << "\n" << log;
        EXPECT_EQ(b.pack->inffile_heap.count, 0) << r.what;

        collection_t col;
        collection_create(&col, L"drivers", dir.c_str(), L"txt", OPT_COMPRESSINDEX, 0);
        driverpack_t *p0 = collection_addpack(&col, L"drivers", PACK0_NAME);
        EXPECT_EQ(driverpack_loadtables(p0, tables0.data(), (int)tables0.size()) != 0, r.pack0_ok) << r.what;
        collection_destroy(&col);
    }
}

/* An index-only pack lies in the driver-pack folder whatever folder its downloaded
   index names, and keeps the saved archive name only when it is a bare name. */
TEST_F(IndexFile, IndexOnlyPackNamesAreChecked)
{
    struct {
        const wchar_t *folder, *name, *want;
    } rows[] = {
        {L"E:\\other", L"DP_X_1.7z", L"DP_X_1.7z"},
        {L"drivers\\..\\..", L"DP_X_1.7z", L"DP_X_1.7z"},
        {L"drivers", L"..\\..\\x.7z", L"_P_X.7z"},
        {L"drivers", L"C:x.7z", L"_P_X.7z"},
        {L"drivers", L"a/b.7z", L"_P_X.7z"},
        {L"drivers", L"q\"x.7z", L"_P_X.7z"},
        {L"drivers", L"DP_X_1.exe", L"_P_X.7z"},
    };
    for (auto &r : rows) {
        collection_t src;
        collection_create(&src, r.folder, L"idx", L"txt", OPT_COMPRESSINDEX, 0);
        driverpack_t *a = collection_addpack(&src, r.folder, r.name);
        std::string text = "[Manufacturer]\nm = M\n[M]\na = I, X\n";
        std::vector<char> inf(text.begin(), text.end());
        driverpack_indexinf(a, L"lan\\", L"a.inf", inf.data(), (int)inf.size());
        driverpack_buildindex(a);
        std::string t = tables_of(a);
        collection_destroy(&src);

        collection_t col;
        collection_create(&col, L"T:\\stick\\drivers", L"idx", L"txt", OPT_COMPRESSINDEX, 0);
        collection_addpack(&col, L"T:\\stick\\drivers", PACK0_NAME);
        driverpack_t *b = collection_addpack(&col, L"T:\\stick\\drivers", L"_P_X.7z");
        ASSERT_TRUE(driverpack_loadtables(b, t.data(), (int)t.size())) << narrow(r.name);
        EXPECT_STREQ(driverpack_folder(b), L"T:\\stick\\drivers") << narrow(r.folder);
        EXPECT_STREQ(driverpack_filename(b), r.want) << narrow(r.name);
        int cursor = 0;
        EXPECT_GE(driverpack_findhwid(b, "X", &cursor), 0);
        collection_destroy(&col);
    }
}

TEST_F(IndexFile, CustomFolderReadsAndWritesNothing)
{
    std::wstring dir = e2e_workdir(L"indexfile_custom");
    filled_t a(dir);
    ASSERT_TRUE(driverpack_saveindex(a.pack));
    test_pack_t b(L"DP_Test_1.7z", dir.c_str());
    b.col.customdir = 1;
    EXPECT_FALSE(driverpack_indexvalid(b.pack));
    EXPECT_FALSE(driverpack_readindex(b.pack));
    ASSERT_TRUE(file_write(dir + L"\\Stale.bin", "VNWxxxx"));
    b.col.walked = 1;
    timer_indexsave = 0;
    collection_save(&b.col);
    EXPECT_TRUE(file_exists(dir + L"\\Stale.bin"));
    EXPECT_GE(timer_indexsave, 0);
    EXPECT_LT(timer_indexsave, 60000) << "a duration, not a tick count";
}

TEST_F(IndexFile, IndexOnlyPacks)
{
    std::wstring work = e2e_workdir(L"indexfile_indexonly");
    std::wstring dir = work + L"\\idx";
    CreateDirectoryW(dir.c_str(), NULL);
    {
        filled_t a(dir, L"_P_X.7z");
        ASSERT_TRUE(driverpack_saveindex(a.pack));
    }
    ASSERT_TRUE(file_write(dir + L"\\_P_Bad.bin", "VNW\x04\x02\0\0garbage"));
    std::string bad = file_read(dir + L"\\_P_Bad.bin");
    SetCurrentDirectoryW(work.c_str());
    collection_t col;
    collection_create(&col, L"drivers", dir.c_str(), L"txt", OPT_COMPRESSINDEX, 0);
    collection_addpack(&col, L"drivers", PACK0_NAME);
    collection_addindexonly(&col);
    ASSERT_EQ(collection_packcount(&col), 3);
    driverpack_t *x = NULL, *b = NULL;
    for (int i = 1; i < 3; i++) {
        driverpack_t *p = collection_pack(&col, i);
        if (p->type == PACK_INDEXONLY) x = p;
        else b = p;
    }
    ASSERT_TRUE(x && b);
    EXPECT_STREQ(driverpack_filename(x), L"_P_X.7z");
    EXPECT_GT(x->hwid_heap.count, 0);
    EXPECT_EQ(b->type, PACK_INDEXED);
    EXPECT_TRUE(b->failed);
    /* The failed one is not saved as an empty index over the downloaded file. */
    col.walked = 1;
    collection_save(&col);
    EXPECT_EQ(file_read(dir + L"\\_P_Bad.bin"), bad);
    EXPECT_TRUE(file_exists(dir + L"\\_P_X.bin"));
    collection_destroy(&col);

    /* With the archive present, the index-only pack is skipped. */
    CreateDirectoryW((work + L"\\drivers").c_str(), NULL);
    file_write(work + L"\\drivers\\DP_X.7z", "x");
    collection_create(&col, L"drivers", dir.c_str(), L"txt", OPT_COMPRESSINDEX, 0);
    logcap_begin();
    collection_addindexonly(&col);
    std::string log = logcap_end();
    EXPECT_NE(log.find("Skip drivers\\DP_X.7z"), std::string::npos) << log;
    EXPECT_EQ(collection_packcount(&col), 1);
    collection_destroy(&col);
    SetCurrentDirectoryW(TESTS_WORK L"\\");
}

/* Saving a pass: packs indexed in it are written, failed ones are not; the sweep
   deletes only this program's stale ".bin" files and matches names in any case. */
TEST_F(IndexFile, SaveAndSweep)
{
    std::wstring dir = e2e_workdir(L"indexfile_sweep");
    collection_t col;
    collection_create(&col, L"drivers", dir.c_str(), L"txt", OPT_COMPRESSINDEX, 0);
    collection_addpack(&col, L"drivers", PACK0_NAME);
    driverpack_t *ok = collection_addpack(&col, L"drivers", L"DP_A_1.7z");
    driverpack_t *failed = collection_addpack(&col, L"drivers", L"DP_F_1.7z");
    driverpack_t *loaded = collection_addpack(&col, L"drivers", L"DP_L_1.7z");
    failed->failed = 1;
    loaded->type = PACK_LOADED;
    for (driverpack_t *p : {ok, failed, loaded}) driverpack_buildindex(p);
    const std::string vnw = "VNW\x04\x02\0\0junk";
    file_write(dir + L"\\dp_l_1.BIN", vnw);      /* the loaded pack's, other case */
    file_write(dir + L"\\DP_F_1.bin", vnw);      /* the failed pack's old index */
    file_write(dir + L"\\OldPack.bin", vnw);     /* a pack that is gone */
    file_write(dir + L"\\unpacked.bin", vnw);    /* pack 0 without -keepunpackedindex */
    file_write(dir + L"\\_P_Y.bin", vnw);        /* index-only, never swept */
    file_write(dir + L"\\notes.bin", "my notes"); /* not an index file */
    file_write(dir + L"\\readme.txt", "VNW");
    col.walked = 1;
    collection_save(&col);
    EXPECT_TRUE(file_exists(dir + L"\\DP_A_1.bin"));
    EXPECT_EQ(file_read(dir + L"\\DP_F_1.bin"), vnw);
    EXPECT_TRUE(file_exists(dir + L"\\dp_l_1.BIN"));
    EXPECT_FALSE(file_exists(dir + L"\\OldPack.bin"));
    EXPECT_FALSE(file_exists(dir + L"\\unpacked.bin"));
    EXPECT_TRUE(file_exists(dir + L"\\_P_Y.bin"));
    EXPECT_TRUE(file_exists(dir + L"\\notes.bin"));
    EXPECT_TRUE(file_exists(dir + L"\\readme.txt"));
    index_progress_t progress;
    index_progress_get(&progress);
    EXPECT_EQ(progress.shown, 0);

    /* A load that stopped early sweeps nothing. */
    file_write(dir + L"\\OldPack.bin", vnw);
    col.walked = 0;
    collection_save(&col);
    EXPECT_TRUE(file_exists(dir + L"\\OldPack.bin"));
    collection_destroy(&col);
}

/* Two packs whose index files would have one name ("a b" and "a_b" both give
   DP_X_1_a_b.bin): only the first in array order writes it, the other is logged and
   not saved, so the file is a whole index of the first; no temporary is left. */
TEST_F(IndexFile, SharedIndexNameHasOneWriter)
{
    std::wstring dir = e2e_workdir(L"indexfile_shared");
    collection_t col;
    collection_create(&col, L"drivers", dir.c_str(), L"txt", OPT_COMPRESSINDEX, 0);
    collection_addpack(&col, L"drivers", PACK0_NAME);
    driverpack_t *a = collection_addpack(&col, L"drivers\\a b", L"DP_X_1.7z");
    driverpack_t *b = collection_addpack(&col, L"drivers\\A_B", L"DP_X_1.7z");
    std::string inf = fixture_read(L"network.inf");
    driverpack_indexinf(a, L"lan\\", L"network.inf", &inf[0], (int)inf.size());
    for (driverpack_t *p : {a, b}) driverpack_buildindex(p);
    ASSERT_GT(a->hwid_heap.count, 0);
    col.walked = 1;
    logcap_begin();
    collection_save(&col);
    std::string log = logcap_end();
    EXPECT_NE(log.find("ERROR in collection_save(): 'drivers\\A_B\\DP_X_1.7z' has the index file name of "
                       "'drivers\\a b\\DP_X_1.7z'; its index is not saved"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Saving indexes for 'drivers\\A_B"), std::string::npos) << log;
    EXPECT_FALSE(file_exists(dir + L"\\DP_X_1_a_b.bin.new"));

    collection_t again;
    collection_create(&again, L"drivers", dir.c_str(), L"txt", OPT_COMPRESSINDEX, 0);
    driverpack_t *p = collection_addpack(&again, L"drivers\\a b", L"DP_X_1.7z");
    ASSERT_TRUE(driverpack_readindex(p));
    EXPECT_EQ(p->hwid_heap.count, a->hwid_heap.count);
    collection_destroy(&again);
    collection_destroy(&col);
}

/* An index made while the packs lay under another driver-pack folder: the pack
   keeps the place where its archive lies now. */
TEST_F(IndexFile, LoadedPackKeepsItsPlace)
{
    std::wstring dir = e2e_workdir(L"indexfile_place");
    {
        filled_t a(dir);
        ASSERT_TRUE(driverpack_saveindex(a.pack));
    }
    collection_t col;
    collection_create(&col, L"E:\\stick\\drivers", dir.c_str(), L"txt", OPT_COMPRESSINDEX, 0);
    driverpack_t *p = collection_addpack(&col, L"E:\\stick\\drivers", L"DP_Test_1.7z");
    ASSERT_TRUE(driverpack_readindex(p));
    EXPECT_STREQ(driverpack_folder(p), L"E:\\stick\\drivers");
    EXPECT_STREQ(driverpack_filename(p), L"DP_Test_1.7z");
    EXPECT_GT(p->hwid_heap.count, 0);
    collection_destroy(&col);
}

}  // namespace

namespace {

TEST(Collection, FindNewest)
{
    collection_t col;
    collection_create(&col, L"drivers", L"idx", L"txt", 0, 0);
    collection_addpack(&col, L"drivers", PACK0_NAME);
    collection_addpack(&col, L"drivers", L"DP_LAN_Intel_14063.7z");
    collection_addpack(&col, L"drivers", L"dp_lan_intel_15011.7z");
    collection_addpack(&col, L"drivers", L"DP_LAN_Intel_15011.7z");
    collection_addpack(&col, L"drivers", L"DP_LAN_Intel_99999.7z")->type = PACK_INDEXONLY;
    collection_addpack(&col, L"drivers", L"DP_LAN_Intel_x.7z");
    const wchar_t *got = collection_findnewest(&col, L"DP_LAN_Intel");
    ASSERT_TRUE(got);
    EXPECT_STREQ(got, L"dp_lan_intel_15011.7z") << "the earlier of equal versions";
    EXPECT_EQ(collection_findnewest(&col, L"DP_Video"), nullptr);
    EXPECT_EQ(collection_findnewest(&col, L"DP_LAN_Intel_x"), nullptr) << "no version";
    collection_destroy(&col);
}

}  // namespace
