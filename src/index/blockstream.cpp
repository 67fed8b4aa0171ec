/* blockstream.cpp: a 7z block decoded front to back on the LZMA SDK's decoder
   primitives. The block's coders and pack streams become a small tree of nodes; the
   root's output is the block. Each node produces its bytes on demand, pulling from
   its inputs into its own buffer, so memory is the coders' windows and a buffer per
   input, whatever the block's size. Block descriptions are outside input: every
   index and size in them is checked before it is used. */
#include "index/blockstream.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
#include "Bra.h"
#include "Lzma2Dec.h"
#include "LzmaDec.h"
}

#define METHOD_COPY  0x00
#define METHOD_LZMA2 0x21
#define METHOD_LZMA  0x030101
#define METHOD_BCJ   0x03030103
#define METHOD_ARM   0x03030501
#define METHOD_BCJ2  0x0303011B

#define ALLOC_HEAD 16               /* bytes before each block: its size, kept aligned */
#define BCJ2_PROBS (256 + 2)
#define WINDOW_MIN 4096             /* the smallest dictionary an LZMA stream names */

enum { NODE_PACK, NODE_COPY, NODE_LZMA, NODE_LZMA2, NODE_BCJ, NODE_ARM, NODE_BCJ2 };

/* A node's buffered view of one of its inputs. */
typedef struct input_t {
    int node;                   /* the node it reads from */
    Byte *buf;                  /* BLOCKSTREAM_BUF bytes (none for Copy) */
    size_t pos;                 /* next byte not yet used */
    size_t len;                 /* bytes held */
    int eof;                    /* the input has no more */
} input_t;

typedef struct blockstream_node_t {
    int kind;                   /* NODE_* */
    UInt64 size;                /* bytes it produces: pack stream size or unpack size */
    UInt64 done;                /* bytes produced so far */
    UInt64 start;               /* NODE_PACK: the stream's offset in the archive */
    const CSzCoderInfo *coder;  /* the coder, none for a pack stream */
    int nin;                    /* inputs in use */
    input_t in[4];              /* BCJ2: main, call, jump, range coder */
    CLzma2Dec lz;               /* LZMA uses lz.decoder; its dic is the window */
    int lz_ready;               /* probabilities allocated */
    size_t conv;                /* filters: bytes of in[0] converted, from pos on */
    UInt32 ip;                  /* filters: position of in[0].buf[0] in the output */
    UInt32 x86state;            /* BCJ: the converter's state between calls */
    UInt16 probs[BCJ2_PROBS];   /* BCJ2: its range coder's probabilities */
    UInt32 range, code;         /* BCJ2: range coder */
    int rc_ready;               /* BCJ2: the range coder has its first five bytes */
    int need_bit;               /* BCJ2: jb was output and its bit is still to decode */
    Byte jb;                    /* BCJ2: the jump opcode waiting for its bit */
    Byte prev;                  /* BCJ2: the byte before */
    UInt32 outpos;              /* BCJ2: bytes output, as the converter counts them */
    Byte pend[4];               /* BCJ2: a converted address still to output */
    int pend_n, pend_pos;       /* BCJ2: bytes of pend, and how many are out */
} blockstream_node_t;

static const struct {
    UInt64 id;
    const char *name;
} method_names[] = {
    {0x00, "Copy"},         {0x03, "Delta"},       {0x0A, "ARM64"},       {0x0B, "RISCV"},
    {0x21, "LZMA2"},        {0x020302, "Swap2"},   {0x020304, "Swap4"},   {0x030101, "LZMA"},
    {0x030401, "PPMD"},     {0x03030103, "BCJ"},   {0x0303011B, "BCJ2"},  {0x03030205, "PPC"},
    {0x03030401, "IA64"},   {0x03030501, "ARM"},   {0x03030701, "ARMT"},  {0x03030805, "SPARC"},
    {0x040108, "Deflate"},  {0x040109, "Deflate64"}, {0x040202, "BZip2"}, {0x06F10701, "7zAES"},
};

const char *blockstream_methodname(UInt64 id)
{
    for (const auto &m : method_names)
        if (m.id == id) return m.name;
    return NULL;
}

/* Records the first failure and its reason; returns the failure kept. */
static int fail(blockstream_t *bs, int code, const char *format, ...)
{
    if (!bs->error) {
        bs->error = code;
        va_list args;
        va_start(args, format);
        vsnprintf(bs->why, sizeof bs->why, format, args);
        va_end(args);
    }
    return bs->error;
}

