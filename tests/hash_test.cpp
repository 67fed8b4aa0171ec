/* hash_test.cpp: key codes, modes, further values, case-insensitive and inline keys,
   emptying, the saved form and damaged chains of hashtable_t. */
#include <gtest/gtest.h>

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/hash.h"
#include "core/heap.h"
#include "core/log.h"
#include "core/settings.h"
#include "e2e.h"

namespace {

int add(hashtable_t *t, const char *key, int value, int mode = HASH_MODE_ADDALWAYS)
{
    return hash_add(t, key, (int)strlen(key), value, mode);
}

/* All values of a key: the first lookup, then the next-value operation. */
std::vector<int> values_of(const hashtable_t *t, const void *key, int keylen)
{
    std::vector<int> out;
    hashcursor_t cur;
    for (int found = hash_find(t, key, keylen, &cur); found && out.size() < 1000; found = hash_findnext(t, &cur))
        out.push_back(cur.value);
    return out;
}

std::vector<int> values_of(const hashtable_t *t, const char *key)
{
    return values_of(t, key, (int)strlen(key));
}

std::vector<int> codes_values(const hashtable_t *t, uint32_t code)
{
    return values_of(t, &code, 4);
}

typedef std::vector<int> ints;

/* A value for an owning table: a malloc'd copy of the text, as a 32-bit value. */
int owned(const char *text)
{
    size_t n = strlen(text) + 1;
    char *p = (char *)malloc(n);
    memcpy(p, text, n);
    return (int)(intptr_t)p;
}

}  // namespace

/* Key codes */

TEST(HashKeycode, MatchesIndependentlyComputedCodes)
{
    struct Row {
        const char *key;
        int len;
        uint32_t code;
    } rows[] = {
        {"", 0, 0x1505},
        {"\x80", 1, 0xFFFD4A25},  /* sign-extended: not 0x0002B525 */
        {"A", 1, 0x0002B5E4},
        {"PCI\\VEN_8086&DEV_1234", 21, 0xDCA7B7ED},
    };
    for (const Row &r : rows) EXPECT_EQ(hash_keycode(r.key, r.len), r.code) << '"' << r.key << '"';
}

/* Creation */

TEST(HashCreate, BucketsAreTheFirstEntriesAndTheKeyStoreHasItsReservedByte)
{
    hashtable_t t;
    ASSERT_TRUE(hash_create(&t, ID_CAT_LIST, 16, HASH_FLAG_NOCASE));
    EXPECT_EQ(t.bucket_count, 16);
    EXPECT_EQ(t.items_heap.count, 16);
    EXPECT_EQ(t.items_heap.used, 256);
    EXPECT_EQ(t.items_heap.capacity, 512);
    EXPECT_EQ(t.items_heap.itemsize, 16);
    EXPECT_EQ((char *)t.items, t.items_heap.block);
    EXPECT_EQ(t.strs_heap.used, 1);
    EXPECT_EQ(t.strs_heap.capacity, 4096);
    EXPECT_EQ(t.strs, t.strs_heap.block);
    for (int i = 0; i < 16; i++) EXPECT_EQ(t.items[i].next, 0);
    hash_destroy(&t);
}

