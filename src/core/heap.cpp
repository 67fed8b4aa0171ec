/* heap.cpp: growable byte and record arrays, their owned-record variant and their
   saved form. */
#include "core/heap.h"
#include "core/bytes.h"

#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/hash.h"
#include "core/log.h"
#include "core/strutil.h"

/* Default initial sizes in bytes, by heap id. */
static const int heap_defaultsize[HEAP_ID_COUNT] = {
    1024,        /* ID_HASH_ITEMS */
    1024,        /* ID_HASH_STR */
    64 * 1024,   /* ID_STATE_DEVICES */
    256 * 1024,  /* ID_STATE_DRIVERS */
    128 * 1024,  /* ID_STATE_TEXT */
    4 * 1024,    /* ID_DRIVERPACK_inffile */
    4 * 1024,    /* ID_DRIVERPACK_manufacturer */
    8 * 1024,    /* ID_DRIVERPACK_desc_list */
    8 * 1024,    /* ID_DRIVERPACK_HWID_list */
    32 * 1024,   /* ID_DRIVERPACK_text */
    128 * 1024,  /* ID_DRIVERPACK */
    8 * 1024,    /* ID_PARSE */
    8 * 1024,    /* ID_MATCHER */
    8 * 1024,    /* ID_MANAGER */
};

/* Bytes that unknown ids start with. */
#define HEAP_FALLBACK_SIZE 1024

#define DEDUP_BITS 13
#define DEDUP_SLOTS (1 << DEDUP_BITS) /* first capacity of a heap's string index */

static int heap_startsize(int id)
{
    if (id < 0 || id >= HEAP_ID_COUNT) return HEAP_FALLBACK_SIZE;
    return heap_defaultsize[id];
}

/* Stores the block address in the owner's variable, whatever pointer type it has. */
static void heap_setbase(heap_t *heap)
{
    if (heap->base) memcpy(heap->base, &heap->block, sizeof heap->block);
}

/* Offset of p inside the heap's block, or -1 when p points elsewhere. */
static intptr_t heap_inside(const heap_t *heap, const void *p)
{
    uintptr_t a = (uintptr_t)p, b = (uintptr_t)heap->block;
    if (!heap->block || a < b || a >= b + (uintptr_t)heap->capacity) return -1;
    return (intptr_t)(a - b);
}

/* The first slot at which a string of that code may lie: the code's high bits,
   spread by a multiplication, since codes of similar strings share low bits. */
static int dedup_home(const heapdedup_t *d, uint32_t code)
{
    return (int)((code * 2654435769u) >> d->shift);
}

/* Empties the index; it keeps its slots. */
static void dedup_empty(heap_t *heap)
{
    heapdedup_t *d = heap->dedup;
    if (!d) return;
    memset(d->slots, 0xFF, (size_t)d->capacity * sizeof(heapdedup_slot_t));
    d->count = 0;
}

/* Creates the index of a heap (capacity DEDUP_SLOTS). Returns 0 when out of memory
   (logged). */
static int dedup_create(heap_t *heap)
{
    heapdedup_t *d = (heapdedup_t *)calloc(1, sizeof *d);
    heapdedup_slot_t *slots = (heapdedup_slot_t *)malloc(DEDUP_SLOTS * sizeof *slots);
    if (!d || !slots) {
        log_error("No mem %d\n", (int)(DEDUP_SLOTS * sizeof *slots));
        free(d);
        free(slots);
        return 0;
    }
    d->slots = slots;
    d->capacity = DEDUP_SLOTS;
    d->shift = 32 - DEDUP_BITS;
    heap->dedup = d;
    dedup_empty(heap);
    return 1;
}