/* The coders' allocator: every byte the stream holds is counted in mem. */
static void *bs_alloc(void *p, size_t size)
{
    blockstream_t *bs = (blockstream_t *)p;
    if (size > SIZE_MAX - ALLOC_HEAD) return NULL;
    char *m = (char *)malloc(size + ALLOC_HEAD);
    if (!m) return NULL;
    memcpy(m, &size, sizeof size);
    bs->mem += size;
    if (bs->mem > bs->mem_peak) bs->mem_peak = bs->mem;
    return m + ALLOC_HEAD;
}

static void bs_free(void *p, void *address)
{
    if (!address) return;
    blockstream_t *bs = (blockstream_t *)p;
    char *m = (char *)address - ALLOC_HEAD;
    size_t size;
    memcpy(&size, m, sizeof size);
    bs->mem -= size;
    free(m);
}

static int node_read(blockstream_t *bs, int n, Byte *dst, size_t want, size_t *got);

/* Refills an input's buffer after what it still holds. */
static int input_fill(blockstream_t *bs, input_t *in)
{
    if (in->pos > 0) {
        memmove(in->buf, in->buf + in->pos, in->len - in->pos);
        in->len -= in->pos;
        in->pos = 0;
    }
    size_t got = 0;
    int r = node_read(bs, in->node, in->buf + in->len, BLOCKSTREAM_BUF - in->len, &got);
    if (r) return r;
    if (!got) in->eof = 1;
    in->len += got;
    return BLOCKSTREAM_OK;
}

/* The next byte of an input into *b, -1 at its end. */
static int input_byte(blockstream_t *bs, input_t *in, int *b)
{
    if (in->pos == in->len) {
        if (!in->eof) {
            int r = input_fill(bs, in);
            if (r) return r;
        }
        if (in->pos == in->len) {
            *b = -1;
            return BLOCKSTREAM_OK;
        }
    }
    *b = in->buf[in->pos++];
    return BLOCKSTREAM_OK;
}

/* Bytes of the node still to come, as a request of want bytes may take them. */
static size_t node_clip(const blockstream_node_t *nd, size_t want)
{
    UInt64 rest = nd->size - nd->done;
    return rest < want ? (size_t)rest : want;
}

static int pack_read(blockstream_t *bs, blockstream_node_t *nd, Byte *dst, size_t want, size_t *got)
{
    want = node_clip(nd, want);
    if (!want) return BLOCKSTREAM_OK;
    if (!dst) {
        /* Dropped bytes of stored data are not read at all. */
        nd->done += want;
        *got = want;
        return BLOCKSTREAM_OK;
    }
    UInt64 at = nd->start + nd->done;
    if (bs->filepos != at) {
        if (LookInStream_SeekTo(bs->in, at) != SZ_OK) {
            bs->filepos = (UInt64)-1;
            return fail(bs, BLOCKSTREAM_READ, "the archive cannot be read");
        }
        bs->filepos = at;
    }
    /* The look-ahead buffer stays empty after the seek, so this reads the file itself. */
    size_t n = want;
    if (bs->in->Read(bs->in, dst, &n) != SZ_OK) {
        bs->filepos = (UInt64)-1;
        return fail(bs, BLOCKSTREAM_READ, "the archive cannot be read");
    }
    if (n == 0 || n > want) return fail(bs, BLOCKSTREAM_TRUNCATED, "the archive ends inside the block");
    bs->filepos += n;
    nd->done += n;
    *got = n;
    return BLOCKSTREAM_OK;
}

static int copy_read(blockstream_t *bs, blockstream_node_t *nd, Byte *dst, size_t want, size_t *got)
{
    want = node_clip(nd, want);
    if (!want) return BLOCKSTREAM_OK;
    int r = node_read(bs, nd->in[0].node, dst, want, got);
    if (r) return r;
    if (!*got) return fail(bs, BLOCKSTREAM_DATA, "the packed data ends early");
    nd->done += *got;
    return BLOCKSTREAM_OK;
}

/* Decodes up to *outlen bytes into the window, wrapping it, and copies them to dst
   when there is one (a skip leaves them in the window). As LzmaDec_DecodeToBuf. */
