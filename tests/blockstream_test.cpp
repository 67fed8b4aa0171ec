/* blockstream_test.cpp: 7z blocks read as streams, over packs that 7zz makes at test
   time from real machine code (this test's own exe), incompressible noise and text:
   every method and filter gives back each file's bytes whatever the read sizes, the
   memory stays within the windows, and damaged or hostile blocks fail with their
   reason instead of reading out of bounds or stalling. */
#include <gtest/gtest.h>

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "archive7z.h"
#include "e2e.h"
#include "index/blockstream.h"

namespace {

/* Bytes that do not compress. */
std::string noise(size_t n, uint32_t seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        s[i] = (char)(seed >> 24);
    }
    return s;
}

std::string own_exe()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(NULL, path, MAX_PATH);
    return file_read(path);
}

/* The source tree of a test's packs in its work folder (tests run in parallel):
   machine code, noise, text, an INF file and an empty file. Returns its path. */
std::wstring source_tree(const std::wstring &work)
{
    std::wstring dir = work + L"\\src";
    CreateDirectoryW(dir.c_str(), NULL);
    for (const wchar_t *d : {L"\\code", L"\\data", L"\\drv"}) CreateDirectoryW((dir + d).c_str(), NULL);
    file_write(dir + L"\\code\\prog.exe", own_exe());
    file_write(dir + L"\\data\\noise.bin", noise(3 << 20, 2463534242u));
    std::string text;
    for (int i = 0; text.size() < (2u << 20); i++) text += "line " + std::to_string(i % 977) + " of a driver pack text\r\n";
    file_write(dir + L"\\data\\text.txt", text);
    file_write(dir + L"\\drv\\net.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Net\r\n");
    file_write(dir + L"\\drv\\empty.inf", "");
    return dir;
}

/* Reads every file of block f in order, in read sizes taken in turn from sizes, and
   compares each with its source. Returns "" or what differed. */
std::string stream_block(archive7z_t &a, const std::wstring &src, UInt32 f, const std::vector<size_t> &sizes,
                         blockstream_t *bs)
{
    if (blockstream_open(bs, &a.db, f, &a.look.s) != BLOCKSTREAM_OK) return std::string("open: ") + bs->why;
    size_t turn = 0;
    std::string diff;
    for (UInt32 i = 0; i < a.db.db.NumFiles && diff.empty(); i++) {
        const CSzFileItem *item = a.db.db.Files + i;
        if (a.db.FileIndexToFolderIndexMap[i] != f || !item->HasStream) continue;
        std::string want = file_read(src + L"\\" + a.name(i)), got((size_t)item->Size, '\0');
        for (size_t at = 0; at < got.size();) {
            size_t n = sizes[turn++ % sizes.size()];
            if (n > got.size() - at) n = got.size() - at;
            if (blockstream_read(bs, &got[at], n) != BLOCKSTREAM_OK) return narrow(a.name(i)) + ": " + bs->why;
            at += n;
        }
        if (got != want) {
            diff = narrow(a.name(i)) + " differs";
        } else if (item->CrcDefined && CrcCalc(got.data(), got.size()) != item->Crc) {
            diff = narrow(a.name(i)) + " CRC";
        }
    }
    return diff;
}

struct MethodCase {
    const char *name;
    const wchar_t *switches;
    size_t mem_limit;           /* most a block may hold at once; 0 unchecked */
};

class Methods : public ::testing::TestWithParam<MethodCase> {};

/* Each method gives back every byte, also when reads end in the middle of a filter's
   look-ahead or of a converted call address. */
TEST_P(Methods, EveryFileOfEveryBlockStreamsBack)
{
    const MethodCase &c = GetParam();
    std::wstring folder = std::wstring(L"blockstream_") + widen(c.name);
    for (wchar_t &ch : folder)
        if (ch == L' ') ch = L'_';
    std::wstring work = e2e_workdir(folder), src = source_tree(work), pack = work + L"\\p.7z";
    ASSERT_TRUE(sevenzip_make(pack, src, c.switches)) << c.name;
    archive7z_t a(pack);
    ASSERT_TRUE(a.open);
    const std::vector<std::vector<size_t>> patterns = {{1 << 20}, {1, 3, 4101, 65537, 5, 2}};
    for (const auto &sizes : patterns) {
        for (UInt32 f = 0; f < a.db.db.NumFolders; f++) {
            blockstream_t bs;
            EXPECT_EQ(stream_block(a, src, f, sizes, &bs), "") << c.name << " block " << f;
            EXPECT_EQ(bs.pos, bs.size) << c.name << " block " << f;
            char extra;
            EXPECT_NE(blockstream_read(&bs, &extra, 1), BLOCKSTREAM_OK) << "past the block's end";
            EXPECT_STREQ(bs.why, "the block ends early");
            if (c.mem_limit) {
                EXPECT_LE(bs.mem_peak, c.mem_limit) << c.name << " block " << f << " of " << bs.size;
            }
            blockstream_close(&bs);
            EXPECT_EQ(bs.mem, 0u) << "everything freed";
        }
    }
}