/* Doubles the index's slots. Returns 0 when out of memory (logged; it stays). */
static int dedup_grow(heapdedup_t *d)
{
    if (d->shift <= 1) return 0;
    int capacity = d->capacity * 2;
    heapdedup_slot_t *slots = (heapdedup_slot_t *)malloc((size_t)capacity * sizeof *slots);
    if (!slots) {
        log_error("No mem %d\n", (int)((size_t)d->capacity * 2 * sizeof *slots));
        return 0;
    }
    memset(slots, 0xFF, (size_t)capacity * sizeof *slots);
    heapdedup_t grown = {slots, capacity, d->shift - 1, d->count};
    for (int i = 0; i < d->capacity; i++) {
        const heapdedup_slot_t *s = &d->slots[i];
        if (s->length < 0) continue;
        int k = dedup_home(&grown, s->code);
        while (slots[k].length >= 0) k = (k + 1) & (capacity - 1);
        slots[k] = *s;
    }
    free(d->slots);
    *d = grown;
    return 1;
}

int heap_create(heap_t *heap, int id, void *base, int initsize, int itemsize)
{
    memset(heap, 0, sizeof *heap);
    heap->id = id;
    heap->base = base;
    heap->itemsize = itemsize;
    heap_setbase(heap);
    if (itemsize < 1) {
        log_error("ERROR in heap_create(): item size %d\n", itemsize);
        heap->itemsize = 1;
        return 0;
    }
    if (initsize <= 0) initsize = heap_startsize(id);
    char *block = (char *)malloc((size_t)initsize);
    if (!block) {
        log_error("No mem %d\n", initsize);
        return 0;
    }
    heap->block = block;
    heap->capacity = initsize;
    heap_setbase(heap);
    return 1;
}

void heap_destroy(heap_t *heap)
{
    if (heap->dedup) {
        free(heap->dedup->slots);
        free(heap->dedup);
        heap->dedup = NULL;
    }
    free(heap->block);
    heap->block = NULL;
    heap->used = 0;
    heap->capacity = 0;
    heap->count = 0;
    heap_setbase(heap);
}

int heap_truncate(heap_t *heap, int n)
{
    dedup_empty(heap);
    heap->count = 0;
    if (n < 0) {
        log_error("ERROR in heap_truncate(): negative size %d\n", n);
        n = 0;
    }
    if (n > heap->used) {
        int old = heap->used;
        if (!heap_grow(heap, n - old)) {
            heap->used = 0;
            return 0;
        }
        memset(heap->block + old, 0, (size_t)(n - old));
    }
    heap->used = n;
    return 1;
}

/* Moves the contents to a fresh block of cap bytes and rewrites the owner's base.
   Returns 0 when the block could not be allocated (logged; the heap keeps its own). */
static int heap_moveto(heap_t *heap, int cap)
{
    char *block = (char *)malloc((size_t)cap);
    if (!block) {
        log_error("No mem %d\n", cap);
        return 0;
    }
    if (heap->used > 0) {
        memcpy(block, heap->block, (size_t)heap->used);
        /* Zeroed so that a stale address into the old block shows up at once. */
        memset(heap->block, 0, (size_t)heap->used);
    }
    free(heap->block);
    heap->block = block;
    heap->capacity = cap;
    heap_setbase(heap);
    return 1;
}

int heap_grow(heap_t *heap, int n)
{
    if (n < 0) {
        log_error("ERROR in heap_grow(): negative size %d\n", n);
        return 0;
    }
    int64_t need = (int64_t)heap->used + n;
    if (need <= heap->capacity) return 1;
    if (need > INT_MAX) {
        log_error("ERROR in heap_grow(): %d more bytes after %d overflow the heap\n", n, heap->used);
        return 0;
    }
    /* Starting from the default keeps a heap without a block (failed create,
       destroyed) from doubling 0 forever. */
    int64_t cap = heap->capacity > 0 ? heap->capacity : heap_startsize(heap->id);
    while (cap < need) cap *= 2;
    if (cap > INT_MAX) cap = INT_MAX;

    return heap_moveto(heap, (int)cap);
}

int heap_relocate(heap_t *heap)
{
    if (!heap->block) return 1;
    return heap_moveto(heap, heap->capacity);
}

int heap_claim(heap_t *heap, int n)
{
    if (!heap_grow(heap, n)) return -1;
    int offset = heap->used;
    heap->used += n;
    return offset;
}

int heap_additem_index(heap_t *heap)
{
    if (!heap_grow(heap, heap->itemsize)) return -1;
    memset(heap->block + heap->used, 0, (size_t)heap->itemsize);
    heap->used += heap->itemsize;
    return heap->count++;
}