static SRes lz_run(blockstream_node_t *nd, Byte *dst, SizeT *outlen, const Byte *src, SizeT *srclen,
                   ELzmaStatus *status)
{
    CLzmaDec *d = &nd->lz.decoder;
    SizeT want = *outlen, inlen = *srclen;
    *outlen = *srclen = 0;
    for (;;) {
        if (d->dicPos == d->dicBufSize) d->dicPos = 0;
        SizeT start = d->dicPos;
        SizeT limit = want > d->dicBufSize - start ? d->dicBufSize : start + want;
        SizeT in = inlen;
        SRes res = nd->kind == NODE_LZMA2 ? Lzma2Dec_DecodeToDic(&nd->lz, limit, src, &in, LZMA_FINISH_ANY, status)
                                          : LzmaDec_DecodeToDic(d, limit, src, &in, LZMA_FINISH_ANY, status);
        src += in;
        inlen -= in;
        *srclen += in;
        SizeT n = d->dicPos - start;
        if (dst) {
            memcpy(dst, d->dic + start, n);
            dst += n;
        }
        want -= n;
        *outlen += n;
        if (res != SZ_OK) return res;
        if (n == 0 || want == 0) return SZ_OK;
    }
}

static int lz_read(blockstream_t *bs, blockstream_node_t *nd, Byte *dst, size_t want, size_t *got)
{
    want = node_clip(nd, want);
    input_t *in = &nd->in[0];
    while (*got < want) {
        if (in->pos == in->len && !in->eof) {
            int r = input_fill(bs, in);
            if (r) return r;
        }
        SizeT inlen = in->len - in->pos, outlen = want - *got;
        ELzmaStatus status;
        SRes res = lz_run(nd, dst ? dst + *got : NULL, &outlen, in->buf + in->pos, &inlen, &status);
        in->pos += inlen;
        *got += outlen;
        nd->done += outlen;
        if (res != SZ_OK) return fail(bs, BLOCKSTREAM_DATA, "the packed data does not decode");
        if (outlen || inlen) continue;
        /* No progress: the stream ended before its size, or its input did. */
        if (status == LZMA_STATUS_FINISHED_WITH_MARK || in->eof || in->pos < in->len)
            return fail(bs, BLOCKSTREAM_DATA, "the packed data ends early");
    }
    return BLOCKSTREAM_OK;
}

/* BCJ and ARM: in[0] holds converted bytes from pos to conv, then bytes that wait
   for more input before they can be converted; at the input's end they pass as
   they are, as in a whole-buffer conversion. */
static int filter_read(blockstream_t *bs, blockstream_node_t *nd, Byte *dst, size_t want, size_t *got)
{
    want = node_clip(nd, want);
    input_t *in = &nd->in[0];
    while (*got < want) {
        if (in->pos < nd->conv) {
            size_t n = nd->conv - in->pos;
            if (n > want - *got) n = want - *got;
            if (dst) memcpy(dst + *got, in->buf + in->pos, n);
            in->pos += n;
            *got += n;
            nd->done += n;
            continue;
        }
        size_t tail = in->len - nd->conv;
        memmove(in->buf, in->buf + nd->conv, tail);
        in->len = tail;
        in->pos = nd->conv = 0;
        if (!in->eof) {
            size_t n = 0;
            int r = node_read(bs, in->node, in->buf + in->len, BLOCKSTREAM_BUF - in->len, &n);
            if (r) return r;
            if (!n) in->eof = 1;
            in->len += n;
        }
        if (!in->len) return fail(bs, BLOCKSTREAM_DATA, "the packed data ends early");
        SizeT n = nd->kind == NODE_BCJ ? x86_Convert(in->buf, in->len, nd->ip, &nd->x86state, 0)
                                       : ARM_Convert(in->buf, in->len, nd->ip, 0);
        nd->ip += (UInt32)n;
        nd->conv = in->eof ? in->len : n;
    }
    return BLOCKSTREAM_OK;
}

#define BCJ2_TOP (1u << 24)
#define BCJ2_IS_J(b0, b1) (((b1) & 0xFE) == 0xE8 || ((b0) == 0x0F && ((b1) & 0xF0) == 0x80))