/* The windows are the dictionaries: a block of over 5 MiB with a 64 KiB dictionary
   is read with its buffers and little more. */
const size_t SMALL = 64 * 1024 + 6 * BLOCKSTREAM_BUF;

INSTANTIATE_TEST_SUITE_P(
    Blockstream, Methods,
    ::testing::Values(MethodCase{"default", L"", 0}, MethodCase{"lzma small dictionary", L"-m0=LZMA:d=64k", SMALL},
                      MethodCase{"stored", L"-m0=Copy", 3 * BLOCKSTREAM_BUF},
                      MethodCase{"bcj", L"-m0=BCJ -m1=LZMA2:d=64k", SMALL},
                      MethodCase{"arm", L"-m0=ARM -m1=LZMA2:d=64k", SMALL},
                      MethodCase{"bcj2", L"-m0=BCJ2 -m1=LZMA:d=64k -m2=LZMA:d=64k -m3=LZMA:d=64k -mb0:1 -mb0s1:2 -mb0s2:3",
                                 3 * 64 * 1024 + 8 * BLOCKSTREAM_BUF},
                      MethodCase{"lzma2 chunks", L"-m0=LZMA2:d=64k:c=256k -mmt=4", SMALL},
                      MethodCase{"non-solid", L"-ms=off", 0}),
    [](const ::testing::TestParamInfo<MethodCase> &info) {
        std::string s = info.param.name;
        for (char &ch : s)
            if (ch == ' ' || ch == '-') ch = '_';
        return s;
    });

/* A stream over the archive that ends early: what a pack cut short or a failing
   drive gives while a block is read. */
struct cut_stream_t {
    ILookInStream s;
    ILookInStream *real;
    UInt64 pos;
    UInt64 end;                 /* bytes after which reads find nothing */
    bool fail;                  /* reads fail instead */
};

SRes cut_look(void *p, const void **buf, size_t *size)
{
    return SZ_ERROR_FAIL;
}
SRes cut_skip(void *p, size_t offset)
{
    return SZ_ERROR_FAIL;
}
SRes cut_read(void *p, void *buf, size_t *size)
{
    cut_stream_t *c = (cut_stream_t *)p;
    if (c->fail) return SZ_ERROR_READ;
    if (c->pos >= c->end) {
        *size = 0;
        return SZ_OK;
    }
    if (*size > c->end - c->pos) *size = (size_t)(c->end - c->pos);
    SRes r = c->real->Read(c->real, buf, size);
    c->pos += *size;
    return r;
}
SRes cut_seek(void *p, Int64 *pos, ESzSeek origin)
{
    cut_stream_t *c = (cut_stream_t *)p;
    SRes r = c->real->Seek(c->real, pos, origin);
    c->pos = (UInt64)*pos;
    return r;
}

/* One change to a parsed archive and what the stream must say about it. */
struct HostileCase {
    const char *name;
    std::function<void(CSzArEx &db, cut_stream_t &in)> change;
    int code;                   /* the failure expected, from open or from reading */
    const char *why;
};

/* Block descriptions and archives that do not hold: each is refused with its reason
   at open or while reading, never read past an array or a buffer. */
