/* hash.h: the program's one associative container, byte-string keys to 32-bit
   values. A chained table whose entries and key texts live in two heaps of its own
   and refer to each other by index and offset, so that a table with inline keys is
   saved and loaded as it is. A key may hold several values, fetched one by one. */
#ifndef TOLVANE_HASH_H
#define TOLVANE_HASH_H

#include <stdint.h>

#include "core/heap.h"

/* Hash ids (informative only). */
enum {
    ID_MEMCPYZ_DUP = 0,  /* deduplication tables of heaps */
    ID_STRINGS = 1,      /* a pack's [strings] values */
    ID_SECTIONS = 2,     /* sections of the INF file being parsed */
    ID_INDEXES = 3,      /* a pack's hardware-ID index, the table saved in files */
    ID_DUP_LIST = 4,
    ID_INF_LIST = 5,     /* installed INF cache; language and theme keys */
    ID_CAT_LIST = 6,     /* a pack's catalog table */
    ID_FILES = 7
};

/* Flags. */
#define HASH_FLAG_OWNVALUES  1  /* values are malloc'd blocks that the table frees */
#define HASH_FLAG_NOCASE     2  /* keys are lower-cased before hashing, comparing, storing */
#define HASH_FLAG_INLINEKEYS 4  /* keys of 0 to 4 bytes kept inside the entry; longer
                                   keys are refused */

/* hash_add modes. */
#define HASH_MODE_ADDNEW    0   /* add only when the key is absent */
#define HASH_MODE_REPLACE   1   /* replace the first entry's value, or add */
#define HASH_MODE_ADDALWAYS 2   /* add a further value behind the key's others */

#define HASH_KEYBUF 4096        /* longest key of a HASH_FLAG_NOCASE table, bytes */
#define HASH_INLINE_MAX 4       /* longest inline key, bytes */
#define HASH_SAVED_HEADER 12    /* bytes before the entries in the saved form */

/* One entry; 16 bytes, as in the saved form. */
typedef struct hashslot_t {
    int32_t key;                /* inline: the key bytes, zero-padded; else byte offset
                                   of the key text in the key store (never 0) */
    int32_t value;              /* the value */
    int32_t next;               /* in a bucket: 0 empty, -1 end of chain, else entry
                                   index; in a chained entry: -1 or entry index */
    int32_t keylen;             /* key length, bytes */
} hashslot_t;

/* What a table keeps beside each entry in memory only; 8 bytes. */
typedef struct hashlink_t {
    uint32_t code;              /* hash_keycode of the stored key: compared before the
                                   key text in tables without inline keys, whose buckets
                                   it also gives when they grow (0 in loaded tables,
                                   whose inline keys are compared whole) */
    int32_t runend;             /* an entry of the same run at or after this one; for
                                   the first entry of a run its last */
} hashlink_t;

/* Entries of one key lie together in their chain, in the order they were added (a
   run), so that an append goes straight behind the run's last entry and a lookup
   steps over the runs of other keys. Saved tables of other writers may have a key
   in several runs; every walk stays correct on them. A table without inline keys
   (never saved) takes more buckets when its entries outgrow them, keeping every
   key's values in order; an inline-key table keeps the count it was made with. */
typedef struct hashtable_t {
    int id;                     /* ID_* */
    int flags;                  /* HASH_FLAG_* */
    int bucket_count;           /* buckets, the first entries of the entry heap; 0 only
                                   in a table not created (or whose creation failed) */
    int created_buckets;        /* buckets at creation (or load), which hash_empty
                                   restores: a table without inline keys grows its
                                   buckets as entries come */
    hashslot_t *items;          /* owner base of items_heap: entry 0 */
    heap_t items_heap;          /* entries, ID_HASH_ITEMS, item size 16; count = buckets
                                   plus entries chained behind them */
    hashlink_t *links;          /* owner base of links_heap: per entry its code and run
                                   end. In memory only, rebuilt on load */
    heap_t links_heap;          /* ID_HASH_ITEMS, item size 8, as many items as entries */
    char *strs;                 /* owner base of strs_heap */
    heap_t strs_heap;           /* key texts, ID_HASH_STR, one reserved byte first */
    int32_t *used;              /* owner base of used_heap: the buckets that got an entry
                                   since creation or the last emptying, so that emptying
                                   a large table that holds a few keys (the strings of
                                   one INF file) touches only those */
    heap_t used_heap;           /* ID_HASH_ITEMS, item size 4 */
    int used_lost;              /* 1 when the list misses buckets (no memory, a loaded or
                                   an inline-key table): emptying clears every bucket */
    /* Statistics. Lookups change nothing else, so they add to these atomically:
       readers on several threads may share a table while nobody adds to it. */
    mutable int stat_lookups;   /* lookups, next-value fetches included */
    mutable int stat_misses;    /* lookups that found nothing */
    mutable int stat_visited;   /* entries compared by hash_find */
    mutable int stat_steps;     /* steps to a next entry in hash_find */
    int stat_deepest;           /* most runs walked by hash_add before adding */
    int stat_usedbuckets;       /* non-empty buckets */
} hashtable_t;

/* A lookup's place in a chain, owned by the caller, so that lookups leave the table
   untouched and several threads may read one table. */
typedef struct hashcursor_t {
    int next;                   /* index of the next entry to examine, <= 0 none */
    int keylen;                 /* key length, bytes */
    const char *key;            /* the caller's key bytes (not a copy), which must stay
                                   valid while further values are fetched */
    int value;                  /* the value that the last successful call found */
} hashcursor_t;