/* One bit of the BCJ2 range coder with probability *p. Returns a failure or OK. */
static int bcj2_bit(blockstream_t *bs, blockstream_node_t *nd, UInt16 *p, int *bit)
{
    UInt32 ttt = *p, bound = (nd->range >> 11) * ttt;
    if (nd->code < bound) {
        nd->range = bound;
        *p = (UInt16)(ttt + ((2048 - ttt) >> 5));
        *bit = 0;
    } else {
        nd->range -= bound;
        nd->code -= bound;
        *p = (UInt16)(ttt - (ttt >> 5));
        *bit = 1;
    }
    if (nd->range < BCJ2_TOP) {
        int b;
        int r = input_byte(bs, &nd->in[3], &b);
        if (r) return r;
        if (b < 0) return fail(bs, BLOCKSTREAM_DATA, "the packed data ends early");
        nd->range <<= 8;
        nd->code = (nd->code << 8) | (UInt32)b;
    }
    return BLOCKSTREAM_OK;
}

/* BCJ2 as the SDK's whole-buffer Bcj2_Decode, with its state kept between calls. */
static int bcj2_read(blockstream_t *bs, blockstream_node_t *nd, Byte *dst, size_t want, size_t *got)
{
    want = node_clip(nd, want);
    if (!nd->rc_ready) {
        nd->code = 0;
        nd->range = 0xFFFFFFFF;
        for (int i = 0; i < 5; i++) {
            int b;
            int r = input_byte(bs, &nd->in[3], &b);
            if (r) return r;
            if (b < 0) return fail(bs, BLOCKSTREAM_DATA, "the packed data ends early");
            nd->code = (nd->code << 8) | (UInt32)b;
        }
        nd->rc_ready = 1;
    }
    input_t *main_in = &nd->in[0];
    while (*got < want) {
        if (nd->pend_pos < nd->pend_n) {
            if (dst) dst[*got] = nd->pend[nd->pend_pos];
            nd->pend_pos++;
            nd->outpos++;
            ++*got;
            nd->done++;
            continue;
        }
        if (nd->need_bit) {
            UInt16 *p = nd->jb == 0xE8 ? nd->probs + nd->prev : nd->probs + (nd->jb == 0xE9 ? 256 : 257);
            int bit = 0;
            int r = bcj2_bit(bs, nd, p, &bit);
            if (r) return r;
            nd->need_bit = 0;
            if (!bit) {
                nd->prev = nd->jb;
                continue;
            }
            input_t *addr = nd->jb == 0xE8 ? &nd->in[1] : &nd->in[2];
            UInt32 src = 0;
            for (int i = 0; i < 4; i++) {
                int b;
                r = input_byte(bs, addr, &b);
                if (r) return r;
                if (b < 0) return fail(bs, BLOCKSTREAM_DATA, "the packed data ends early");
                src = (src << 8) | (UInt32)b;
            }
            UInt32 dest = src - (nd->outpos + 4);
            for (int i = 0; i < 4; i++) nd->pend[i] = (Byte)(dest >> (8 * i));
            nd->pend_n = 4;
            nd->pend_pos = 0;
            nd->prev = (Byte)(dest >> 24);
            continue;
        }
        if (main_in->pos == main_in->len) {
            int r = main_in->eof ? BLOCKSTREAM_OK : input_fill(bs, main_in);
            if (r) return r;
            if (main_in->pos == main_in->len) return fail(bs, BLOCKSTREAM_DATA, "the packed data ends early");
        }
        /* Plain bytes up to the next call or jump opcode. */
        const Byte *m = main_in->buf;
        size_t i = main_in->pos, end = main_in->len, room = want - *got;
        if (end - i > room) end = i + room;
        Byte prev = nd->prev;
        size_t start = i;
        int jump = 0;
        while (i < end) {
            Byte b = m[i++];
            if (BCJ2_IS_J(prev, b)) {
                jump = 1;
                nd->jb = b;
                break;
            }
            prev = b;
        }
        size_t n = i - start;
        if (dst) memcpy(dst + *got, m + start, n);
        main_in->pos = i;
        *got += n;
        nd->done += n;
        nd->outpos += (UInt32)n;
        nd->prev = prev;
        nd->need_bit = jump;
    }
    return BLOCKSTREAM_OK;
}

/* Produces up to want bytes of node n into dst (NULL: drop them); *got is 0 only at
   the node's end. */
