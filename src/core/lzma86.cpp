/* lzma86.cpp: LZMA86 encoding and decoding through the LZMA SDK. */
#include "core/lzma86.h"

#include "core/log.h"

extern "C" {
#include "Alloc.h"
#include "Lzma86.h"
#include "LzmaEnc.h"
}

#define LZMA86_DICT 0x800000

/* The plain pass over index tables. Their records repeat at short range (each a few
   fields off its neighbour), so a small window finds nearly every match a large one
   would, in memory that stays in the cache; two candidates per position and the
   longest match length skip the work that long runs of similar records would cost
   in the search; and positions and literals taken as 4-byte fields (lp 2, pb 2, one
   bit of the byte before) fit records made of 32-bit fields. About four times faster
   than level 0 with its 8 MiB window, for files a few percent larger. */
#define PLAIN_DICT (64 * 1024)
#define PLAIN_FASTBYTES 273
#define PLAIN_CUTVALUE 2
#define PLAIN_LC 1
#define PLAIN_LP 2
#define PLAIN_PB 2
#define LZMA86_PROPS 5

static void *plain_alloc(void *p, size_t size)
{
    (void)p;
    return MyAlloc(size);
}

static void plain_free(void *p, void *address)
{
    (void)p;
    MyFree(address);
}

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
    if (cap < LZMA86_HEADER) {
        log_error("ERROR in lzma86_pack(): error %d\n", (int)SZ_ERROR_OUTPUT_EOF);
        return 0;
    }
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 0;
    props.dictSize = PLAIN_DICT;
    props.fb = PLAIN_FASTBYTES;
    props.mc = PLAIN_CUTVALUE;
    props.lc = PLAIN_LC;
    props.lp = PLAIN_LP;
    props.pb = PLAIN_PB;
    props.numThreads = 1;
    ISzAlloc alloc = {plain_alloc, plain_free};
    /* The container: no filter, the properties, the size, then the data. */
    dst[0] = 0;
    for (int i = 0; i < 8; i++) dst[1 + LZMA86_PROPS + i] = (unsigned char)((UInt64)n >> (8 * i));
    SizeT out = cap - LZMA86_HEADER, propsize = LZMA86_PROPS;
    SRes res = LzmaEncode(dst + LZMA86_HEADER, &out, src, n, &props, dst + 1, &propsize, 0, NULL, &alloc, &alloc);
    if (res != SZ_OK || propsize != LZMA86_PROPS) {
        log_error("ERROR in lzma86_pack(): error %d\n", (int)res);
        return 0;
    }
    return LZMA86_HEADER + out;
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