TEST(HashCreate, ZeroBucketsMakesOne)
{
    hashtable_t t;
    ASSERT_TRUE(hash_create(&t, ID_INF_LIST, 0, 0));
    EXPECT_EQ(t.bucket_count, 1);
    EXPECT_EQ(t.items_heap.capacity, 1024);
    int found = 1;
    EXPECT_EQ(hash_lookup(&t, "x", 1, &found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_TRUE(add(&t, "x", 5));
    EXPECT_TRUE(add(&t, "y", 6));
    EXPECT_EQ(hash_lookup_str(&t, "x"), 5);
    EXPECT_EQ(hash_lookup_str(&t, "y"), 6);
    hash_destroy(&t);
}

TEST(HashCreate, TableNeverCreatedFindsNothingAndRefusesAdds)
{
    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    hashtable_t t;
    memset(&t, 0, sizeof t);
    int found = 1;
    EXPECT_EQ(hash_lookup(&t, "x", 1, &found), 0);
    EXPECT_EQ(found, 0);
    hashcursor_t cur;
    EXPECT_FALSE(hash_find(&t, "x", 1, &cur));
    EXPECT_FALSE(hash_findnext(&t, &cur));
    EXPECT_FALSE(add(&t, "x", 1));
    std::string log = logcap_end();
    EXPECT_NE(log.find("ERROR in hash_add(): the table has no buckets\n"), std::string::npos) << log;
    hash_empty(&t, 1);
    hash_destroy(&t);
}

/* Modes and further values, in tables whose keys share chains or not. */

struct HashConfig {
    const char *name;
    int buckets, flags;
};

void PrintTo(const HashConfig &c, std::ostream *os)
{
    *os << c.name;
}

class HashModes : public testing::TestWithParam<HashConfig> {
protected:
    void SetUp() override { ASSERT_TRUE(hash_create(&t, ID_SECTIONS, GetParam().buckets, GetParam().flags)); }
    void TearDown() override { hash_destroy(&t); }
    hashtable_t t;
};

TEST_P(HashModes, AddAlwaysKeepsEveryValueInOrder)
{
    add(&t, "k1", 1);
    add(&t, "k2", 9);
    add(&t, "k1", 2);
    add(&t, "k3", 8);
    add(&t, "k1", 3);
    EXPECT_EQ(values_of(&t, "k1"), (ints{1, 2, 3}));
    EXPECT_EQ(values_of(&t, "k2"), (ints{9}));
    EXPECT_EQ(values_of(&t, "k3"), (ints{8}));
    /* Exhausted: none, and none again. */
    hashcursor_t cur;
    ASSERT_TRUE(hash_find(&t, "k2", 2, &cur));
    EXPECT_FALSE(hash_findnext(&t, &cur));
    EXPECT_FALSE(hash_findnext(&t, &cur));
}

TEST_P(HashModes, AddNewLeavesAPresentKeyAlone)
{
    add(&t, "k1", 1, HASH_MODE_ADDNEW);
    int entries = t.items_heap.count, keys = t.strs_heap.used;
    add(&t, "k1", 2, HASH_MODE_ADDNEW);
    EXPECT_EQ(values_of(&t, "k1"), (ints{1}));
    EXPECT_EQ(t.items_heap.count, entries);
    EXPECT_EQ(t.strs_heap.used, keys);
}

TEST_P(HashModes, ReplaceChangesOnlyTheFirstEntry)
{
    add(&t, "k1", 1);
    add(&t, "k1", 2);
    add(&t, "k1", 5, HASH_MODE_REPLACE);
    EXPECT_EQ(values_of(&t, "k1"), (ints{5, 2}));
    add(&t, "k3", 7, HASH_MODE_REPLACE);
    EXPECT_EQ(values_of(&t, "k3"), (ints{7}));
}

TEST_P(HashModes, InvalidModeIsLoggedAndAddsAlways)
{
    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    add(&t, "k1", 1, 7);
    add(&t, "k1", 2, -1);
    std::string log = logcap_end();
    EXPECT_EQ(log, "hash_add(): invalid mode\nhash_add(): invalid mode\n");
    EXPECT_EQ(values_of(&t, "k1"), (ints{1, 2}));
}

TEST_P(HashModes, MissFindsNothingAndLeavesOtherCursorsAlone)
{
    add(&t, "k1", 1);
    add(&t, "k1", 2);
    hashcursor_t cur, miss;
    ASSERT_TRUE(hash_find(&t, "k1", 2, &cur));
    EXPECT_EQ(cur.value, 1);
    EXPECT_FALSE(hash_find(&t, "zz", 2, &miss));
    EXPECT_FALSE(hash_findnext(&t, &miss));
    int found = 1;
    EXPECT_EQ(hash_lookup(&t, "k", 1, &found), 0);
    EXPECT_EQ(found, 0);
    ASSERT_TRUE(hash_findnext(&t, &cur));
    EXPECT_EQ(cur.value, 2);
}

TEST_P(HashModes, EmptyKeyIsAKeyLikeAnyOther)
{
    hash_add(&t, "", 0, 4, HASH_MODE_ADDALWAYS);
    hash_add(&t, NULL, 0, 5, HASH_MODE_ADDALWAYS);
    EXPECT_EQ(values_of(&t, ""), (ints{4, 5}));
}

TEST_P(HashModes, CursorKeepsTheCallersKeyBytes)
{
    add(&t, "k1", 1);
    add(&t, "k1", 2);
    add(&t, "k2", 3);
    add(&t, "k1", 4);
    char key[3] = "k1";
    hashcursor_t cur;
    ASSERT_TRUE(hash_find(&t, key, 2, &cur));
    EXPECT_EQ(cur.key, key);
    /* Further values compare the bytes that are there now. */
    const char other[3] = "k1";
    cur.key = other;
    ASSERT_TRUE(hash_findnext(&t, &cur));
    EXPECT_EQ(cur.value, 2);
    ASSERT_TRUE(hash_findnext(&t, &cur));
    EXPECT_EQ(cur.value, 4);
    EXPECT_FALSE(hash_findnext(&t, &cur));
}

INSTANTIATE_TEST_SUITE_P(Tables, HashModes,
                         testing::Values(HashConfig{"OneBucket", 1, 0}, HashConfig{"Buckets7", 7, 0},
                                         HashConfig{"InlineOneBucket", 1, HASH_FLAG_INLINEKEYS},
                                         HashConfig{"Inline64", 64, HASH_FLAG_INLINEKEYS},
                                         HashConfig{"NocaseOneBucket", 1, HASH_FLAG_NOCASE},
                                         HashConfig{"NocaseInline", 3, HASH_FLAG_NOCASE | HASH_FLAG_INLINEKEYS}),
                         [](const testing::TestParamInfo<HashConfig> &info) { return std::string(info.param.name); });

/* Case-insensitive tables */

TEST(HashNocase, MixedCaseKeyIsFoundInCapitalsAndStoredLowerCase)
{
    hashtable_t t;
    ASSERT_TRUE(hash_create(&t, ID_CAT_LIST, 4096, HASH_FLAG_NOCASE));
    add(&t, "NTx86.6.1", 42);
    EXPECT_EQ(hash_lookup_str(&t, "NTX86.6.1"), 42);
    EXPECT_EQ(hash_lookup_str(&t, "ntx86.6.1"), 42);
    int bucket = (int)(hash_keycode("ntx86.6.1", 9) % 4096u);
    const char *stored = hash_keyptr(&t, &t.items[bucket]);
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored, "ntx86.6.1");
    hash_destroy(&t);
}

TEST(HashNocase, FurtherValuesOfAKeyLookedUpInCapitals)
{
    hashtable_t t;
    ASSERT_TRUE(hash_create(&t, ID_SECTIONS, 1, HASH_FLAG_NOCASE));
    add(&t, "Models", 1);
    add(&t, "other", 5);
    add(&t, "MODELS", 2);
    EXPECT_EQ(values_of(&t, "mOdElS"), (ints{1, 2}));
    hash_destroy(&t);
}

TEST(HashNocase, KeyLongerThanTheBufferIsRefused)
{
    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    hashtable_t t;
    ASSERT_TRUE(hash_create(&t, ID_STRINGS, 16, HASH_FLAG_NOCASE));
    std::string fits(HASH_KEYBUF, 'A'), longer(HASH_KEYBUF + 1, 'A');
    EXPECT_TRUE(hash_add(&t, fits.data(), (int)fits.size(), 1, HASH_MODE_ADDNEW));
    EXPECT_FALSE(hash_add(&t, longer.data(), (int)longer.size(), 2, HASH_MODE_ADDNEW));
    std::string log = logcap_end();
    EXPECT_NE(log.find("ERROR in hash_add(): key of 4097 bytes, longer than 4096\n"), std::string::npos) << log;
    int found = 0;
    EXPECT_EQ(hash_lookup(&t, fits.data(), (int)fits.size(), &found), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(hash_lookup(&t, longer.data(), (int)longer.size(), &found), 0);
    EXPECT_EQ(found, 0);
    hash_destroy(&t);
}

TEST(HashOwned, ValuesBelongToTheTable)
{
    hashtable_t t;
    ASSERT_TRUE(hash_create(&t, ID_STRINGS, 1024, HASH_FLAG_OWNVALUES | HASH_FLAG_NOCASE));
    add(&t, "Mfg", owned("first"));
    add(&t, "mfg", owned("ignored"), HASH_MODE_ADDNEW);
    add(&t, "MFG", owned("second"), HASH_MODE_REPLACE);
    add(&t, "disk", owned("disk 1"));
    EXPECT_STREQ((const char *)(intptr_t)hash_lookup_str(&t, "mfg"), "second");
    hash_empty(&t, 1);
    EXPECT_EQ(hash_lookup_str(&t, "mfg"), 0);
    add(&t, "disk", owned("disk 2"));
    EXPECT_STREQ((const char *)(intptr_t)hash_lookup_str(&t, "disk"), "disk 2");
    /* Emptied without zeroing, as right before a destroy: nothing is freed twice. */
    hash_empty(&t, 0);
    hash_destroy(&t);
}

/* Inline keys */

TEST(HashInline, ShortKeysAreNotReadPastTheirLength)
{
    /* The key's last byte ends a readable page; the next page is not accessible. */
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    char *pages = (char *)VirtualAlloc(NULL, 2 * si.dwPageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(pages, nullptr);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(pages + si.dwPageSize, si.dwPageSize, PAGE_NOACCESS, &old));
    char *key1 = pages + si.dwPageSize - 1;
    char *key3 = pages + si.dwPageSize - 3;
    memcpy(key3, "abc", 3);

    hashtable_t t;
    ASSERT_TRUE(hash_create(&t, ID_INDEXES, 1, HASH_FLAG_INLINEKEYS));
    EXPECT_TRUE(hash_add(&t, key1, 1, 10, HASH_MODE_ADDALWAYS));
    EXPECT_TRUE(hash_add(&t, key3, 3, 30, HASH_MODE_ADDALWAYS));
    EXPECT_EQ(t.items[0].key, 'c');
    EXPECT_EQ(t.items[1].key, 'a' | 'b' << 8 | 'c' << 16);
    EXPECT_EQ(hash_lookup(&t, "c", 1, NULL), 10);
    EXPECT_EQ(hash_lookup(&t, key3, 3, NULL), 30);
    EXPECT_EQ(hash_lookup(&t, "abc\0", 4, NULL), 0);
    hash_destroy(&t);
    VirtualFree(pages, 0, MEM_RELEASE);
}

TEST(HashInline, KeyAboveFourBytesIsRefused)
{
    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    hashtable_t t;
    ASSERT_TRUE(hash_create(&t, ID_INDEXES, 8, HASH_FLAG_INLINEKEYS));
    EXPECT_FALSE(add(&t, "five!", 1));
    std::string log = logcap_end();
    EXPECT_NE(log.find("ERROR in hash_add(): key of 5 bytes does not fit an inline entry\n"), std::string::npos) << log;
    EXPECT_EQ(hash_lookup_str(&t, "five!"), 0);
    hash_destroy(&t);
}

TEST(HashInline, KeyFromTheTableItselfSurvivesItsGrowth)
{
    hashtable_t t;
    ASSERT_TRUE(hash_create(&t, ID_INDEXES, 1, HASH_FLAG_INLINEKEYS));
    uint32_t code = 0x12345678;
    hash_add(&t, &code, 4, 1, HASH_MODE_ADDALWAYS);
    /* Each add of an entry's own key bytes may move the entries it reads from. */
    for (int i = 2; i <= 200; i++) {
        const char *own = hash_keyptr(&t, &t.items[0]);
        ASSERT_TRUE(hash_add(&t, own, 4, i, HASH_MODE_ADDALWAYS));
    }
    std::vector<int> v = codes_values(&t, code);
    ASSERT_EQ(v.size(), 200u);
    EXPECT_EQ(v[199], 200);
    hash_destroy(&t);
}

/* Emptying */

TEST(HashEmpty, ZeroedBucketsReturnTheTableToItsCreatedState)
{
    hashtable_t t;
    ASSERT_TRUE(hash_create(&t, ID_INF_LIST, 4, 0));
    for (int i = 0; i < 50; i++) add(&t, ("inf" + std::to_string(i)).c_str(), i);
    hash_lookup_str(&t, "inf3");
    hash_empty(&t, 1);
    EXPECT_EQ(t.items_heap.used, 64);
    EXPECT_EQ(t.items_heap.count, 4);
    EXPECT_EQ(t.strs_heap.used, 1);
    EXPECT_EQ(t.stat_lookups, 0);
    EXPECT_EQ(t.stat_usedbuckets, 0);
    EXPECT_EQ(hash_lookup_str(&t, "inf3"), 0);
    add(&t, "inf3", 33);
    add(&t, "inf3", 34);
    EXPECT_EQ(values_of(&t, "inf3"), (ints{33, 34}));
    hash_destroy(&t);
}

/* Emptying a large table that holds a few keys touches only their buckets; with
   many keys, or after a growth, it clears them all. Either way the table is as
   created and takes new keys, and owned values are freed once (a second free would
   end the test). */
TEST(HashEmpty, FewOrManyKeysLeaveTheTableAsCreated)
{
    struct Row {
        int buckets, keys, values;
    } rows[] = {
        {1024, 3, 1},    /* a few keys */
        {1024, 1, 300},  /* one key whose values made the table grow */
        {1024, 300, 1},  /* too many to list */
        {16, 200, 2},    /* grown */
        {1, 1, 1},
    };
    for (const Row &r : rows) {
        hashtable_t t;
        ASSERT_TRUE(hash_create(&t, ID_STRINGS, r.buckets, HASH_FLAG_OWNVALUES | HASH_FLAG_NOCASE));
        for (int round = 0; round < 3; round++) {
            for (int k = 0; k < r.keys; k++)
                for (int v = 0; v < r.values; v++)
                    add(&t, ("Key" + std::to_string(round) + "_" + std::to_string(k)).c_str(), owned("v"));
            EXPECT_EQ(values_of(&t, ("key" + std::to_string(round) + "_0").c_str()).size(), (size_t)std::min(r.values, 1000));
            hash_empty(&t, 1);
            ASSERT_EQ(t.bucket_count, r.buckets) << r.keys << " keys, round " << round;
            ASSERT_EQ(t.items_heap.count, r.buckets);
            EXPECT_EQ(t.stat_usedbuckets, 0);
            int dirty = 0;
            for (int i = 0; i < r.buckets; i++) dirty += t.items[i].next != 0 || t.items[i].value != 0;
            EXPECT_EQ(dirty, 0) << r.keys << " keys, round " << round;
            EXPECT_EQ(values_of(&t, ("key" + std::to_string(round) + "_0").c_str()), ints{});
        }
        add(&t, "again", owned("1"));
        add(&t, "AGAIN", owned("2"));
        EXPECT_EQ(values_of(&t, "again").size(), 2u);
        hash_destroy(&t);
    }
}

TEST(HashEmpty, EmptiedAndRefilledIndexSavesAndLoads)
{
    hashtable_t t, u;
    ASSERT_TRUE(hash_create(&t, ID_INDEXES, 8, HASH_FLAG_INLINEKEYS));
    for (uint32_t c = 0; c < 40; c++) hash_add(&t, &c, 4, (int)c, HASH_MODE_ADDALWAYS);
    hash_empty(&t, 1);
    for (uint32_t c = 100; c < 120; c++) hash_add(&t, &c, 4, (int)c, HASH_MODE_ADDALWAYS);
    std::vector<char> img(HASH_SAVED_HEADER + 16 * t.items_heap.count);
    ASSERT_EQ(hash_serialize(&t, img.data()), img.data() + img.size());
    memset(&u, 0, sizeof u);
    ASSERT_EQ(hash_deserialize(&u, img.data(), img.data() + img.size()), img.data() + img.size());
    uint32_t c = 105;
    EXPECT_EQ(codes_values(&u, c), (ints{105}));
    hash_destroy(&t);
    hash_destroy(&u);
}

/* Statistics */

TEST(HashPrintstats, WritesTheReport)
{
    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    hashtable_t t;
    ASSERT_TRUE(hash_create(&t, ID_SECTIONS, 1, 0));
    add(&t, "x", 1);
    add(&t, "y", 2);
    hash_lookup_str(&t, "x");
    hash_lookup_str(&t, "y");
    hash_lookup_str(&t, "z");
    hash_printstats(&t);
    std::string log = logcap_end();
    EXPECT_EQ(log,
              "Hash stats\n"
              "  Space\n"
              "    Size:    1/   1\t\t[100%]\n"
              "    Deep:    1\n"
              "    Itms: 32[2]/32\n"
              "    Strs: 5[0]/4096\n"
              "  Perfomance\n"
              "    Hits:    2/   3\t\t[ 67%]\n"
              "    Cmps:    3/   5\t\t( 60%)\n\n");
    hash_destroy(&t);
}

/* Saved form */

namespace {

std::vector<char> save(const hashtable_t &t)
{
    std::vector<char> out(HASH_SAVED_HEADER + 16 * t.items_heap.count);
    char *end = hash_serialize(&t, out.data());
    EXPECT_EQ(end, out.data() + out.size());
    return out;
}

}  // namespace

TEST(HashSaved, IndexReadBackGivesTheSameValuesInOrder)
{
    hashtable_t t;
    ASSERT_TRUE(hash_create(&t, ID_INDEXES, 64, HASH_FLAG_INLINEKEYS));
    std::vector<uint32_t> codes;
    for (int i = 0; i < 500; i++) {
        char hwid[64];
        snprintf(hwid, sizeof hwid, "PCI\\VEN_%04X&DEV_%04X", 0x8086 + i % 7, i);
        codes.push_back(hash_keycode(hwid, (int)strlen(hwid)));
        for (int v = 0; v <= i % 3; v++) hash_add(&t, &codes.back(), 4, i * 10 + v, HASH_MODE_ADDALWAYS);
    }
    std::vector<char> img = save(t);
    img.insert(img.end(), {'t', 'a', 'i', 'l'});

    hashtable_t u;
    ASSERT_TRUE(hash_create(&u, ID_CAT_LIST, 7, HASH_FLAG_NOCASE));
    const char *p = hash_deserialize(&u, img.data(), img.data() + img.size());
    EXPECT_EQ(p, img.data() + img.size() - 4);
    EXPECT_EQ(u.id, ID_INDEXES);
    EXPECT_EQ(u.flags, HASH_FLAG_INLINEKEYS);
    EXPECT_EQ(u.bucket_count, 64);
    EXPECT_EQ(u.items_heap.count, t.items_heap.count);
    EXPECT_EQ((char *)u.items, u.items_heap.block);
    for (int i = 0; i < 500; i++) {
        std::vector<int> expected;
        for (int v = 0; v <= i % 3; v++) expected.push_back(i * 10 + v);
        ASSERT_EQ(codes_values(&u, codes[i]), expected) << "code " << i;
    }
    /* The loaded table takes further keys. */
    uint32_t extra = 7;
    EXPECT_TRUE(hash_add(&u, &extra, 4, 77, HASH_MODE_ADDALWAYS));
    EXPECT_EQ(codes_values(&u, extra), (ints{77}));
    hash_destroy(&t);
    hash_destroy(&u);
}

TEST(HashSaved, KeyStoreTablesAreNotSaved)
{
    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    hashtable_t t;
    ASSERT_TRUE(hash_create(&t, ID_CAT_LIST, 4, HASH_FLAG_NOCASE));
    add(&t, "key", 1);
    char buf[256];
    EXPECT_EQ(hash_serialize(&t, buf), nullptr);
    std::string log = logcap_end();
    EXPECT_NE(log.find("ERROR in hash_serialize(): "), std::string::npos) << log;
    hash_destroy(&t);
}

namespace {

/* A valid saved block as int32 words: 2 buckets, bucket 0 chains to entries 2
   and 3, bucket 1 is empty. */
std::vector<int32_t> valid_words()
{
    return {2, 64, 4,
            0x41, 100, 2, 4,
            0, 0, 0, 0,
            0x42, 200, 3, 4,
            0x43, 300, -1, 4};
}

/* Entry e's field f (0 key, 1 value, 2 next, 3 key length). */
int32_t &field(std::vector<int32_t> &w, int e, int f)
{
    return w[3 + 4 * e + f];
}

std::vector<char> bytes_of(const std::vector<int32_t> &w)
{
    std::vector<char> out(w.size() * 4);
    if (!w.empty()) memcpy(out.data(), w.data(), out.size());
    return out;
}

}  // namespace

TEST(HashDeserialize, ValidBlockLoads)
{
    std::vector<char> img = bytes_of(valid_words());
    hashtable_t t;
    memset(&t, 0, sizeof t);
    ASSERT_EQ(hash_deserialize(&t, img.data(), img.data() + img.size()), img.data() + img.size());
    EXPECT_EQ(t.bucket_count, 2);
    EXPECT_EQ(t.items_heap.count, 4);
    EXPECT_EQ(t.stat_usedbuckets, 1);
    EXPECT_EQ(t.items[3].value, 300);
    hash_destroy(&t);
}

/* Saved blocks from files are outside input: each row is one fault. */
struct HashFault {
    const char *name;
    void (*damage)(std::vector<int32_t> &w);
    int cut;  /* bytes removed from the end of the input */
    const char *logged;
};

void PrintTo(const HashFault &f, std::ostream *os)
{
    *os << f.name;
}

const HashFault hash_faults[] = {
    {"TruncatedHeader", [](std::vector<int32_t> &w) { w.resize(3); }, 1, "11 bytes, shorter than the header"},
    {"ZeroBuckets", [](std::vector<int32_t> &w) { w[0] = 0; }, 0, "0 buckets"},
    {"NegativeBuckets", [](std::vector<int32_t> &w) { w[0] = -3; }, 0, "-3 buckets"},
    {"TruncatedEntries", [](std::vector<int32_t> &) {}, 4, "64 entry bytes, 60 present"},
    {"NegativeEntryBytes", [](std::vector<int32_t> &w) { w[1] = -16; }, 0, "-16 entry bytes"},
    {"EntryBytesNot16XCount", [](std::vector<int32_t> &w) { w[1] = 60; }, 0,
     "60 entry bytes are not 16 x 4 entries"},
    {"EntryCountOverflowingTheBytes", [](std::vector<int32_t> &w) { w[2] = 0x10000004; }, 0,
     "64 entry bytes are not 16 x 268435460 entries"},
    {"CountBelowBucketCount", [](std::vector<int32_t> &w) { w[0] = 5; }, 0, "4 entries, fewer than the 5 buckets"},
    {"NextIndexOutOfRange", [](std::vector<int32_t> &w) { field(w, 3, 2) = 4; }, 0,
     "entry 3 links to 4, outside the entries 2 to 3"},
    {"NextIndexFarOutOfRange", [](std::vector<int32_t> &w) { field(w, 0, 2) = INT_MAX; }, 0,
     "entry 0 links to 2147483647"},
    {"NegativeNextIndex", [](std::vector<int32_t> &w) { field(w, 2, 2) = -5; }, 0, "entry 2 links to -5"},
    {"NextIndexIntoTheBuckets", [](std::vector<int32_t> &w) { field(w, 2, 2) = 1; }, 0, "entry 2 links to 1"},
    {"ChainedEntryWithNext0", [](std::vector<int32_t> &w) { field(w, 3, 2) = 0; }, 0, "entry 3 links to 0"},
    {"HashChainLoop", [](std::vector<int32_t> &w) { field(w, 3, 2) = 2; }, 0,
     "the chain of bucket 0 loops or meets another at entry 2"},
    {"HashChainLoopOnItself", [](std::vector<int32_t> &w) { field(w, 2, 2) = 2; }, 0,
     "the chain of bucket 0 loops or meets another at entry 2"},
    {"TwoChainsShareEntries",
     [](std::vector<int32_t> &w) {
         field(w, 1, 2) = 3;
         field(w, 1, 3) = 4;
     },
     0, "the chain of bucket 1 loops or meets another at entry 3"},
    {"InlineKeyLengthOutOfRange", [](std::vector<int32_t> &w) { field(w, 2, 3) = 5; }, 0,
     "entry 2 has a key of 5 bytes, inline keys have 0 to 4"},
    {"NegativeKeyLength", [](std::vector<int32_t> &w) { field(w, 0, 3) = -1; }, 0, "entry 0 has a key of -1 bytes"},
};

class HashDeserializeFault : public testing::TestWithParam<HashFault> {};

TEST_P(HashDeserializeFault, IsRefusedAndLeavesAnEmptyUsableTable)
{
    const HashFault &r = GetParam();
    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    std::vector<int32_t> w = valid_words();
    r.damage(w);
    std::vector<char> img = bytes_of(w);
    img.resize(img.size() - r.cut);

    hashtable_t t;
    ASSERT_TRUE(hash_create(&t, ID_INDEXES, 8, HASH_FLAG_INLINEKEYS));
    uint32_t before = 1;
    hash_add(&t, &before, 4, 11, HASH_MODE_ADDALWAYS);
    EXPECT_EQ(hash_deserialize(&t, img.data(), img.data() + img.size()), nullptr);
    std::string log = logcap_end();
    EXPECT_NE(log.find(std::string("ERROR in hash_deserialize(): ") + r.logged), std::string::npos) << log;

    /* Clean: empty, with the bucket count it had, and usable. */
    EXPECT_EQ(t.id, ID_INDEXES);
    EXPECT_EQ(t.flags, HASH_FLAG_INLINEKEYS);
    EXPECT_EQ(t.bucket_count, 8);
    EXPECT_EQ(t.items_heap.count, 8);
    EXPECT_EQ(codes_values(&t, before), ints{});
    uint32_t k = 0x41;
    EXPECT_EQ(codes_values(&t, k), ints{});
    EXPECT_TRUE(hash_add(&t, &k, 4, 5, HASH_MODE_ADDALWAYS));
    EXPECT_EQ(codes_values(&t, k), (ints{5}));
    hash_destroy(&t);
}

INSTANTIATE_TEST_SUITE_P(Blocks, HashDeserializeFault, testing::ValuesIn(hash_faults),
                         [](const testing::TestParamInfo<HashFault> &info) { return std::string(info.param.name); });

TEST(HashDeserialize, RefusedIntoAZeroedTableLeavesOneBucket)
{
    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    hashtable_t t;
    memset(&t, 0, sizeof t);
    EXPECT_EQ(hash_deserialize(&t, NULL, NULL), nullptr);
    EXPECT_EQ(t.bucket_count, 1);
    std::string log = logcap_end();
    EXPECT_NE(log.find("ERROR in hash_deserialize(): 0 bytes, shorter than the header"), std::string::npos) << log;
    hash_destroy(&t);
}

/* Damage in memory: every walk ends after the entry count. */
TEST(HashChain, LoopInMemoryEndsEveryWalk)
{
    verbose = LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    hashtable_t t;
    ASSERT_TRUE(hash_create(&t, ID_SECTIONS, 1, 0));
    add(&t, "a", 1);
    add(&t, "b", 2);
    add(&t, "b", 3);
    add(&t, "b", 4);
    t.items[3].next = 1;  /* 1 -> 2 -> 3 -> 1 */

    EXPECT_EQ(hash_lookup_str(&t, "c"), 0);
    std::string log = logcap_end();
    EXPECT_NE(log.find("ERROR in hash_find(): broken chain"), std::string::npos) << log;
    logcap_begin();
    hashcursor_t cur;
    ASSERT_TRUE(hash_find(&t, "a", 1, &cur));
    EXPECT_EQ(cur.value, 1);
    EXPECT_FALSE(hash_findnext(&t, &cur));
    log = logcap_end();
    EXPECT_NE(log.find("ERROR in hash_findnext(): broken chain"), std::string::npos) << log;
    logcap_begin();
    EXPECT_FALSE(add(&t, "c", 5, HASH_MODE_ADDNEW));
    EXPECT_FALSE(add(&t, "c", 5, HASH_MODE_ADDALWAYS));
    log = logcap_end();
    EXPECT_NE(log.find("ERROR in hash_add(): broken chain"), std::string::npos) << log;

    t.items[2].next = 99;  /* out of range */
    EXPECT_EQ(hash_lookup_str(&t, "c"), 0);
    EXPECT_FALSE(add(&t, "c", 5));
    hash_destroy(&t);
}

/* Runs of equal keys: thousands of values of one key cost neither their adding nor
   the lookups of other keys in the same chain. */
TEST(HashRuns, ManyValuesOfOneKeyAreNeitherWalkedToAppendNorToFindOthers)
{
    hashtable_t t;
    ASSERT_TRUE(hash_create(&t, ID_INDEXES, 1, HASH_FLAG_INLINEKEYS));
    const int n = 200000;  /* a walk per append would take minutes */
    uint32_t same = 0xABCD, other = 0x1234, late = 0x5678;
    hash_add(&t, &other, 4, -1, HASH_MODE_ADDALWAYS);
    for (int i = 0; i < n; i++) ASSERT_TRUE(hash_add(&t, &same, 4, i, HASH_MODE_ADDALWAYS));
    hash_add(&t, &late, 4, -2, HASH_MODE_ADDALWAYS);
    hash_add(&t, &other, 4, -3, HASH_MODE_ADDALWAYS);
    EXPECT_LE(t.stat_deepest, 3) << "adds walk runs, not entries";

    std::vector<int> v = codes_values(&t, same);
    ASSERT_EQ(v.size(), 1000u) << "values_of stops at 1000";
    hashcursor_t cur;
    int count = 0, ordered = 1;
    for (int found = hash_find(&t, &same, 4, &cur); found; found = hash_findnext(&t, &cur))
        ordered &= cur.value == count++;
    EXPECT_EQ(count, n);
    EXPECT_TRUE(ordered) << "values in the order they were added";

    int visited = t.stat_visited;
    EXPECT_EQ(codes_values(&t, late), (ints{-2}));
    EXPECT_LE(t.stat_visited - visited, 3) << "the run of the other key is stepped over";
    EXPECT_EQ(codes_values(&t, other), (ints{-1, -3}));
    hash_destroy(&t);
}

namespace {

/* Reads the values of a key from a saved block as any reader of the saved form does:
   along the whole chain, comparing every entry. */
std::vector<int> plain_walk(const std::vector<char> &img, uint32_t code)
{
    std::vector<int> out;
    int32_t buckets;
    memcpy(&buckets, img.data(), 4);
    const char *e = img.data() + HASH_SAVED_HEADER;
    auto get = [&](int i, int f) {
        int32_t v;
        memcpy(&v, e + 16 * i + 4 * f, 4);
        return v;
    };
    int i = (int)(hash_keycode(&code, 4) % (uint32_t)buckets);
    if (get(i, 2) == 0) return out;
    int32_t count;
    memcpy(&count, img.data() + 8, 4);
    for (int walked = 0; walked < count; walked++) {
        if ((uint32_t)get(i, 0) == code && get(i, 3) == 4) out.push_back(get(i, 1));
        if (get(i, 2) <= 0) break;
        i = get(i, 2);
    }
    return out;
}

}  // namespace

/* The saved form keeps its layout: a reader that walks whole chains gets every key's
   values in the order they were added, as before. */
TEST(HashRuns, SavedChainsReadTheSameByAPlainWalk)
{
    hashtable_t t;
    ASSERT_TRUE(hash_create(&t, ID_INDEXES, 3, HASH_FLAG_INLINEKEYS));
    std::vector<std::vector<int>> want(12);
    for (int i = 0; i < 300; i++) {
        uint32_t key = (uint32_t)(i * 7 % 12);
        hash_add(&t, &key, 4, i, HASH_MODE_ADDALWAYS);
        want[key].push_back(i);
    }
    std::vector<char> img = save(t);
    for (uint32_t key = 0; key < 12; key++) {
        EXPECT_EQ(plain_walk(img, key), want[key]) << key;
        EXPECT_EQ(codes_values(&t, key), want[key]) << key;
    }
    hash_destroy(&t);
}

/* A saved table whose chain holds a key in two runs apart (as other writers leave
   them): every value is found in chain order, and a further one goes last. */
TEST(HashRuns, LoadedKeyInSeveralRunsKeepsItsOrder)
{
    /* One bucket: A 100 -> B 200 -> A 300 -> B 400. */
    std::vector<int32_t> w = {1, 64, 4, 0x41, 100, 1, 4, 0x42, 200, 2, 4, 0x41, 300, 3, 4, 0x42, 400, -1, 4};
    std::vector<char> img = bytes_of(w);
    hashtable_t t;
    memset(&t, 0, sizeof t);
    ASSERT_EQ(hash_deserialize(&t, img.data(), img.data() + img.size()), img.data() + img.size());
    EXPECT_EQ(codes_values(&t, 0x41), (ints{100, 300}));
    EXPECT_EQ(codes_values(&t, 0x42), (ints{200, 400}));
    uint32_t a = 0x41, c = 0x43;
    EXPECT_TRUE(hash_add(&t, &a, 4, 500, HASH_MODE_ADDALWAYS));
    EXPECT_TRUE(hash_add(&t, &c, 4, 600, HASH_MODE_ADDALWAYS));
    EXPECT_TRUE(hash_add(&t, &a, 4, 700, HASH_MODE_ADDNEW));
    EXPECT_EQ(codes_values(&t, 0x41), (ints{100, 300, 500}));
    EXPECT_EQ(codes_values(&t, 0x42), (ints{200, 400}));
    EXPECT_EQ(codes_values(&t, 0x43), (ints{600}));
    EXPECT_EQ(plain_walk(save(t), 0x41), (ints{100, 300, 500}));
    hash_destroy(&t);
}

/* Lookups leave the table untouched: threads that each own a cursor read one table
   at once and each sees every value of its keys in order. */
TEST(HashCursor, ThreadsReadOneTableAtOnce)
{
    static hashtable_t t;
    ASSERT_TRUE(hash_create(&t, ID_SECTIONS, 4, HASH_FLAG_NOCASE));
    for (int v = 0; v < 50; v++)
        for (const char *k : {"alpha", "beta", "gamma", "delta"}) add(&t, k, v);
    struct reader_t {
        const char *key;
        int bad;
        static DWORD WINAPI run(LPVOID p)
        {
            reader_t *r = (reader_t *)p;
            for (int round = 0; round < 2000; round++) {
                hashcursor_t cur;
                int want = 0;
                for (int found = hash_find(&t, r->key, (int)strlen(r->key), &cur); found; found = hash_findnext(&t, &cur))
                    if (cur.value != want++) r->bad++;
                if (want != 50) r->bad++;
            }
            return 0;
        }
    } readers[4] = {{"ALPHA", 0}, {"beta", 0}, {"Gamma", 0}, {"delta", 0}};
    /* The lookups of one round of all four, counted on this thread alone. */
    int before = t.stat_lookups;
    for (const char *k : {"alpha", "beta", "gamma", "delta"}) values_of(&t, k);
    int round = t.stat_lookups - before;
    HANDLE threads[4];
    for (int i = 0; i < 4; i++) threads[i] = CreateThread(NULL, 0, reader_t::run, &readers[i], 0, NULL);
    WaitForMultipleObjects(4, threads, TRUE, INFINITE);
    for (int i = 0; i < 4; i++) {
        CloseHandle(threads[i]);
        EXPECT_EQ(readers[i].bad, 0) << readers[i].key;
    }
    EXPECT_EQ(t.stat_lookups - before - round, 2000 * round) << "every lookup counted";
    hash_destroy(&t);
}

/* Tables whose entries outgrow their buckets take more, so that a key's chain stays
   short; every key keeps its values in order, and emptying returns to the buckets
   the table was created with. Saved (inline-key) tables keep theirs. */
TEST(HashGrow, ManyDistinctKeysKeepShortChains)
{
    hashtable_t t;
    ASSERT_TRUE(hash_create(&t, ID_SECTIONS, 16, HASH_FLAG_NOCASE | HASH_FLAG_OWNVALUES));
    const int n = 100000;  /* 16 chains of these would make every add and lookup walk thousands */
    for (int i = 0; i < n; i++) {
        std::string key = "Section" + std::to_string(i);
        ASSERT_TRUE(add(&t, key.c_str(), owned("v")));
        if (i % 1000 == 0) {
            ASSERT_TRUE(add(&t, "strings", owned(std::to_string(i).c_str())));
        }
    }
    EXPECT_GE(t.bucket_count, n / 4) << "about one bucket for every four keys at most";
    EXPECT_LE(t.stat_deepest, 64) << "an add walks a short chain";
    int visited = t.stat_visited;
    for (int i = 0; i < n; i += 97) ASSERT_EQ(values_of(&t, ("SECTION" + std::to_string(i)).c_str()).size(), 1u) << i;
    EXPECT_LT(t.stat_visited - visited, 8 * (n / 97 + 1)) << "short chains";
    std::vector<std::string> order;
    hashcursor_t cur;
    for (int found = hash_find(&t, "Strings", 7, &cur); found; found = hash_findnext(&t, &cur))
        order.push_back((const char *)(intptr_t)cur.value);
    ASSERT_EQ(order.size(), 100u);
    for (int k = 0; k < 100; k++) EXPECT_EQ(order[k], std::to_string(k * 1000));

    hash_empty(&t, 1);
    EXPECT_EQ(t.bucket_count, 16);
    EXPECT_EQ(t.items_heap.count, 16);
    EXPECT_EQ(values_of(&t, "section5"), ints{});
    add(&t, "section5", owned("again"));
    EXPECT_STREQ((const char *)(intptr_t)hash_lookup_str(&t, "SECTION5"), "again");
    hash_destroy(&t);

    ASSERT_TRUE(hash_create(&t, ID_INDEXES, 2, HASH_FLAG_INLINEKEYS));
    for (uint32_t c = 0; c < 1000; c++) hash_add(&t, &c, 4, (int)c, HASH_MODE_ADDALWAYS);
    EXPECT_EQ(t.bucket_count, 2) << "a saved table keeps the count it was made with";
    EXPECT_EQ(codes_values(&t, 999), (ints{999}));
    hash_destroy(&t);
}

/* Keys added on several threads give every key the values that one add each gives,
   in the same order, and the saved table reads back so; over keys that repeat, that
   interleave, that crowd a few buckets or one, and tables that take them one by one
   (too few keys, or entries already). */
TEST(HashAddall, EveryKeyGivesTheValuesOfOneAddEach)
{
    struct {
        const char *what;
        int n, buckets, threads;
        bool entry_first;
        uint32_t (*key)(int i);
    } rows[] = {
        {"IDs, most unique", 200000, 100000, 4, false, [](int i) { return (uint32_t)(i * 2654435761u); }},
        {"few keys in turn", 90000, 45000, 3, false, [](int i) { return (uint32_t)(i % 7); }},
        {"runs of one key between others", 120000, 60000, 8, false,
         [](int i) { return i % 3 ? 42u : (uint32_t)i * 7919u; }},
        {"all in one bucket", 70000, 1, 4, false, [](int i) { return (uint32_t)(i % 50); }},
        {"more threads than buckets", 70000, 3, 8, false, [](int i) { return (uint32_t)(i % 300); }},
        {"too few keys", 1000, 500, 4, false, [](int i) { return (uint32_t)(i % 10); }},
        {"a table with an entry", 80000, 40000, 4, true, [](int i) { return (uint32_t)(i % 1000); }},
    };
    for (const auto &row : rows) {
        std::vector<uint32_t> keys;
        for (int i = 0; i < row.n; i++) keys.push_back(row.key(i));
        hashtable_t one, all;
        ASSERT_TRUE(hash_create(&one, ID_INDEXES, row.buckets, HASH_FLAG_INLINEKEYS));
        ASSERT_TRUE(hash_create(&all, ID_INDEXES, row.buckets, HASH_FLAG_INLINEKEYS));
        if (row.entry_first) {
            uint32_t k = keys[5];
            hash_add(&one, &k, 4, -7, HASH_MODE_ADDALWAYS);
            hash_add(&all, &k, 4, -7, HASH_MODE_ADDALWAYS);
        }
        for (int i = 0; i < row.n; i++) ASSERT_TRUE(hash_add(&one, &keys[i], 4, i, HASH_MODE_ADDALWAYS));
        ASSERT_TRUE(hash_addall(&all, keys.data(), row.n, row.threads)) << row.what;
        EXPECT_EQ(all.items_heap.count, one.items_heap.count) << row.what;
        EXPECT_EQ(all.stat_usedbuckets, one.stat_usedbuckets) << row.what;
        std::vector<char> img = save(all);
        hashtable_t back;
        hash_create(&back, ID_CAT_LIST, 1, 0);
        ASSERT_TRUE(hash_deserialize(&back, img.data(), img.data() + img.size())) << row.what;
        /* Every distinct key, and one that is absent. */
        std::vector<uint32_t> distinct(keys);
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        distinct.push_back(0xFFFFFFF0u);
        for (uint32_t k : distinct) {
            ints want = codes_values(&one, k);
            ASSERT_EQ(codes_values(&all, k), want) << row.what << ", key " << k;
            ASSERT_EQ(codes_values(&back, k), want) << row.what << ", key " << k << " read back";
        }
        /* Further adds go behind the values there are. */
        uint32_t extra = keys[0];
        hash_add(&one, &extra, 4, -1, HASH_MODE_ADDALWAYS);
        hash_add(&all, &extra, 4, -1, HASH_MODE_ADDALWAYS);
        EXPECT_EQ(codes_values(&all, extra), codes_values(&one, extra)) << row.what;
        hash_destroy(&one);
        hash_destroy(&all);
        hash_destroy(&back);
    }
}
