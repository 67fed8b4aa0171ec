/* collectionload_hostile_test.cpp: the 7z reader of the collection load over hostile
   packs (7zz packs with crafted header bytes, tests/hostile7z.h), all in one driver
   folder beside a sound pack: each ends as its row says, with its log line, and the
   load goes on to the others. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "archive7z.h"
#include "core/log.h"
#include "core/settings.h"
#include "e2e.h"
#include "hostile7z.h"
#include "index/blockstream.h"
#include "index/collectionload.h"
#include "index/driverpack.h"

namespace {

driverpack_t *find(collection_t *col, const std::wstring &name)
{
    for (int i = 0; i < collection_packcount(col); i++)
        if (name == driverpack_filename(collection_pack(col, i))) return collection_pack(col, i);
    return NULL;
}

TEST(CollectionLoadHostile, EveryPackEndsCleanly)
{
    settings_reset();
    verbose |= LOG_VERBOSE_LOG_ERR | LOG_VERBOSE_LOG_CON;
    std::wstring dir = e2e_workdir(L"load_hostile");
    std::wstring drivers = dir + L"\\drivers", idx = dir + L"\\idx";
    CreateDirectoryW(drivers.c_str(), NULL);
    CreateDirectoryW(idx.c_str(), NULL);
    hostile_base_t base;
    ASSERT_TRUE(hostile_base(dir, &base));

    std::wstring deep;
    for (int i = 0; i < 3000; i++) deep += L"d/";
    /* Stream counts whose 32-bit sum wraps to 1. */
    std::vector<uint64_t> wrap(HOSTILE_MANY - 1, 0x3FFFFFF);
    wrap.push_back(HOSTILE_MANY);
    uint64_t block = 0;   /* the solid pack's one block */
    for (const auto &f : HOSTILE_FILES) block += strlen(f[1]);
    struct {
        const wchar_t *name;
        std::string bytes;
        bool failed;      /* the pack ends as failed (not saved, indexed again) */
        int infs;         /* INF files read */
        const char *log;  /* a part of its log line, or NULL */
    } rows[] = {
        {L"good.7z", base.solid, false, 2, NULL},
        /* Valid: each folder is one file. */
        {L"nosub.7z", hostile_nosubstreams(base.copy), false, 2, NULL},
        /* One stream for a folder of three files. */
        {L"solid_nosub.7z", hostile_nosubstreams(base.solid), true, 0, "solid_nosub.7z' is not a readable 7z archive"},
        {L"nonames.7z", hostile_nonames(base.copy), true, 0, "nonames.7z' is not a readable 7z archive"},
        {L"counts.7z", hostile_streamcounts(base.copy, {{0x7FFFFFFF, 0x7FFFFFFF, 3}}), true, 0,
         "counts.7z' is not a readable 7z archive"},
        {L"twice.7z", hostile_streamcounts(base.copy, {{1, 1, 1}, {1, 1, 1}}), false, 2, NULL},
        /* Files with data, and no streams at all (found by fuzzing). */
        {L"nostreams.7z", hostile_nostreams(base.copy), true, 0, "nostreams.7z' is not a readable 7z archive"},
        {L"external.7z", hostile_external(base.encoded), true, 0, "external.7z' is not a readable 7z archive"},
        /* The folder of c.inf has a coder that does not exist. */
        {L"coder.7z", hostile_coder(base.copy, (size_t)hostile_folder(base.copy, L"c.inf")), true, 1,
         "coder.7z' cannot be read (unsupported method"},
        {L"long.7z", hostile_renamed(base.copy, L"c.inf", std::wstring(32800, L'n') + L".inf"), false, 1,
         "ERROR in driverpack_read7z(): "},
        {L"deep.7z", hostile_renamed(base.copy, L"c.inf", deep + L"c.inf"), false, 1, "path too long in"},
        {L"wrap.7z", hostile_streamcounts(base.many, {wrap}), true, 0, "wrap.7z' is not a readable 7z archive"},
        /* Folders that use more packed streams than the header lists. */
        {L"enc_nopacks.7z", hostile_packstreams(base.encoded, 0), true, 0,
         "enc_nopacks.7z' is not a readable 7z archive"},
        {L"enc_nopackinfo.7z", hostile_nopackinfo(base.encoded), true, 0,
         "enc_nopackinfo.7z' is not a readable 7z archive"},
        {L"fewpacks.7z", hostile_packstreams(base.copy, 1), true, 0, "fewpacks.7z' is not a readable 7z archive"},
        /* A second empty-stream list marks every entry: all are folders. */
        {L"emptyfiles.7z", hostile_emptyfiles(base.copy), false, 0, NULL},
        /* The folder list again after SubStreamsInfo, with more folders. */
        {L"latefolders.7z", hostile_latefolders(base.copy), true, 0, "latefolders.7z' is not a readable 7z archive"},
        /* Its first file runs past the end of the block. */
        {L"sizes.7z", hostile_sizes(base.solid, {block + 16, 0}), true, 0, "sizes.7z' does not decode"},
    };
    for (const auto &row : rows) {
        ASSERT_FALSE(row.bytes.empty()) << narrow(row.name) << ": the 7zz pack is not as expected";
        ASSERT_TRUE(file_write(drivers + L"\\" + row.name, row.bytes));
    }
    collection_t col;
    collection_create(&col, drivers.c_str(), idx.c_str(), idx.c_str(), optflags, 0);
    logcap_begin();
    driverpack_genindex(&col);
    std::string log = logcap_end();
    for (const auto &row : rows) {
        driverpack_t *pack = find(&col, row.name);
        ASSERT_TRUE(pack) << narrow(row.name);
        EXPECT_EQ(pack->failed != 0, row.failed) << narrow(row.name) << "\n" << log;
        EXPECT_EQ(pack->inffile_heap.count, row.infs) << narrow(row.name) << "\n" << log;
        if (row.log) {
            EXPECT_NE(log.find(row.log), std::string::npos) << narrow(row.name) << "\n" << log;
        }
    }
    int cursor = 0;
    EXPECT_GE(driverpack_findhwid(find(&col, L"nosub.7z"), "PCI\\VEN_1234&DEV_0C01", &cursor), 0);
    collection_destroy(&col);
    settings_reset();
}

