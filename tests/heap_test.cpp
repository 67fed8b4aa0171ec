/* heap_test.cpp: growth, owner base, records, appends, the saved form and owned
   records of heap_t. */
#include <gtest/gtest.h>

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/hash.h"
#include "core/heap.h"
#include "core/log.h"
#include "core/settings.h"
#include "e2e.h"

namespace {

std::string at(const heap_t &heap, int offset)
{
    return std::string(heap.block + offset);
}

}  // namespace

/* Growth */

TEST(HeapGrow, DoublesUntilTheAppendFits)
{
    struct Row {
        int capacity, used, n, expected;
    } rows[] = {
        {4096, 4000, 200, 8192},
        {4096, 4000, 10000, 16384},
        {4096, 4000, 96, 4096},   /* exactly full: no growth */
        {4096, 4096, 1, 8192},
        {4096, 0, 4097, 8192},
        {16, 10, 7, 32},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.capacity << " with " << r.used << " used, +" << r.n);
        char *base = NULL;
        heap_t heap;
        ASSERT_TRUE(heap_create(&heap, ID_PARSE, &base, r.capacity, 1));
        ASSERT_EQ(heap_claim(&heap, r.used), 0);
        ASSERT_TRUE(heap_grow(&heap, r.n));
        EXPECT_EQ(heap.capacity, r.expected);
        EXPECT_EQ(heap.used, r.used);
        EXPECT_EQ(base, heap.block);
        heap_destroy(&heap);
    }
}

TEST(HeapGrow, FromCapacityZeroStartsAtTheIdDefault)
{
    char *base = NULL;
    heap_t heap;
    ASSERT_TRUE(heap_create(&heap, ID_PARSE, &base, 0, 1));
    EXPECT_EQ(heap.capacity, 8 * 1024);
    heap_destroy(&heap);
    ASSERT_EQ(heap.capacity, 0);
    ASSERT_EQ(base, nullptr);

    int off = heap_putstr(&heap, "after destroy");
    ASSERT_EQ(off, 0);
    EXPECT_EQ(heap.capacity, 8 * 1024);
    EXPECT_EQ(base, heap.block);
    EXPECT_EQ(at(heap, off), "after destroy");
    heap_destroy(&heap);

    /* A first append larger than the default doubles from the default. */
    ASSERT_EQ(heap_claim(&heap, 20000), 0);
    EXPECT_EQ(heap.capacity, 32 * 1024);
    heap_destroy(&heap);
}

TEST(HeapGrow, DefaultSizesOfTheIds)
{
    struct Row {
        int id, size;
    } rows[] = {
        {ID_HASH_ITEMS, 1024},         {ID_HASH_STR, 1024},
        {ID_STATE_DEVICES, 65536},     {ID_STATE_DRIVERS, 262144},
        {ID_STATE_TEXT, 131072},       {ID_DRIVERPACK_inffile, 4096},
        {ID_DRIVERPACK_manufacturer, 4096}, {ID_DRIVERPACK_desc_list, 8192},
        {ID_DRIVERPACK_HWID_list, 8192}, {ID_DRIVERPACK_text, 32768},
        {ID_DRIVERPACK, 131072},       {ID_PARSE, 8192},
        {ID_MATCHER, 8192},            {ID_MANAGER, 8192},
    };
    for (const Row &r : rows) {
        heap_t heap;
        ASSERT_TRUE(heap_create(&heap, r.id, NULL, 0, 1));
        EXPECT_EQ(heap.capacity, r.size) << "id " << r.id;
        heap_destroy(&heap);
    }
}

TEST(HeapGrow, FailedAllocationIsLoggedAndKeepsTheOldBlock)
{
    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    char *base = NULL;
    heap_t heap;
    ASSERT_TRUE(heap_create(&heap, ID_PARSE, &base, 1024, 1));
    int off = heap_putstr(&heap, "kept");
    char *block = heap.block;

    /* No 32-bit process gets a 2 GiB block. */
    EXPECT_EQ(heap_claim(&heap, INT_MAX - 100), -1);
    std::string log = logcap_end();
    EXPECT_NE(log.find("No mem 2147483647\n"), std::string::npos) << log;
    EXPECT_EQ(heap.block, block);
    EXPECT_EQ(base, block);
    EXPECT_EQ(heap.capacity, 1024);
    EXPECT_EQ(heap.used, 5);
    EXPECT_EQ(at(heap, off), "kept");
    heap_destroy(&heap);
}

