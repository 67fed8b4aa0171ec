/* bytes.h: little-endian 32-bit fields of the saved forms (index files, snapshots),
   read and written byte by byte so that no alignment is assumed. */
#ifndef TOLVANE_BYTES_H
#define TOLVANE_BYTES_H

#include <stdint.h>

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

#endif