/* Create and free. A table zeroed with memset may be passed to hash_destroy and
   hash_deserialize; lookups in it find nothing and hash_add refuses it. */

/* Zeroes the table and creates it with at least one bucket (0 gives 1). Returns 1;
   0 when an allocation failed ("No mem %d\n" logged) or the count is too large:
   the table then has no buckets. */
int hash_create(hashtable_t *table, int id, int bucket_count, int flags);
/* Frees owned values (HASH_FLAG_OWNVALUES), when zero_buckets empties the buckets
   (back to the count the table was created with), shrinks the entries back to the
   buckets and the key store to its reserved byte, resets the counters. Without
   zero_buckets the buckets keep stale links; that is meant only right before
   hash_destroy. */
void hash_empty(hashtable_t *table, int zero_buckets);
/* Frees owned values and the heaps; the table is left zeroed. */
void hash_destroy(hashtable_t *table);

/* Operations. Chain walks are bounded by the entry count, so a damaged chain ends
   a walk (logged) instead of looping. */

/* The key code: h = 5381; for each byte, sign-extended: h = h * 33 ^ byte, modulo
   2^32. Part of the index-file format. */
uint32_t hash_keycode(const void *key, int keylen);
#define HASH_KEYSEED 5381u      /* the key code of an empty key */
/* The key code of a key one byte c longer than the key of code h: for callers that
   take the code in a pass they make over the bytes anyway. */
inline uint32_t hash_keystep(uint32_t h, char c)
{
    return (h * 33) ^ (uint32_t)(int32_t)(signed char)c;
}
/* Adds or replaces by mode (others: "hash_add(): invalid mode\n" to the log file,
   then mode 2). In an owning table the value belongs to the table from here on:
   a value not kept (present key in mode 0, refusal) and one that mode 1 replaces
   are freed. The cost grows with the number of other keys in the chain, never
   with the values a key already has. Returns 1; 0 when refused (no buckets, bad
   length, an inline key above 4 bytes, a case-insensitive key above HASH_KEYBUF
   bytes, a damaged chain) or out of memory, all logged. */
int hash_add(hashtable_t *table, const void *key, int keylen, int value, int mode);
/* Adds the 4-byte key keys[i] with value i for every i below n, as n calls of
   hash_add in HASH_MODE_ADDALWAYS would: every key then gives the same values in
   the same order. A table with inline keys and no entry yet takes them on up to
   threads threads at once, each for its own range of buckets (its chained entries
   then lie in blocks per thread, and the walk statistics are not kept); any other
   table one add after the other. Returns 1; 0 when an add failed (logged), the
   table then holding part of the keys. */
int hash_addall(hashtable_t *table, const uint32_t *keys, int n, int threads);
/* Finds the first value of the key: returns 1 and fills the cursor (its value and
   the place of the next one); 0 when there is none (the cursor then finds nothing
   further). Values come in the order they were added. */
int hash_find(const hashtable_t *table, const void *key, int keylen, hashcursor_t *cur);
/* The next value of the cursor's key: returns 1 with it in cur->value; 0 when there
   is none. The key is compared as hash_find compared it (lower-cased in a
   case-insensitive table). */
int hash_findnext(const hashtable_t *table, hashcursor_t *cur);
/* Returns the value of the first entry with the key, 0 when none; sets *found (may
   be NULL) to 1 or 0. */
int hash_lookup(const hashtable_t *table, const void *key, int keylen, int *found);
/* hash_lookup for a caller that has the key's code already: hash_keycode of the key
   as the table compares it (lower case in a case-insensitive table), so that the
   lookup makes no pass over the key unless an entry has that code. A wrong code
   finds nothing. Returns as hash_lookup. */
int hash_lookupcode(const hashtable_t *table, const void *key, int keylen, uint32_t code, int *found);
/* hash_lookup of a narrow string. Returns the value, 0 when none. */
int hash_lookup_str(const hashtable_t *table, const char *key);
/* Returns the address of an entry's key bytes (inside the entry when inline, else
   in the key store; valid until the next append); NULL for a bad key offset. */
const char *hash_keyptr(const hashtable_t *table, const hashslot_t *slot);

/* Load and save. Saved form, little-endian int32: bucket count, entry bytes
   (16 x entries), entry count, then the entries (key, value, next, key length).
   The key store is not saved: only inline-key tables are saved. */

/* Writes the saved form (HASH_SAVED_HEADER + 16 x entries bytes) at out. Returns the
   position behind it; NULL (nothing written, logged) for a table without inline keys. */
char *hash_serialize(const hashtable_t *table, char *out);
/* Frees the table's contents (it must be created or zeroed) and re-creates it with
   id ID_INDEXES, flag HASH_FLAG_INLINEKEYS and the saved entries (0 buckets, 0
   bytes and 0 entries: an empty table of one bucket). Returns the position behind
   the block; NULL when the block is refused (sizes or counts that do not fit the
   input or each other, no buckets but entries, links out of range, a chain that
   loops or meets another, a key length above 4, no memory; logged as "ERROR in
   hash_deserialize(): ..."), the table then being empty with its former bucket
   count (1 when it had none). The runs of equal keys are found again; the bucket
   count stays as saved. */
const char *hash_deserialize(hashtable_t *table, const char *in, const char *end);

/* Print. */

/* Logs the statistics report through log_tofile. */
void hash_printstats(const hashtable_t *table);

#endif