TEST(HeapGrow, AppendsReportAFailedGrowth)
{
    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    heap_t heap;
    ASSERT_TRUE(heap_create(&heap, ID_MATCHER, NULL, 1024, 0x60000000));
    /* A 1.5 GiB record: growth asks for a block of INT_MAX bytes, which no 32-bit
       process gets. */
    EXPECT_EQ(heap_additem_index(&heap), -1);
    EXPECT_EQ(heap_additem_addr(&heap), nullptr);
    EXPECT_EQ(heap.count, 0);
    EXPECT_EQ(heap.used, 0);
    std::string log = logcap_end();
    EXPECT_NE(log.find("No mem "), std::string::npos) << log;
    heap_destroy(&heap);
}

TEST(HeapGrow, IntOverflowIsRefused)
{
    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    heap_t heap;
    ASSERT_TRUE(heap_create(&heap, ID_PARSE, NULL, 1024, 1));
    ASSERT_EQ(heap_claim(&heap, 100), 0);
    EXPECT_EQ(heap_claim(&heap, INT_MAX), -1);
    EXPECT_EQ(heap_putbytes(&heap, "x", INT_MAX), -1);
    EXPECT_EQ(heap_claim(&heap, -1), -1);
    EXPECT_EQ(heap.used, 100);
    EXPECT_EQ(heap.capacity, 1024);
    std::string log = logcap_end();
    EXPECT_NE(log.find("ERROR in heap_grow(): "), std::string::npos) << log;
    heap_destroy(&heap);
}

/* Owner base and moves */

TEST(HeapOwnerBase, FollowsEveryMoveAndOffsetsStay)
{
    char *base = NULL;
    heap_t heap;
    ASSERT_TRUE(heap_create(&heap, ID_STATE_TEXT, &base, 16, 1));
    EXPECT_EQ(base, heap.block);

    std::vector<int> offsets;
    std::vector<char *> blocks{heap.block};
    for (int i = 0; i < 200; i++) {
        char s[32];
        snprintf(s, sizeof s, "text %d", i);
        offsets.push_back(heap_putstr(&heap, s));
        ASSERT_EQ(base, heap.block);
        if (blocks.back() != heap.block) blocks.push_back(heap.block);
    }
    EXPECT_GE(blocks.size(), 4u);
    for (int i = 0; i < 200; i++) EXPECT_EQ(at(heap, offsets[i]), "text " + std::to_string(i));

    char *before = heap.block;
    ASSERT_TRUE(heap_relocate(&heap));
    EXPECT_NE(heap.block, before);
    EXPECT_EQ(base, heap.block);
    EXPECT_EQ(at(heap, offsets[123]), "text 123");

    heap_destroy(&heap);
    EXPECT_EQ(base, nullptr);
}

TEST(HeapOwnerBase, TypedOwnerVariable)
{
    struct rec_t {
        int a, b;
    };
    rec_t *recs = NULL;
    heap_t heap;
    ASSERT_TRUE(heap_create(&heap, ID_STATE_DEVICES, &recs, 8, sizeof(rec_t)));
    for (int i = 0; i < 50; i++) {
        int index = heap_additem_index(&heap);
        ASSERT_EQ(index, i);
        recs[index].a = i;
        recs[index].b = -i;
    }
    EXPECT_EQ((char *)recs, heap.block);
    for (int i = 0; i < 50; i++) EXPECT_EQ(recs[i].a + recs[i].b, 0);
    heap_destroy(&heap);
}

/* Records */