void *heap_additem_addr(heap_t *heap)
{
    if (heap_additem_index(heap) < 0) return NULL;
    return heap->block + heap->used - heap->itemsize;
}

int heap_additems(heap_t *heap, const void *items, int n)
{
    int64_t bytes = (int64_t)n * heap->itemsize;
    if (n < 0 || (n > 0 && !items) || bytes > INT_MAX) {
        log_error("ERROR in heap_additems(): %d records of %d bytes\n", n, heap->itemsize);
        return -1;
    }
    if (!heap_grow(heap, (int)bytes)) return -1;
    if (n > 0) memcpy(heap->block + heap->used, items, (size_t)bytes);
    heap->used += (int)bytes;
    int first = heap->count;
    heap->count += n;
    return first;
}

void heap_droplast(heap_t *heap)
{
    if (heap->count <= 0 || heap->used < heap->itemsize) {
        log_error("ERROR in heap_droplast(): no record to drop\n");
        return;
    }
    heap->count--;
    heap->used -= heap->itemsize;
}

/* Appends n bytes after making room for n + extra. A source inside the heap's own
   block (text copied from the same heap) is re-based after the growth, which frees
   the block it was read from. Returns the offset or -1. */
static int heap_put(heap_t *heap, const void *bytes, int n, int extra)
{
    if (n < 0 || (n > 0 && !bytes) || n > INT_MAX - extra) {
        log_error("ERROR in heap_put(): %d bytes at %p\n", n, bytes);
        return -1;
    }
    intptr_t inside = heap_inside(heap, bytes);
    if (!heap_grow(heap, n + extra)) return -1;
    const char *src = inside >= 0 ? heap->block + inside : (const char *)bytes;
    int offset = heap->used;
    if (n > 0) memmove(heap->block + offset, src, (size_t)n);
    heap->used += n;
    return offset;
}

int heap_putbytes(heap_t *heap, const void *bytes, int n)
{
    return heap_put(heap, bytes, n, 0);
}

int heap_putstr(heap_t *heap, const char *text)
{
    size_t len = text ? strlen(text) : 0;
    if (!text || len >= INT_MAX) {
        log_error("ERROR in heap_putstr(): no string or one too long\n");
        return -1;
    }
    return heap_putbytesz(heap, text, (int)len);
}

int heap_putbytesz(heap_t *heap, const void *bytes, int n)
{
    int offset = heap_put(heap, bytes, n, 1);
    if (offset < 0) return -1;
    heap->block[heap->used++] = 0;
    return offset;
}

int heap_putlowerz(heap_t *heap, const void *bytes, int n)
{
    int offset = heap_putbytesz(heap, bytes, n);
    if (offset < 0) return -1;
    mem_tolower(heap->block + offset, n);
    return offset;
}

void heap_prefetchunique(const heap_t *heap, uint32_t code)
{
    if (heap->dedup) __builtin_prefetch(&heap->dedup->slots[dedup_home(heap->dedup, code)]);
}

int heap_putbytesz_unique(heap_t *heap, const void *bytes, int n)
{
    /* A bad call is refused by the other, whatever its code. */
    return heap_putbytesz_unique_code(heap, bytes, n, hash_keycode(bytes, n > 0 && bytes ? n : 0));
}