static int node_read(blockstream_t *bs, int n, Byte *dst, size_t want, size_t *got)
{
    blockstream_node_t *nd = &bs->nodes[n];
    *got = 0;
    switch (nd->kind) {
    case NODE_PACK:
        return pack_read(bs, nd, dst, want, got);
    case NODE_COPY:
        return copy_read(bs, nd, dst, want, got);
    case NODE_LZMA:
    case NODE_LZMA2:
        return lz_read(bs, nd, dst, want, got);
    case NODE_BCJ:
    case NODE_ARM:
        return filter_read(bs, nd, dst, want, got);
    default:
        return bcj2_read(bs, nd, dst, want, got);
    }
}

/* The node kind of a coder, -1 when it is not one this stream decodes. */
static int coder_kind(const CSzCoderInfo *c)
{
    if (c->NumOutStreams != 1) return -1;
    if (c->NumInStreams == 4) return c->MethodID == METHOD_BCJ2 ? NODE_BCJ2 : -1;
    if (c->NumInStreams != 1) return -1;
    switch (c->MethodID) {
    case METHOD_COPY: return NODE_COPY;
    case METHOD_LZMA: return NODE_LZMA;
    case METHOD_LZMA2: return NODE_LZMA2;
    case METHOD_BCJ: return NODE_BCJ;
    case METHOD_ARM: return NODE_ARM;
    default: return -1;
    }
}

/* What building the tree of one block needs. */
typedef struct plan_t {
    const CSzArEx *db;
    const CSzFolder *f;
    UInt32 folder;              /* the block's index */
    UInt32 in_start[BLOCKSTREAM_CODERS];  /* first in-stream index of each coder */
    UInt32 out_start[BLOCKSTREAM_CODERS]; /* its out-stream index */
    UInt32 nin, nout;           /* in- and out-streams of the block */
    unsigned coders_used;       /* bit per coder already in the tree */
    unsigned packs_used;        /* bit per pack stream already in the tree */
} plan_t;

/* Appends the node of coder c and, first, the nodes of its inputs. */
static int build_coder(blockstream_t *bs, plan_t *pl, UInt32 c, int *out)
{
    if (pl->coders_used & (1u << c)) return fail(bs, BLOCKSTREAM_MALFORMED, "its methods form a loop");
    pl->coders_used |= 1u << c;
    const CSzCoderInfo *coder = pl->f->Coders + c;
    int me = bs->count++;
    blockstream_node_t *nd = &bs->nodes[me];
    nd->kind = coder_kind(coder);
    nd->coder = coder;
    nd->size = pl->f->UnpackSizes[pl->out_start[c]];
    nd->nin = (int)coder->NumInStreams;
    for (int k = 0; k < nd->nin; k++) {
        UInt32 j = pl->in_start[c] + (UInt32)k;
        int src = -1;
        for (UInt32 b = 0; b < pl->f->NumBindPairs && src < 0; b++) {
            if (pl->f->BindPairs[b].InIndex != j) continue;
            UInt32 o = pl->f->BindPairs[b].OutIndex, c2 = 0;
            while (c2 < pl->f->NumCoders && pl->out_start[c2] != o) c2++;
            if (c2 == pl->f->NumCoders) return fail(bs, BLOCKSTREAM_MALFORMED, "a stream of no method");
            int r = build_coder(bs, pl, c2, &src);
            if (r) return r;
        }
        for (UInt32 p = 0; p < pl->f->NumPackStreams && src < 0; p++) {
            if (pl->f->PackStreams[p] != j) continue;
            if (pl->packs_used & (1u << p)) return fail(bs, BLOCKSTREAM_MALFORMED, "a packed stream used twice");
            pl->packs_used |= 1u << p;
            src = bs->count++;
            blockstream_node_t *pk = &bs->nodes[src];
            pk->kind = NODE_PACK;
            pk->start = SzArEx_GetFolderStreamPos(pl->db, pl->folder, p);
            pk->size = pl->db->db.PackSizes[pl->db->FolderStartPackStreamIndex[pl->folder] + p];
        }
        if (src < 0) return fail(bs, BLOCKSTREAM_MALFORMED, "an input of no stream");
        bs->nodes[me].in[k].node = src;
    }
    *out = me;
    return BLOCKSTREAM_OK;
}