/* A header whose streams are not followed by a file list: the reader still gives
   its folders whole (every block opens and reads), or refuses the pack when the
   folders need more packed streams than it lists. */
TEST(CollectionLoadHostile, HeaderWithoutFilesKeepsItsFoldersWhole)
{
    std::wstring dir = e2e_workdir(L"load_hostile_nofiles");
    hostile_base_t base;
    ASSERT_TRUE(hostile_base(dir, &base));
    struct {
        const wchar_t *name;
        std::string bytes;
        bool opens;
    } rows[] = {
        {L"nofiles.7z", hostile_nofiles(base.copy), true},
        {L"nofiles_solid.7z", hostile_nofiles(base.solid), true},
        {L"nofiles_fewpacks.7z", hostile_nofiles(hostile_packstreams(base.copy, 1)), false},
    };
    for (const auto &row : rows) {
        ASSERT_FALSE(row.bytes.empty()) << narrow(row.name) << ": the 7zz pack is not as expected";
        std::wstring path = dir + L"\\" + row.name;
        ASSERT_TRUE(file_write(path, row.bytes));
        archive7z_t a(path);
        EXPECT_EQ(a.res == SZ_OK, row.opens) << narrow(row.name) << ": " << a.res;
        if (a.res != SZ_OK) continue;
        EXPECT_EQ(a.db.db.NumFiles, 0u) << narrow(row.name);
        EXPECT_GT(a.db.db.NumFolders, 0u) << narrow(row.name);
        for (UInt32 f = 0; f < a.db.db.NumFolders; f++) {
            blockstream_t bs;
            ASSERT_EQ(blockstream_open(&bs, &a.db, f, &a.look.s), BLOCKSTREAM_OK) << narrow(row.name) << ": " << bs.why;
            std::string all((size_t)bs.size, '\0');
            EXPECT_EQ(blockstream_read(&bs, &all[0], all.size()), BLOCKSTREAM_OK) << narrow(row.name) << ": " << bs.why;
            blockstream_close(&bs);
        }
    }
}

/* An empty-file list followed by a second empty-stream list that marks every entry:
   the list no longer fits and is dropped, so every entry is a folder (as the
   archiver reads it), its marks never read past the list. */
TEST(CollectionLoadHostile, OutgrownEmptyFileListIsDropped)
{
    std::wstring dir = e2e_workdir(L"load_hostile_emptyfiles");
    hostile_base_t base;
    ASSERT_TRUE(hostile_base(dir, &base));
    std::string bytes = hostile_emptyfiles(base.copy);
    ASSERT_FALSE(bytes.empty()) << "the 7zz pack is not as expected";
    ASSERT_TRUE(file_write(dir + L"\\emptyfiles.7z", bytes));
    archive7z_t a(dir + L"\\emptyfiles.7z");
    ASSERT_EQ(a.res, SZ_OK);
    ASSERT_GT(a.db.db.NumFiles, 1u);
    for (UInt32 i = 0; i < a.db.db.NumFiles; i++) {
        EXPECT_FALSE(a.db.db.Files[i].HasStream) << i;
        EXPECT_TRUE(a.db.db.Files[i].IsDir) << i;
    }
}

/* Stream sizes in the header that do not fit their block: the first runs past the
   block's end, the last (the rest of the block) is then below zero, which cut to 32
   bits wrapped the check of the file against its block. Extraction refuses each. */
TEST(CollectionLoadHostile, FileSizesBeyondTheirBlockAreRefused)
{
    std::wstring dir = e2e_workdir(L"load_hostile_sizes");
    hostile_base_t base;
    ASSERT_TRUE(hostile_base(dir, &base));
    uint64_t block = 0;
    for (const auto &f : HOSTILE_FILES) block += strlen(f[1]);
    std::string bytes = hostile_sizes(base.solid, {block + 16, 0});
    ASSERT_FALSE(bytes.empty()) << "the 7zz pack is not as expected";
    ASSERT_TRUE(file_write(dir + L"\\sizes.7z", bytes));
    archive7z_t a(dir + L"\\sizes.7z");
    ASSERT_EQ(a.res, SZ_OK);
    ASSERT_EQ(a.db.db.NumFolders, 1u);
    UInt32 index = (UInt32)-1;
    Byte *out = NULL;
    size_t out_size = 0;
    int streams = 0;
    for (UInt32 i = 0; i < a.db.db.NumFiles; i++) {
        if (!a.db.db.Files[i].HasStream) continue;
        streams++;
        size_t offset = 0, size = 0;
        EXPECT_NE(SzArEx_Extract(&a.db, &a.look.s, i, &index, &out, &out_size, &offset, &size, &a.main_alloc,
                                 &a.temp_alloc),
                  SZ_OK)
            << i;
    }
    EXPECT_EQ(streams, 3);
    IAlloc_Free(&a.main_alloc, out);
}

}  // namespace
