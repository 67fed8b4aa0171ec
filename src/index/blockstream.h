/* blockstream.h: one block (folder) of a 7z archive decoded as a stream, front to
   back, through fixed windows, so that the files of a large solid block are reached
   in order without the block ever being held whole. It decodes the methods of the
   LZMA SDK's own 7z reader: Copy, LZMA, LZMA2, and the BCJ, ARM and BCJ2 filters. */
#ifndef TOLVANE_BLOCKSTREAM_H
#define TOLVANE_BLOCKSTREAM_H

#include <stddef.h>

extern "C" {
#include "7z.h"
}

#define BLOCKSTREAM_CODERS 4        /* most coders a block may chain, as the SDK's reader */
#define BLOCKSTREAM_NODES (2 * BLOCKSTREAM_CODERS) /* coders and pack streams */
#define BLOCKSTREAM_BUF (256 * 1024) /* bytes of each coder's input buffer */

/* Results; each failure also leaves its reason in the stream's why. */
enum {
    BLOCKSTREAM_OK = 0,
    BLOCKSTREAM_UNSUPPORTED,    /* a method or a chain of methods it cannot decode */
    BLOCKSTREAM_MALFORMED,      /* the block's description does not hold together */
    BLOCKSTREAM_NOMEM,          /* a window or buffer could not be allocated */
    BLOCKSTREAM_DATA,           /* the packed data does not decode, or ends early */
    BLOCKSTREAM_TRUNCATED,      /* the archive ends inside the block's packed data */
    BLOCKSTREAM_READ            /* the archive could not be read */
};

struct blockstream_node_t;

/* One open block. The decoder state lives in nodes: one per coder and pack stream. */
typedef struct blockstream_t {
    ISzAlloc alloc;             /* first: the coders' allocator, which counts into mem */
    ILookInStream *in;          /* the archive (borrowed); seeked and read while open */
    UInt64 filepos;             /* where in reads next, to spare needless seeks */
    struct blockstream_node_t *nodes; /* BLOCKSTREAM_NODES slots, count in use */
    int count;                  /* nodes in use */
    int root;                   /* the node whose output is the block */
    UInt64 size;                /* bytes the block unpacks to */
    UInt64 pos;                 /* bytes of it delivered (read or skipped) so far */
    size_t mem;                 /* bytes allocated for the stream now */
    size_t mem_peak;            /* most bytes allocated at once since open */
    int error;                  /* the first failure (BLOCKSTREAM_*); every later read fails */
    char why[128];              /* its reason, for the log: "unsupported method Delta" */
} blockstream_t;

/* Opens block folder of the archive db (opened on in by SzArEx_Open) at its start.
   Returns BLOCKSTREAM_OK; else a failure with bs->why set, bs then closed. */
int blockstream_open(blockstream_t *bs, const CSzArEx *db, UInt32 folder, ILookInStream *in);
/* Frees every window and buffer; bs is then closed (a second close does nothing),
   keeping error, why and mem_peak for the caller's log. */
void blockstream_close(blockstream_t *bs);

/* Decodes the next size bytes into dst. Returns BLOCKSTREAM_OK; else a failure
   (also when the block ends first), dst then holding an undefined part. */
int blockstream_read(blockstream_t *bs, void *dst, size_t size);
/* Decodes the next size bytes and drops them. Returns as blockstream_read. */
int blockstream_skip(blockstream_t *bs, UInt64 size);

/* The name of a 7z method id ("LZMA2", "Delta"), or NULL for one it does not know. */
const char *blockstream_methodname(UInt64 id);

#endif