TEST(HeapRecords, AddedRecordIsZeroedAndDropLastRestores)
{
    heap_t heap;
    ASSERT_TRUE(heap_create(&heap, ID_MANAGER, NULL, 64, 12));
    char *r = (char *)heap_additem_addr(&heap);
    ASSERT_NE(r, nullptr);
    memset(r, 0x5A, 12);
    int used = heap.used, count = heap.count;

    int index = heap_additem_index(&heap);
    EXPECT_EQ(index, 1);
    heap_droplast(&heap);
    EXPECT_EQ(heap.used, used);
    EXPECT_EQ(heap.count, count);
    heap_droplast(&heap);
    EXPECT_EQ(heap.used, 0);
    EXPECT_EQ(heap.count, 0);

    /* The dirty bytes of the dropped record must not come back. */
    char *again = (char *)heap_additem_addr(&heap);
    ASSERT_NE(again, nullptr);
    for (int i = 0; i < 12; i++) EXPECT_EQ(again[i], 0) << i;
    heap_destroy(&heap);
}

TEST(HeapRecords, DropLastOnAnEmptyHeapChangesNothing)
{
    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    heap_t heap;
    ASSERT_TRUE(heap_create(&heap, ID_MANAGER, NULL, 64, 8));
    heap_droplast(&heap);
    EXPECT_EQ(heap.used, 0);
    EXPECT_EQ(heap.count, 0);
    std::string log = logcap_end();
    EXPECT_NE(log.find("ERROR in heap_droplast(): "), std::string::npos) << log;
    heap_destroy(&heap);
}

TEST(HeapRecords, IndexAndAddressDesignateTheSameRecord)
{
    int *base = NULL;
    heap_t heap;
    ASSERT_TRUE(heap_create(&heap, ID_MATCHER, &base, 4, sizeof(int)));
    for (int i = 0; i < 100; i++) {
        int *p = (int *)heap_additem_addr(&heap);
        ASSERT_NE(p, nullptr);
        *p = i * 7;
        EXPECT_EQ(p, base + i);
    }
    EXPECT_EQ(heap.count, 100);
    EXPECT_EQ(heap.used, 400);
    for (int i = 0; i < 100; i++) EXPECT_EQ(base[i], i * 7);
    heap_destroy(&heap);
}

/* Appends */

