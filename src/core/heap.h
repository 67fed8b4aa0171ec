/* heap.h: growable arrays of bytes or fixed-size records, where the program keeps
   almost all of its data. The block moves when it grows, so owners refer into it by
   offset or index and read it through a base pointer that the heap keeps current.
   Heaps are saved in snapshot and index files as they are. */
#ifndef TOLVANE_HEAP_H
#define TOLVANE_HEAP_H

#include <stdint.h>

struct heapdedup_t;

/* Heap ids; each selects a default initial size (heap_create with size 0). */
enum {
    ID_HASH_ITEMS = 0,             /* 1 KiB: entries of a hash table */
    ID_HASH_STR = 1,               /* 1 KiB: key texts of a hash table */
    ID_STATE_DEVICES = 2,          /* 64 KiB: device_t records of a state */
    ID_STATE_DRIVERS = 3,          /* 256 KiB: driver_t records of a state */
    ID_STATE_TEXT = 4,             /* 128 KiB: text of a state */
    ID_DRIVERPACK_inffile = 5,     /* 4 KiB: inffile_t records of a pack */
    ID_DRIVERPACK_manufacturer = 6,/* 4 KiB: manufacturer_t records of a pack */
    ID_DRIVERPACK_desc_list = 7,   /* 8 KiB: desc_t records of a pack */
    ID_DRIVERPACK_HWID_list = 8,   /* 8 KiB: hwid_t records of a pack */
    ID_DRIVERPACK_text = 9,        /* 32 KiB: text of a pack */
    ID_DRIVERPACK = 10,            /* 128 KiB: the packs of a collection (owned records) */
    ID_PARSE = 11,                 /* 8 KiB: expanded INF values of a parse */
    ID_MATCHER = 12,               /* 8 KiB: result arrays of a matcher */
    ID_MANAGER = 13,               /* 8 KiB: items of an item list */
    HEAP_ID_COUNT = 14
};

#define HEAP_SAVED_HEADER 8        /* bytes before the contents in the saved form */

/* Record heaps (item size above 1) keep used = count * item size; byte heaps
   (item size 1) have count 0 and are appended to with the put operations. */
typedef struct heap_t {
    int id;                        /* ID_*: selects the default initial size */
    void *base;                    /* address of the owner's pointer variable (a T ** of
                                      any T), kept equal to block; NULL: none */
    char *block;                   /* current memory block, NULL while capacity is 0 */
    int used;                      /* bytes in use from the start of the block */
    int capacity;                  /* bytes allocated */
    int itemsize;                  /* bytes per record; 1 for text heaps */
    int count;                     /* records; changed only by the record operations */
    struct heapdedup_t *dedup;     /* byte string -> offset, for heap_putbytesz_unique;
                                      NULL until its first use */
} heap_t;

/* The index of the strings heap_putbytesz_unique stored: an open-addressed table
   of their offsets, compared against the heap's own text, so that a string is
   neither copied a second time nor found by walking a chain. Never saved. */
typedef struct heapdedup_t {
    struct heapdedup_slot_t *slots; /* capacity slots; a free one has length -1 */
    int capacity;                  /* a power of two */
    int shift;                     /* 32 less the bits of capacity */
    int count;                     /* strings indexed */
} heapdedup_t;

/* One indexed string. */
typedef struct heapdedup_slot_t {
    uint32_t code;                 /* hash_keycode of its bytes */
    int32_t offset;                /* its offset in the heap */
    int32_t length;                /* its bytes, terminator not counted; -1: free slot */
} heapdedup_slot_t;

/* Create and free. */

/* Allocates initsize bytes (0: the id's default) and stores the block address in
   *base. Returns 1; 0 when the allocation failed ("No mem %d\n" logged) or the item
   size is below 1 (the heap is then left without a block, usable by the appending
   operations, which allocate afresh). */
int heap_create(heap_t *heap, int id, void *base, int initsize, int itemsize);
/* Frees the block and the deduplication table; block and *base become NULL. The heap
   stays usable: the next append allocates a new block. */
void heap_destroy(heap_t *heap);
/* Empties the deduplication table, sets count 0 and used n (bytes beyond the old
   used bytes are zeroed, so truncating a fresh text heap to 2 gives two zero bytes).
   Returns 1; 0 when room for n bytes could not be had (logged; used is then 0). */