TEST(Blockstream, HostileBlocksFailWithTheirReason)
{
    std::wstring dir = e2e_workdir(L"blockstream_hostile"), src = source_tree(dir);
    std::wstring lzma = dir + L"\\lzma.7z", bcj2 = dir + L"\\bcj2.7z";
    ASSERT_TRUE(sevenzip_make(lzma, src, L"-m0=LZMA:d=64k -mf=off"));
    ASSERT_TRUE(sevenzip_make(bcj2, src,
                              L"-m0=BCJ2 -m1=LZMA:d=64k -m2=LZMA:d=64k -m3=LZMA:d=64k -mb0:1 -mb0s1:2 -mb0s2:3"));
    const HostileCase cases[] = {
        {"an untouched block reads", [](CSzArEx &, cut_stream_t &) {}, BLOCKSTREAM_OK, ""},
        {"unsupported method", [](CSzArEx &db, cut_stream_t &) { db.db.Folders[0].Coders[0].MethodID = 0x03; },
         BLOCKSTREAM_UNSUPPORTED, "unsupported method Delta"},
        {"unknown method", [](CSzArEx &db, cut_stream_t &) { db.db.Folders[0].Coders[0].MethodID = 0x4F71101; },
         BLOCKSTREAM_UNSUPPORTED, "unsupported method 4F71101"},
        {"bind pair to no stream", [](CSzArEx &db, cut_stream_t &) { db.db.Folders[0].BindPairs[0].OutIndex = 40; },
         BLOCKSTREAM_MALFORMED, "a stream index out of range"},
        {"pack stream index out of range", [](CSzArEx &db, cut_stream_t &) { db.db.Folders[0].PackStreams[0] = 9; },
         BLOCKSTREAM_MALFORMED, "a stream index out of range"},
        {"two inputs from one stream",
         [](CSzArEx &db, cut_stream_t &) { db.db.Folders[0].BindPairs[1].OutIndex = db.db.Folders[0].BindPairs[0].OutIndex; },
         BLOCKSTREAM_MALFORMED, "not one output"},
        {"more pack streams than the archive", [](CSzArEx &db, cut_stream_t &) { db.db.NumPackStreams = 1; },
         BLOCKSTREAM_MALFORMED, "its streams do not add up"},
        {"bad properties",
         [](CSzArEx &db, cut_stream_t &) {
             CSzFolder &f = db.db.Folders[0];
             for (UInt32 c = 0; c < f.NumCoders; c++)
                 if (f.Coders[c].MethodID == 0x030101) f.Coders[c].Props.data[0] = 250;
         },
         BLOCKSTREAM_MALFORMED, "bad coder properties"},
        {"unpack size beyond the data",
         [](CSzArEx &db, cut_stream_t &) {
             CSzFolder &f = db.db.Folders[0];
             for (UInt32 o = 0; o < f.NumCoders; o++) f.UnpackSizes[o] += 1 << 20;
         },
         BLOCKSTREAM_DATA, "the packed data ends early"},
        {"archive cut inside the block", [](CSzArEx &db, cut_stream_t &in) { in.end = db.dataPos + 100000; },
         BLOCKSTREAM_TRUNCATED, "the archive ends inside the block"},
        {"archive that cannot be read", [](CSzArEx &, cut_stream_t &in) { in.fail = true; }, BLOCKSTREAM_READ,
         "the archive cannot be read"},
        {"huge dictionary",
         [](CSzArEx &db, cut_stream_t &) {
             CSzFolder &f = db.db.Folders[0];
             for (UInt32 c = 0; c < f.NumCoders; c++) {
                 if (f.Coders[c].MethodID != 0x030101) continue;
                 f.Coders[c].Props.data[4] = 0xF0;   /* 3.75 GiB */
                 for (UInt32 o = 0; o < f.NumCoders; o++) f.UnpackSizes[o] = (UInt64)1 << 40;
             }
         },
         BLOCKSTREAM_NOMEM, "out of memory (a 3840 MiB window)"},
    };
    for (const HostileCase &c : cases) {
        /* Fresh archives for every case: the changes are made to the parsed copy. */
        archive7z_t a(bcj2);
        ASSERT_TRUE(a.open);
        ASSERT_EQ(a.db.db.Folders[0].NumCoders, 4u);
        cut_stream_t in = {{cut_look, cut_skip, cut_read, cut_seek}, &a.look.s, 0, (UInt64)-1, false};
        c.change(a.db, in);
        blockstream_t bs;
        int r = blockstream_open(&bs, &a.db, 0, &in.s);
        if (r == BLOCKSTREAM_OK) {
            std::vector<char> buf(1 << 20);
            while (r == BLOCKSTREAM_OK && bs.pos < bs.size) {
                UInt64 n = bs.size - bs.pos < buf.size() ? bs.size - bs.pos : buf.size();
                r = blockstream_read(&bs, buf.data(), (size_t)n);
            }
            blockstream_close(&bs);
        }
        EXPECT_EQ(r, c.code) << c.name << ": " << bs.why;
        EXPECT_STREQ(bs.why, c.why) << c.name;
        EXPECT_EQ(bs.mem, 0u) << c.name;
    }
    /* A single-coder block whose stored data is shorter than it claims. */
    archive7z_t a(lzma);
    ASSERT_TRUE(a.open);
    a.db.db.Folders[0].Coders[0].MethodID = 0;
    blockstream_t bs;
    EXPECT_EQ(blockstream_open(&bs, &a.db, 0, &a.look.s), BLOCKSTREAM_MALFORMED);
    EXPECT_STREQ(bs.why, "stored data of the wrong size");
    EXPECT_EQ(blockstream_open(&bs, &a.db, a.db.db.NumFolders, &a.look.s), BLOCKSTREAM_MALFORMED);
    EXPECT_STREQ(bs.why, "no such block");
}

/* Damaged packed data fails the read, or gives bytes that the files' CRCs refuse;
   it never runs on without end. */
TEST(Blockstream, DamagedDataEndsTheStream)
{
    std::wstring dir = e2e_workdir(L"blockstream_damaged"), src = source_tree(dir);
    std::wstring pack = dir + L"\\p.7z";
    ASSERT_TRUE(sevenzip_make(pack, src, L"-m0=LZMA:d=64k -mf=off"));
    std::string bytes = file_read(pack);
    for (size_t at = 40; at < 2000000; at += 150001) bytes[at] ^= 0x5A;
    file_write(pack, bytes);
    archive7z_t a(pack);
    ASSERT_TRUE(a.open);
    blockstream_t bs;
    std::string diff = stream_block(a, src, 0, {1 << 20}, &bs);
    EXPECT_NE(diff, "");
    blockstream_close(&bs);
}

}  // namespace
