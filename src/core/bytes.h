/* bytes.h: little-endian 32-bit fields of the saved forms (index files, snapshots),
   read and written byte by byte so that no alignment is assumed, and the equality
   test of byte strings that the tables of keys and texts share. */
#ifndef TOLVANE_BYTES_H
#define TOLVANE_BYTES_H

#include <stdint.h>
#include <string.h>

static inline void le_put32(void *out, int32_t v)
{
    unsigned char *o = (unsigned char *)out;
    uint32_t u = (uint32_t)v;
    for (int i = 0; i < 4; i++) o[i] = (unsigned char)(u >> (8 * i));
}

static inline int32_t le_get32(const void *in)
{
    const unsigned char *p = (const unsigned char *)in;
    uint32_t u = 0;
    for (int i = 0; i < 4; i++) u |= (uint32_t)p[i] << (8 * i);
    return (int32_t)u;
}

/* 1 when the n bytes at a and b are equal. Compared a word at a time here: keys and
   texts are mostly hardware IDs of 20 to 60 bytes, and the C library's memcmp of
   the system this runs under compares byte by byte behind a call. */
static inline int bytes_equal(const void *a, const void *b, int n)
{
    const unsigned char *p = (const unsigned char *)a, *q = (const unsigned char *)b;
    for (; n >= 4; p += 4, q += 4, n -= 4) {
        uint32_t x, y;
        memcpy(&x, p, 4);
        memcpy(&y, q, 4);
        if (x != y) return 0;
    }
    for (; n > 0; p++, q++, n--)
        if (*p != *q) return 0;
    return 1;
}

#endif
