/* Tests of the LZMA86 container: round trips and refusal of damaged streams. */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/lzma86.h"

static std::vector<unsigned char> sample(size_t n)
{
    std::vector<unsigned char> v(n);
    unsigned x = 12345;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245 + 12345;
        v[i] = (i % 7 == 0) ? (unsigned char)(x >> 24) : (unsigned char)("E8 call\x00\xE8"[i % 9]);
    }
    return v;
}

static std::vector<unsigned char> pack(const std::vector<unsigned char> &src)
{
    std::vector<unsigned char> out(lzma86_packbound(src.size()));
    size_t n = lzma86_pack(out.data(), out.size(), src.data(), src.size());
    out.resize(n);
    return out;
}

TEST(Lzma86, RoundTrip)
{
    for (size_t n : {0u, 1u, 1000u, 300000u}) {
        std::vector<unsigned char> src = sample(n);
        std::vector<unsigned char> packed = pack(src);
        ASSERT_GE(packed.size(), (size_t)LZMA86_HEADER) << n;
        EXPECT_EQ(lzma86_unpacksize(packed.data(), packed.size(), 1 << 30), n);
        std::vector<unsigned char> back(n + 1);
        EXPECT_EQ(lzma86_unpack(back.data(), back.size(), packed.data(), packed.size()), n);
        EXPECT_TRUE(n == 0 || memcmp(back.data(), src.data(), n) == 0) << n;
    }
}

/* Without the filter: one pass, the flag byte 0, read back by the same reader. */
TEST(Lzma86, PlainStreamsKeepTheFilterFlag)
{
    for (size_t n : {0u, 1000u, 300000u}) {
        std::vector<unsigned char> src = sample(n);
        std::vector<unsigned char> out(lzma86_packbound(n));
        size_t size = lzma86_packplain(out.data(), out.size(), src.data(), n);
        ASSERT_GE(size, (size_t)LZMA86_HEADER) << n;
        EXPECT_EQ(out[0], 0) << n;
        std::vector<unsigned char> back(n + 1);
        EXPECT_EQ(lzma86_unpack(back.data(), back.size(), out.data(), size), n);
        EXPECT_TRUE(n == 0 || memcmp(back.data(), src.data(), n) == 0) << n;
    }
}

/* Bytes that do not compress still fit the room callers make for the worst case. */
TEST(Lzma86, PlainStreamOfNoiseFitsTheBound)
{
    std::vector<unsigned char> src(1 << 20);
    unsigned x = 99;
    for (unsigned char &c : src) {
        x = x * 1103515245 + 12345;
        c = (unsigned char)(x >> 23);
    }
    std::vector<unsigned char> out(lzma86_packbound(src.size()));
    size_t size = lzma86_packplain(out.data(), out.size(), src.data(), src.size());
    ASSERT_GT(size, src.size());
    std::vector<unsigned char> back(src.size());
    EXPECT_EQ(lzma86_unpack(back.data(), back.size(), out.data(), size), src.size());
    EXPECT_EQ(back, src);
}

TEST(Lzma86, DamagedStreamsAreRefused)
{
    std::vector<unsigned char> src = sample(50000);
    std::vector<unsigned char> packed = pack(src);
    std::vector<unsigned char> back(src.size());

    std::vector<unsigned char> truncated(packed.begin(), packed.begin() + packed.size() / 2);
    EXPECT_EQ(lzma86_unpack(back.data(), back.size(), truncated.data(), truncated.size()), 0u);

    EXPECT_EQ(lzma86_unpack(back.data(), back.size(), packed.data(), 5), 0u) << "short header";
    EXPECT_EQ(lzma86_unpacksize(packed.data(), 5, 1 << 30), 0u);
    EXPECT_EQ(lzma86_unpacksize(packed.data(), packed.size(), 100), 0u) << "over the limit";
    EXPECT_EQ(lzma86_unpack(back.data(), 100, packed.data(), packed.size()), 0u) << "too small a buffer";

    std::vector<unsigned char> bigger = packed;
    bigger[6] = 0xFF;  /* a size larger than the data holds */
    bigger[7] = 0xFF;
    std::vector<unsigned char> room(1 << 20);
    EXPECT_EQ(lzma86_unpack(room.data(), room.size(), bigger.data(), bigger.size()), 0u);
}