TEST(HeapPut, StoresWhatEachOperationPromises)
{
    heap_t heap;
    ASSERT_TRUE(heap_create(&heap, ID_PARSE, NULL, 8, 1));
    int a = heap_putbytes(&heap, "abc", 3);
    int b = heap_putstr(&heap, "Def");
    int c = heap_putbytesz(&heap, "g\0h", 3);
    int d = heap_putlowerz(&heap, "MiXeD 9", 7);
    int e = heap_putbytesz(&heap, NULL, 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(c, 7);
    EXPECT_EQ(d, 11);
    EXPECT_EQ(e, 19);
    EXPECT_EQ(heap.used, 20);
    EXPECT_EQ(memcmp(heap.block, "abcDef\0g\0h\0mixed 9\0\0", 20), 0);
    EXPECT_EQ(heap.count, 0);
    heap_destroy(&heap);
}

TEST(HeapPut, SourceInsideTheHeapSurvivesGrowth)
{
    heap_t heap;
    ASSERT_TRUE(heap_create(&heap, ID_PARSE, NULL, 16, 1));
    int off = heap_putstr(&heap, "0123456789");
    for (int i = 0; i < 6; i++) {
        int cap = heap.capacity;
        int copy = heap_putbytesz(&heap, heap.block + off, 10);
        ASSERT_GE(copy, 0);
        EXPECT_EQ(at(heap, copy), "0123456789") << "copy " << i << " grown: " << (heap.capacity != cap);
        off = copy;
    }
    int u = heap_putbytesz_unique(&heap, heap.block + off, 4);
    EXPECT_EQ(at(heap, u), "0123");
    heap_destroy(&heap);
}

TEST(HeapUnique, SameBytesAreStoredOnce)
{
    heap_t heap;
    ASSERT_TRUE(heap_create(&heap, ID_DRIVERPACK_text, NULL, 0, 1));
    int a = heap_putbytesz_unique(&heap, "Standard system devices", 23);
    int used = heap.used;
    int b = heap_putbytesz_unique(&heap, "Standard system devices", 23);
    EXPECT_EQ(a, b);
    EXPECT_EQ(heap.used, used);

    /* Prefixes, longer strings and embedded zeros are different byte strings. */
    int p = heap_putbytesz_unique(&heap, "Standard", 8);
    int z = heap_putbytesz_unique(&heap, "Standard\0x", 10);
    int e = heap_putbytesz_unique(&heap, "", 0);
    int e2 = heap_putbytesz_unique(&heap, "", 0);
    EXPECT_NE(p, a);
    EXPECT_NE(z, p);
    EXPECT_EQ(e, e2);
    EXPECT_EQ(at(heap, p), "Standard");
    EXPECT_EQ(memcmp(heap.block + z, "Standard\0x\0", 11), 0);
    EXPECT_EQ(at(heap, a), "Standard system devices");
    heap_destroy(&heap);
}

/* Tens of thousands of strings, and strings whose key codes are equal: each is
   stored once and found again at its first offset. */
TEST(HeapUnique, ManyStringsAndEqualCodesAreEachStoredOnce)
{
    heap_t heap;
    ASSERT_TRUE(heap_create(&heap, ID_DRIVERPACK_text, NULL, 0, 1));
    /* Pairs with one key code each. */
    const char *same[][2] = {{"AAA&", "AABE"}, {"AAA3", "AABP"}, {"AAA2", "AABQ"}};
    for (auto &pair : same) ASSERT_EQ(hash_keycode(pair[0], 4), hash_keycode(pair[1], 4));
    std::vector<std::string> texts;
    for (auto &pair : same) texts.insert(texts.end(), {pair[0], pair[1]});
    for (int i = 0; i < 50000; i++) texts.push_back("PCI\\VEN_" + std::to_string(i % 977) + "&DEV_" + std::to_string(i));
    std::vector<int> first;
    for (const std::string &t : texts) first.push_back(heap_putbytesz_unique(&heap, t.data(), (int)t.size()));
    int used = heap.used;
    for (size_t i = 0; i < texts.size(); i++) {
        ASSERT_EQ(heap_putbytesz_unique(&heap, texts[i].data(), (int)texts[i].size()), first[i]) << texts[i];
        ASSERT_EQ(at(heap, first[i]), texts[i]);
    }
    EXPECT_EQ(heap.used, used);
    heap_destroy(&heap);
}

TEST(HeapUnique, AfterTruncateTheBytesAreStoredAnew)
{
    heap_t heap;
    ASSERT_TRUE(heap_create(&heap, ID_STATE_TEXT, NULL, 0, 1));
    heap_putbytes(&heap, "\0\0", 2);
    int a = heap_putbytesz_unique(&heap, "one", 3);
    heap_putstr(&heap, "filler");
    ASSERT_TRUE(heap_truncate(&heap, 2));
    EXPECT_EQ(heap.used, 2);
    int b = heap_putbytesz_unique(&heap, "two", 3);
    EXPECT_EQ(b, 2);
    int c = heap_putbytesz_unique(&heap, "one", 3);
    EXPECT_EQ(c, 6);
    EXPECT_EQ(at(heap, c), "one");
    EXPECT_EQ(a, 2);
    heap_destroy(&heap);
}

/* Truncation */

TEST(HeapTruncate, KeepsLeadingBytesAndClearsTheCount)
{
    heap_t heap;
    ASSERT_TRUE(heap_create(&heap, ID_STATE_TEXT, NULL, 0, 1));
    /* A fresh text heap truncated to 2 holds its two leading zero bytes. */
    ASSERT_TRUE(heap_truncate(&heap, 2));
    EXPECT_EQ(heap.used, 2);
    EXPECT_EQ(heap.block[0], 0);
    EXPECT_EQ(heap.block[1], 0);
    int off = heap_putstr(&heap, "device");
    EXPECT_EQ(off, 2);
    ASSERT_TRUE(heap_truncate(&heap, 2));
    EXPECT_EQ(heap.used, 2);
    EXPECT_EQ(heap_putstr(&heap, "next"), 2);
    heap_destroy(&heap);

    heap_t recs;
    ASSERT_TRUE(heap_create(&recs, ID_STATE_DRIVERS, NULL, 0, 16));
    heap_additem_index(&recs);
    heap_additem_index(&recs);
    ASSERT_TRUE(heap_truncate(&recs, 0));
    EXPECT_EQ(recs.count, 0);
    EXPECT_EQ(heap_additem_index(&recs), 0);
    heap_destroy(&recs);
}

/* Saved form */

static std::vector<char> save(const heap_t &heap)
{
    std::vector<char> out(HEAP_SAVED_HEADER + heap.used);
    char *end = heap_serialize(&heap, out.data());
    EXPECT_EQ(end, out.data() + out.size());
    return out;
}

TEST(HeapSaved, RoundTripIntoASmallerHeap)
{
    heap_t src;
    ASSERT_TRUE(heap_create(&src, ID_STATE_DEVICES, NULL, 0, 24));
    for (int i = 0; i < 1000; i++) {
        char *r = (char *)heap_additem_addr(&src);
        snprintf(r, 24, "device %d", i);
    }
    std::vector<char> img = save(src);
    ASSERT_EQ(img.size(), 8u + 24000u);
    EXPECT_EQ(memcmp(img.data(), "\xC0\x5D\0\0\xE8\x03\0\0", 8), 0);

    /* Two blocks in a row: each read stops behind its own. */
    std::vector<char> two(img);
    two.insert(two.end(), img.begin(), img.end());

    char *base = NULL;
    heap_t dst;
    ASSERT_TRUE(heap_create(&dst, ID_STATE_DEVICES, &base, 64, 24));
    const char *p = heap_deserialize(&dst, two.data(), two.data() + two.size());
    ASSERT_EQ(p, two.data() + img.size());
    EXPECT_EQ(dst.used, src.used);
    EXPECT_EQ(dst.count, src.count);
    EXPECT_EQ(dst.capacity, 32768);
    EXPECT_EQ(base, dst.block);
    EXPECT_EQ(memcmp(dst.block, src.block, src.used), 0);
    p = heap_deserialize(&dst, p, two.data() + two.size());
    EXPECT_EQ(p, two.data() + two.size());
    EXPECT_EQ(std::string(dst.block + 24 * 999), "device 999");

    /* And it goes on growing from there. */
    EXPECT_EQ(heap_additem_index(&dst), 1000);
    heap_destroy(&src);
    heap_destroy(&dst);
}

TEST(HeapSaved, EmptyHeapRoundTrip)
{
    heap_t src, dst;
    ASSERT_TRUE(heap_create(&src, ID_DRIVERPACK_HWID_list, NULL, 0, 12));
    ASSERT_TRUE(heap_create(&dst, ID_DRIVERPACK_HWID_list, NULL, 0, 12));
    heap_additem_index(&dst);
    std::vector<char> img = save(src);
    EXPECT_EQ(heap_deserialize(&dst, img.data(), img.data() + img.size()), img.data() + 8);
    EXPECT_EQ(dst.used, 0);
    EXPECT_EQ(dst.count, 0);
    heap_destroy(&src);
    heap_destroy(&dst);
}

TEST(HeapSaved, LoadEmptiesTheDedupTable)
{
    heap_t src;
    ASSERT_TRUE(heap_create(&src, ID_DRIVERPACK_text, NULL, 0, 1));
    heap_putstr(&src, "loaded text");
    std::vector<char> img = save(src);

    heap_t dst;
    ASSERT_TRUE(heap_create(&dst, ID_DRIVERPACK_text, NULL, 0, 1));
    heap_putstr(&dst, "xx");
    int stale = heap_putbytesz_unique(&dst, "abc", 3);
    ASSERT_EQ(stale, 3);
    ASSERT_NE(heap_deserialize(&dst, img.data(), img.data() + img.size()), nullptr);
    /* The old offset 3 now holds loaded text, not "abc". */
    int off = heap_putbytesz_unique(&dst, "abc", 3);
    EXPECT_EQ(at(dst, off), "abc");
    EXPECT_EQ(at(dst, 0), "loaded text");
    heap_destroy(&src);
    heap_destroy(&dst);
}

/* Saved blocks from files are outside input: each row is one fault. */
struct HeapFault {
    const char *name;
    int itemsize;
    int32_t used, count;
    int present;  /* content bytes behind the header */
    int cut;      /* bytes removed from the end of the input */
    const char *logged;
};

void PrintTo(const HeapFault &f, std::ostream *os)
{
    *os << f.name;
}

const HeapFault heap_faults[] = {
    {"TruncatedHeader", 1, 0, 0, 0, 1, "7 bytes, shorter than the header"},
    {"EmptyInput", 1, 0, 0, 0, 8, "0 bytes, shorter than the header"},
    {"TruncatedHeapBlock", 1, 100, 0, 60, 0, "100 used bytes, 60 present"},
    {"UsedOneBytePastTheEnd", 1, 61, 0, 60, 0, "61 used bytes, 60 present"},
    {"NegativeUsedBytes", 1, -8, 0, 16, 0, "-8 used bytes, 16 present"},
    {"OversizedUsedBytes", 1, INT_MAX, 0, 16, 0, "2147483647 used bytes"},
    {"NegativeCount", 8, 16, -1, 16, 0, "-1 items do not fit 16 bytes of 8-byte items"},
    {"CountBeyondTheRecords", 8, 16, 3, 16, 0, "3 items do not fit"},
    {"CountShortOfTheRecords", 8, 24, 2, 24, 0, "2 items do not fit"},
    {"CountOverflowingTheRecordBytes", 8, 16, 0x20000002, 16, 0, "536870914 items do not fit"},
    {"ByteHeapCountAboveUsed", 1, 4, 5, 4, 0, "5 items do not fit 4 bytes"},
};

class HeapDeserializeFault : public testing::TestWithParam<HeapFault> {};

TEST_P(HeapDeserializeFault, IsRefusedAndLeavesTheHeapEmptyAndUsable)
{
    const HeapFault &r = GetParam();
    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    std::vector<char> img(HEAP_SAVED_HEADER + r.present, 'x');
    memcpy(&img[0], &r.used, 4);
    memcpy(&img[4], &r.count, 4);
    img.resize(img.size() - r.cut);

    char *base = NULL;
    heap_t heap;
    ASSERT_TRUE(heap_create(&heap, ID_STATE_DRIVERS, &base, 32, r.itemsize));
    heap_putbytes(&heap, "previous", 8);
    EXPECT_EQ(heap_deserialize(&heap, img.data(), img.data() + img.size()), nullptr);
    std::string log = logcap_end();
    EXPECT_NE(log.find(std::string("ERROR in heap_deserialize(): ") + r.logged), std::string::npos) << log;
    EXPECT_EQ(heap.used, 0);
    EXPECT_EQ(heap.count, 0);
    EXPECT_EQ(base, heap.block);
    EXPECT_EQ(heap_additem_index(&heap), 0);
    EXPECT_EQ(heap.used, r.itemsize);
    heap_destroy(&heap);
}

INSTANTIATE_TEST_SUITE_P(Blocks, HeapDeserializeFault, testing::ValuesIn(heap_faults),
                         [](const testing::TestParamInfo<HeapFault> &info) { return std::string(info.param.name); });

TEST(HeapDeserialize, RefusesNoInput)
{
    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    heap_t heap;
    ASSERT_TRUE(heap_create(&heap, ID_STATE_TEXT, NULL, 0, 1));
    char buf[16] = {};
    EXPECT_EQ(heap_deserialize(&heap, NULL, NULL), nullptr);
    EXPECT_EQ(heap_deserialize(&heap, buf + 8, buf), nullptr);
    std::string log = logcap_end();
    EXPECT_NE(log.find("ERROR in heap_deserialize(): "), std::string::npos) << log;
    heap_destroy(&heap);
}

/* Owned records */

namespace {

/* A record that owns a heap whose owner base is one of its own fields, as the
   collection's driver packs do. */
struct pack_rec_t {
    int serial;
    char *text;       /* owner base of text_heap */
    heap_t text_heap;
};

int records_freed;

void pack_rec_free(void *record)
{
    heap_destroy(&((pack_rec_t *)record)->text_heap);
    records_freed++;
}

}  // namespace

TEST(HeapOwned, InnerHeapsKeepTheirBaseWhileTheOuterHeapMoves)
{
    void **packs = NULL;
    heap_t outer;
    ASSERT_TRUE(heap_create(&outer, ID_DRIVERPACK, &packs, 4 * sizeof(void *), sizeof(void *)));

    const int n = 300;
    std::vector<pack_rec_t *> made;
    int moves = 0;
    char *last = outer.block;
    for (int i = 0; i < n; i++) {
        pack_rec_t *r = (pack_rec_t *)heap_addowned(&outer, sizeof(pack_rec_t));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->serial, 0);
        EXPECT_EQ(r->text_heap.block, nullptr);
        r->serial = i;
        ASSERT_TRUE(heap_create(&r->text_heap, ID_DRIVERPACK_text, &r->text, 16, 1));
        heap_putstr(&r->text_heap, ("pack " + std::to_string(i)).c_str());
        made.push_back(r);
        if (outer.block != last) moves++;
        last = outer.block;
    }
    EXPECT_GE(moves, 3);
    EXPECT_EQ((char *)packs, outer.block);
    EXPECT_EQ(outer.count, n);

    /* Every inner heap grows after the outer moves are over. */
    std::vector<std::vector<int>> offsets(n);
    for (int i = 0; i < n; i++) {
        pack_rec_t *r = (pack_rec_t *)heap_ownedat(&outer, i);
        ASSERT_EQ(r, made[i]);
        for (int j = 0; j < 40; j++)
            offsets[i].push_back(heap_putstr(&r->text_heap, ("item " + std::to_string(i * 100 + j)).c_str()));
    }
    for (int i = 0; i < n; i++) {
        pack_rec_t *r = (pack_rec_t *)heap_ownedat(&outer, i);
        ASSERT_EQ(r->text, r->text_heap.block) << "record " << i;
        EXPECT_EQ(r->serial, i);
        EXPECT_EQ(std::string(r->text), "pack " + std::to_string(i));
        for (int j = 0; j < 40; j++)
            EXPECT_EQ(std::string(r->text + offsets[i][j]), "item " + std::to_string(i * 100 + j));
    }

    records_freed = 0;
    heap_freeowned(&outer, pack_rec_free);
    EXPECT_EQ(records_freed, n);
    EXPECT_EQ(outer.count, 0);
    EXPECT_EQ(outer.used, 0);
    EXPECT_EQ(heap_ownedat(&outer, 0), nullptr);
    heap_destroy(&outer);
}

TEST(HeapOwned, RefusesAHeapOfOtherItemSize)
{
    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    heap_t heap;
    ASSERT_TRUE(heap_create(&heap, ID_DRIVERPACK, NULL, 0, 16));
    EXPECT_EQ(heap_addowned(&heap, 64), nullptr);
    EXPECT_EQ(heap.count, 0);
    std::string log = logcap_end();
    EXPECT_NE(log.find("ERROR in heap_addowned(): "), std::string::npos) << log;
    heap_destroy(&heap);
}

TEST(HeapOwned, IndexOutOfRangeGivesNull)
{
    heap_t heap;
    ASSERT_TRUE(heap_create(&heap, ID_DRIVERPACK, NULL, 0, sizeof(void *)));
    void *r = heap_addowned(&heap, 8);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(heap_ownedat(&heap, 0), r);
    EXPECT_EQ(heap_ownedat(&heap, 1), nullptr);
    EXPECT_EQ(heap_ownedat(&heap, -1), nullptr);
    heap_freeowned(&heap, NULL);
    heap_destroy(&heap);
}
