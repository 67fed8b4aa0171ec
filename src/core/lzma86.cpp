/* lzma86.cpp: LZMA86 encoding and decoding through the LZMA SDK. */
#include "core/lzma86.h"

#include "core/log.h"

extern "C" {
#include "Lzma86.h"
}

#define LZMA86_DICT 0x800000

size_t lzma86_packbound(size_t n)
{
    /* The LZMA SDK's own worst-case rule: the input, an eighth more, and a margin. */
    return n + n / 8 + 1024 + LZMA86_HEADER;
}

/* Lzma86_Encode with the filter mode given (SZ_FILTER_*). */
static size_t pack_with(unsigned char *dst, size_t cap, const unsigned char *src, size_t n, int filter)
{
    size_t out = cap;
    SRes res = Lzma86_Encode(dst, &out, src, n, 0, LZMA86_DICT, filter);
    if (res != SZ_OK) {
        log_error("ERROR in lzma86_pack(): error %d\n", (int)res);
        return 0;
    }
    return out;
}

size_t lzma86_pack(unsigned char *dst, size_t cap, const unsigned char *src, size_t n)
{
    return pack_with(dst, cap, src, n, SZ_FILTER_AUTO);
}

size_t lzma86_packplain(unsigned char *dst, size_t cap, const unsigned char *src, size_t n)
{
    return pack_with(dst, cap, src, n, SZ_FILTER_NO);
}

size_t lzma86_unpacksize(const unsigned char *src, size_t n, size_t limit)
{
    UInt64 size = 0;
    if (Lzma86_GetUnpackSize(src, n, &size) != SZ_OK) return 0;
    if (size > limit) return 0;
    return (size_t)size;
}

size_t lzma86_unpack(unsigned char *dst, size_t cap, const unsigned char *src, size_t n)
{
    UInt64 want = 0;
    if (Lzma86_GetUnpackSize(src, n, &want) != SZ_OK || want > cap) {
        log_error("ERROR in lzma86_unpack(): bad header\n");
        return 0;
    }
    SizeT out = (SizeT)want, in = n;
    SRes res = Lzma86_Decode(dst, &out, src, &in);
    if (res != SZ_OK || out != want) {
        log_error("ERROR in lzma86_unpack(): error %d (%u of %u bytes)\n", (int)res, (unsigned)out, (unsigned)want);
        return 0;
    }
    return out;
}