/* Checks the block's description and builds its tree. */
static int plan_block(blockstream_t *bs, const CSzArEx *db, UInt32 folder)
{
    if (folder >= db->db.NumFolders) return fail(bs, BLOCKSTREAM_MALFORMED, "no such block");
    plan_t pl;
    memset(&pl, 0, sizeof pl);
    pl.db = db;
    pl.f = db->db.Folders + folder;
    pl.folder = folder;
    const CSzFolder *f = pl.f;
    if (f->NumCoders == 0) return fail(bs, BLOCKSTREAM_MALFORMED, "a block without methods");
    for (UInt32 c = 0; c < f->NumCoders; c++) {
        const CSzCoderInfo *coder = f->Coders + c;
        if (coder_kind(coder) < 0) {
            const char *name = blockstream_methodname(coder->MethodID);
            if (name) return fail(bs, BLOCKSTREAM_UNSUPPORTED, "unsupported method %s", name);
            if (coder->MethodID >> 32)
                return fail(bs, BLOCKSTREAM_UNSUPPORTED, "unsupported method %lX%08lX",
                            (unsigned long)(coder->MethodID >> 32), (unsigned long)(coder->MethodID & 0xFFFFFFFF));
            return fail(bs, BLOCKSTREAM_UNSUPPORTED, "unsupported method %lX", (unsigned long)coder->MethodID);
        }
    }
    if (f->NumCoders > BLOCKSTREAM_CODERS || f->NumCoders + f->NumPackStreams > BLOCKSTREAM_NODES)
        return fail(bs, BLOCKSTREAM_UNSUPPORTED, "unsupported chain of %u methods", (unsigned)f->NumCoders);
    for (UInt32 c = 0; c < f->NumCoders; c++) {
        pl.in_start[c] = pl.nin;
        pl.out_start[c] = pl.nout;
        pl.nin += f->Coders[c].NumInStreams;
        pl.nout += f->Coders[c].NumOutStreams;
    }
    if (f->NumBindPairs != pl.nout - 1 || f->NumPackStreams + f->NumBindPairs != pl.nin || !f->UnpackSizes ||
        db->FolderStartPackStreamIndex[folder] > db->db.NumPackStreams ||
        f->NumPackStreams > db->db.NumPackStreams - db->FolderStartPackStreamIndex[folder])
        return fail(bs, BLOCKSTREAM_MALFORMED, "its streams do not add up");
    for (UInt32 b = 0; b < f->NumBindPairs; b++)
        if (f->BindPairs[b].InIndex >= pl.nin || f->BindPairs[b].OutIndex >= pl.nout)
            return fail(bs, BLOCKSTREAM_MALFORMED, "a stream index out of range");
    for (UInt32 p = 0; p < f->NumPackStreams; p++)
        if (f->PackStreams[p] >= pl.nin) return fail(bs, BLOCKSTREAM_MALFORMED, "a stream index out of range");
    /* The block is the one out-stream that feeds no other coder. */
    UInt32 root = pl.nout, roots = 0;
    for (UInt32 o = 0; o < pl.nout; o++) {
        UInt32 b = 0;
        while (b < f->NumBindPairs && f->BindPairs[b].OutIndex != o) b++;
        if (b == f->NumBindPairs) {
            root = o;
            roots++;
        }
    }
    if (roots != 1) return fail(bs, BLOCKSTREAM_MALFORMED, "not one output");
    UInt32 rc = 0;
    while (pl.out_start[rc] != root) rc++;
    bs->size = f->UnpackSizes[root];
    return build_coder(bs, &pl, rc, &bs->root);
}

