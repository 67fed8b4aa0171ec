/* lzma86.h: the LZMA86 container of index files and snapshots: byte 0 the filter
   flag, bytes 1-5 the LZMA properties, bytes 6-13 the unpacked size, then the data.
   Snapshots are written with level 0, an 8 MiB dictionary and the x86 filter tried
   both ways; index tables in one fast pass without the filter. Readers take any
   properties the header names. */
#ifndef TOLVANE_LZMA86_H
#define TOLVANE_LZMA86_H

#include <stddef.h>

#define LZMA86_HEADER 14

/* Room an encoded stream of n source bytes may need (the encoder's worst case). */
size_t lzma86_packbound(size_t n);
/* Encodes src into dst (capacity cap); returns the stream size, 0 on failure (logged). */
size_t lzma86_pack(unsigned char *dst, size_t cap, const unsigned char *src, size_t n);
/* The same in one pass without the x86 filter (filter flag 0), for tables of records
   (not machine code, where the filter never wins), with settings chosen for speed
   on them, as every indexing is followed by a save. Returns as lzma86_pack. */
size_t lzma86_packplain(unsigned char *dst, size_t cap, const unsigned char *src, size_t n);
/* The unpacked size named by a stream's header; 0 when the header is short or the size
   exceeds limit (an outside file must not make us allocate without bound). */
size_t lzma86_unpacksize(const unsigned char *src, size_t n, size_t limit);
/* Decodes src into dst (capacity cap, at least the unpacked size); returns the bytes
   decoded, 0 on failure (logged). A stream that ends before the size its header
   names is a failure; decoding stops at that size, and what follows is not checked. */
size_t lzma86_unpack(unsigned char *dst, size_t cap, const unsigned char *src, size_t n);

#endif
