/* collectionload_hostile_test.cpp: the 7z reader of the collection load over hostile
   packs (7zz packs with crafted header bytes, tests/hostile7z.h), all in one driver
   folder beside a sound pack: each ends as its row says, with its log line, and the
   load goes on to the others. */
#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "core/settings.h"
#include "e2e.h"
#include "hostile7z.h"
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

}  // namespace