int heap_putbytesz_unique_code(heap_t *heap, const void *bytes, int n, uint32_t code)
{
    if (n < 0 || (n > 0 && !bytes) || n == INT_MAX) {
        log_error("ERROR in heap_putbytesz_unique(): %d bytes at %p\n", n, bytes);
        return -1;
    }
    intptr_t inside = heap_inside(heap, bytes);
    if (!heap_grow(heap, n + 1)) return -1;
    const char *src = inside >= 0 ? heap->block + inside : (const char *)bytes;
    if (!heap->dedup && !dedup_create(heap)) return -1;

    heapdedup_t *d = heap->dedup;
    int k = dedup_home(d, code);
    for (;; k = (k + 1) & (d->capacity - 1)) {
        const heapdedup_slot_t *s = &d->slots[k];
        if (s->length < 0) break;
        if (s->code == code && s->length == n && bytes_equal(heap->block + s->offset, src, n))
            return s->offset;
    }
    int offset = heap_putbytesz(heap, src, n);
    if (offset < 0) return -1;
    /* At most half the slots are used, so that searches stay short. An index that
       cannot grow fills up to three quarters; then strings are still stored, only
       not shared (free slots must remain, or a search would not end). */
    if ((d->count + 1) * 2 > d->capacity && !dedup_grow(d) && (d->count + 1) * 4 > d->capacity * 3) return offset;
    k = dedup_home(d, code);
    while (d->slots[k].length >= 0) k = (k + 1) & (d->capacity - 1);
    d->slots[k].code = code;
    d->slots[k].offset = offset;
    d->slots[k].length = n;
    d->count++;
    return offset;
}

void *heap_addowned(heap_t *heap, int record_size)
{
    if (heap->itemsize != (int)sizeof(void *)) {
        log_error("ERROR in heap_addowned(): item size %d is not a pointer's\n", heap->itemsize);
        return NULL;
    }
    if (record_size < 1) {
        log_error("ERROR in heap_addowned(): record size %d\n", record_size);
        return NULL;
    }
    void *record = calloc(1, (size_t)record_size);
    if (!record) {
        log_error("No mem %d\n", record_size);
        return NULL;
    }
    void **slot = (void **)heap_additem_addr(heap);
    if (!slot) {
        free(record);
        return NULL;
    }
    *slot = record;
    return record;
}

void *heap_ownedat(const heap_t *heap, int index)
{
    if (index < 0 || index >= heap->count || heap->itemsize != (int)sizeof(void *)) return NULL;
    return ((void *const *)heap->block)[index];
}

void heap_freeowned(heap_t *heap, void (*free_record)(void *record))
{
    for (int i = 0; i < heap->count; i++) {
        void *record = heap_ownedat(heap, i);
        if (!record) continue;
        if (free_record) free_record(record);
        free(record);
    }
    heap_truncate(heap, 0);
}

char *heap_serialize(const heap_t *heap, char *out)
{
    le_put32(out, heap->used);
    le_put32(out + 4, heap->count);
    if (heap->used > 0) memcpy(out + HEAP_SAVED_HEADER, heap->block, (size_t)heap->used);
    return out + HEAP_SAVED_HEADER + heap->used;
}

const char *heap_deserialize(heap_t *heap, const char *in, const char *end)
{
    /* Its offsets describe the contents being replaced. */
    dedup_empty(heap);
    heap->used = 0;
    heap->count = 0;

    if (!in || !end || end < in || end - in < HEAP_SAVED_HEADER) {
        log_error("ERROR in heap_deserialize(): %d bytes, shorter than the header\n",
                  in && end && end >= in ? (int)(end - in) : 0);
        return NULL;
    }
    int32_t used = le_get32(in);
    int32_t count = le_get32(in + 4);
    ptrdiff_t present = end - in - HEAP_SAVED_HEADER;
    if (used < 0 || used > present) {
        log_error("ERROR in heap_deserialize(): %d used bytes, %d present\n", (int)used,
                  present > INT_MAX ? INT_MAX : (int)present);
        return NULL;
    }
    /* A record heap holds exactly count records; a byte heap keeps count 0, so any
       count up to its bytes is harmless. */
    int fits = heap->itemsize > 1 ? (int64_t)count * heap->itemsize == used
                                  : count >= 0 && count <= used;
    if (count < 0 || !fits) {
        log_error("ERROR in heap_deserialize(): %d items do not fit %d bytes of %d-byte items\n",
                  (int)count, (int)used, heap->itemsize);
        return NULL;
    }
    if (!heap_grow(heap, used)) {
        log_error("ERROR in heap_deserialize(): no room for %d bytes\n", (int)used);
        return NULL;
    }
    if (used > 0) memcpy(heap->block, in + HEAP_SAVED_HEADER, (size_t)used);
    heap->used = used;
    heap->count = count;
    return in + HEAP_SAVED_HEADER + used;
}