/* Allocates the windows, buffers and states of the built tree. */
static int prepare_nodes(blockstream_t *bs)
{
    for (int n = 0; n < bs->count; n++) {
        blockstream_node_t *nd = &bs->nodes[n];
        if (nd->kind == NODE_PACK) continue;
        if (nd->kind == NODE_COPY) {
            if (bs->nodes[nd->in[0].node].size != nd->size)
                return fail(bs, BLOCKSTREAM_MALFORMED, "stored data of the wrong size");
            continue;
        }
        for (int k = 0; k < nd->nin; k++) {
            nd->in[k].buf = (Byte *)bs_alloc(bs, BLOCKSTREAM_BUF);
            if (!nd->in[k].buf) return fail(bs, BLOCKSTREAM_NOMEM, "out of memory");
        }
        if (nd->kind == NODE_BCJ2) {
            for (int i = 0; i < BCJ2_PROBS; i++) nd->probs[i] = 1024;
            continue;
        }
        if (nd->kind != NODE_LZMA && nd->kind != NODE_LZMA2) continue;
        const CBuf *props = &nd->coder->Props;
        CLzmaDec *d = &nd->lz.decoder;
        SRes res;
        if (nd->kind == NODE_LZMA) {
            LzmaDec_Construct(d);
            res = props->size >= LZMA_PROPS_SIZE ? LzmaDec_AllocateProbs(d, props->data, LZMA_PROPS_SIZE, &bs->alloc)
                                                 : SZ_ERROR_UNSUPPORTED;
        } else {
            Lzma2Dec_Construct(&nd->lz);
            res = props->size == 1 ? Lzma2Dec_AllocateProbs(&nd->lz, props->data[0], &bs->alloc) : SZ_ERROR_UNSUPPORTED;
        }
        if (res == SZ_ERROR_MEM) return fail(bs, BLOCKSTREAM_NOMEM, "out of memory");
        if (res != SZ_OK) return fail(bs, BLOCKSTREAM_MALFORMED, "bad coder properties");
        nd->lz_ready = 1;
        /* The window is the dictionary, but never more than the coder's whole output;
           matches reaching past the window are then damaged data, not reads before it. */
        UInt64 window = nd->size > WINDOW_MIN ? nd->size : WINDOW_MIN;
        if (window > d->prop.dicSize) window = d->prop.dicSize;
        d->dic = window <= SIZE_MAX / 2 ? (Byte *)bs_alloc(bs, (size_t)window) : NULL;
        if (!d->dic) return fail(bs, BLOCKSTREAM_NOMEM, "out of memory (a %u MiB window)", (unsigned)(window >> 20));
        d->dicBufSize = (SizeT)window;
        d->prop.dicSize = (UInt32)window;
        if (nd->kind == NODE_LZMA)
            LzmaDec_Init(d);
        else
            Lzma2Dec_Init(&nd->lz);
    }
    return BLOCKSTREAM_OK;
}

int blockstream_open(blockstream_t *bs, const CSzArEx *db, UInt32 folder, ILookInStream *in)
{
    memset(bs, 0, sizeof *bs);
    bs->alloc.Alloc = bs_alloc;
    bs->alloc.Free = bs_free;
    bs->in = in;
    bs->filepos = (UInt64)-1;
    bs->nodes = (blockstream_node_t *)bs_alloc(bs, BLOCKSTREAM_NODES * sizeof(blockstream_node_t));
    if (!bs->nodes) return fail(bs, BLOCKSTREAM_NOMEM, "out of memory");
    memset(bs->nodes, 0, BLOCKSTREAM_NODES * sizeof(blockstream_node_t));
    int r = plan_block(bs, db, folder);
    if (!r) r = prepare_nodes(bs);
    if (r) blockstream_close(bs);
    return r;
}

void blockstream_close(blockstream_t *bs)
{
    for (int n = 0; bs->nodes && n < bs->count; n++) {
        blockstream_node_t *nd = &bs->nodes[n];
        for (int k = 0; k < nd->nin; k++) bs_free(bs, nd->in[k].buf);
        if (nd->lz_ready) {
            LzmaDec_FreeProbs(&nd->lz.decoder, &bs->alloc);
            bs_free(bs, nd->lz.decoder.dic);
        }
    }
    bs_free(bs, bs->nodes);
    bs->nodes = NULL;
    bs->count = 0;
}

int blockstream_read(blockstream_t *bs, void *dst, size_t size)
{
    Byte *d = (Byte *)dst;
    if (!bs->nodes) return fail(bs, BLOCKSTREAM_MALFORMED, "the block is closed");
    while (size && !bs->error) {
        size_t got = 0;
        int r = node_read(bs, bs->root, d, size, &got);
        if (r) return r;
        if (!got) return fail(bs, BLOCKSTREAM_DATA, "the block ends early");
        d += got;
        size -= got;
        bs->pos += got;
    }
    return bs->error;
}

int blockstream_skip(blockstream_t *bs, UInt64 size)
{
    if (!bs->nodes) return fail(bs, BLOCKSTREAM_MALFORMED, "the block is closed");
    while (size && !bs->error) {
        size_t want = size > (1u << 30) ? (1u << 30) : (size_t)size;
        size_t got = 0;
        int r = node_read(bs, bs->root, NULL, want, &got);
        if (r) return r;
        if (!got) return fail(bs, BLOCKSTREAM_DATA, "the block ends early");
        size -= got;
        bs->pos += got;
    }
    return bs->error;
}