int heap_truncate(heap_t *heap, int n);

/* Operations. Offsets and indexes stay valid across appends; addresses into the
   block are valid until the next append. Sources may lie inside the heap itself. */

/* Makes room for n more bytes, doubling the capacity (from the id's default when
   it is 0). Returns 1; 0 when n is negative, used + n exceeds the int range, or the
   allocation failed ("No mem %d\n" logged): the heap then keeps its old block. */
int heap_grow(heap_t *heap, int n);
/* Moves the contents to a fresh block of the same capacity, zeroing the old one's
   used bytes before it is freed. Returns 1 (also without a block); 0 when the new
   block could not be allocated (logged; the heap keeps its block). */
int heap_relocate(heap_t *heap);
/* Reserves n bytes at the end, contents as they are. Returns their offset, -1 on failure. */
int heap_claim(heap_t *heap, int n);
/* Appends one zeroed record. Returns its index, -1 on failure. */
int heap_additem_index(heap_t *heap);
/* Appends one zeroed record. Returns its address (valid until the next append),
   NULL on failure. */
void *heap_additem_addr(heap_t *heap);
/* Appends n records copied from items (n >= 0). Returns the index of the first; -1
   on failure (logged), nothing appended. */
int heap_additems(heap_t *heap, const void *items, int n);
/* Removes the last record; nothing (logged) when there is none. */
void heap_droplast(heap_t *heap);
/* Appends a copy of n bytes. Returns its offset, -1 on failure. */
int heap_putbytes(heap_t *heap, const void *bytes, int n);
/* Appends a narrow string with its terminator. Returns its offset, -1 on failure. */
int heap_putstr(heap_t *heap, const char *text);
/* Appends n bytes and a zero byte. Returns their offset, -1 on failure. */
int heap_putbytesz(heap_t *heap, const void *bytes, int n);
/* As heap_putbytesz, each byte lower-cased as mem_tolower does. -1 on failure. */
int heap_putlowerz(heap_t *heap, const void *bytes, int n);
/* As heap_putbytesz, but a byte string stored before through this operation (since
   the last truncate or load) is not stored again: its offset is returned. Returns
   -1 on failure. */
int heap_putbytesz_unique(heap_t *heap, const void *bytes, int n);
/* The same for a caller that has the bytes' hash_keycode at hand already (code must
   be it, or equal strings are stored again). */
int heap_putbytesz_unique_code(heap_t *heap, const void *bytes, int n, uint32_t code);

/* Asks the processor to fetch where heap_putbytesz_unique_code will first look for
   a string of that code; nothing else changes. */
void heap_prefetchunique(const heap_t *heap, uint32_t code);

/* Owned records: records that own heaps or tables of their own (the owner base of
   an inner heap is a field of the record) must never move, so a heap of item size
   sizeof(void *) holds pointers to separately allocated records instead of the
   records. Such a heap holds addresses and is never saved. */

/* Allocates a zeroed record of record_size bytes and appends its pointer. Returns
   the record (its address never changes); NULL on failure (logged). */
void *heap_addowned(heap_t *heap, int record_size);
/* Returns record index of an owned-record heap; NULL when index is out of range. */
void *heap_ownedat(const heap_t *heap, int index);
/* Calls free_record (when not NULL) on every record, frees them and truncates the
   heap to 0. free_record releases what the record owns, not the record itself. */
void heap_freeowned(heap_t *heap, void (*free_record)(void *record));

/* Load and save. Saved form, little-endian: used bytes (int32), item count (int32),
   then the used bytes as they are. The deduplication table is not saved. */

/* Writes the saved form (HEAP_SAVED_HEADER + used bytes) at out. Returns the
   position behind it. */
char *heap_serialize(const heap_t *heap, char *out);
/* Reads a saved form from in (end: the end of the input) into a created heap of the
   item size it was saved with; the deduplication table is emptied. Returns the
   position behind the block; NULL when the block is refused (sizes that do not fit
   the input or the item size, or no memory; logged as "ERROR in heap_deserialize():
   ..."), the heap then being empty and usable. */
const char *heap_deserialize(heap_t *heap, const char *in, const char *end);

#endif
