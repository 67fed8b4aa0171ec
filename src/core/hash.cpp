/* hash.cpp: the chained hash table, its lookups and its saved form. */
#include "core/hash.h"
#include "core/bytes.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "core/log.h"
#include "core/strutil.h"

static_assert(sizeof(hashslot_t) == 16, "the saved form has 16-byte entries");
/* Owned values are addresses kept in the 32-bit value field. */
static_assert(sizeof(void *) <= sizeof(int32_t), "owned values need 32-bit addresses");

#define HASH_EMPTY_ITEMSIZE 1024   /* entry heap bytes of a table created with 0 buckets */
#define HASH_GROW_LOAD 4           /* entries per bucket that make a table grow */
#define HASH_GROW_FACTOR 8         /* bucket count multiplier of a growth (plus one) */
#define HASH_MAX_BUCKETS (1 << 22) /* a table grows no further */
#define HASH_USED_SIZE 64          /* first bytes of the list of used buckets */

/* Lookups run on several threads over one table: their counters are the only thing
   they write, and only the report reads them. */
static void stat_add(int *counter, int n)
{
    __atomic_fetch_add(counter, n, __ATOMIC_RELAXED);
}

static int stat_get(const int *counter)
{
    return __atomic_load_n(counter, __ATOMIC_RELAXED);
}

/* A table whose buckets can be addressed; a failed or missing creation has none. */
static int hash_hasbuckets(const hashtable_t *table)
{
    return table->bucket_count > 0 && table->items && table->items_heap.count >= table->bucket_count &&
           table->links && table->links_heap.count == table->items_heap.count;
}

/* A key as the walks compare it. The caller's bytes are not copied: a key of a
   case-insensitive table is lower-cased byte by byte as it is hashed and compared. */
typedef struct hashkey_t {
    const char *bytes;          /* the caller's bytes ("" for none) */
    int len;                    /* bytes */
    int nocase;                 /* 1: bytes are compared and stored lower-cased */
    uint32_t code;              /* hash_keycode of the bytes as compared */
    int32_t inline_key;         /* the bytes as compared, zero-padded (keys up to 4 bytes) */
} hashkey_t;

/* Checks a key and fills k for the table, with the code given (coded 1) or taken
   from the bytes. Returns 1; 0 when refused (logged, naming fn). */
static int hash_prepcoded(const hashtable_t *table, const void *key, int keylen, int coded, uint32_t code,
                          hashkey_t *k, const char *fn)
{
    if (keylen < 0 || (keylen > 0 && !key)) {
        log_error("ERROR in %s(): key of %d bytes at %p\n", fn, keylen, key);
        return 0;
    }
    k->nocase = (table->flags & HASH_FLAG_NOCASE) != 0;
    if (k->nocase && keylen > HASH_KEYBUF) {
        log_error("ERROR in %s(): key of %d bytes, longer than %d\n", fn, keylen, HASH_KEYBUF);
        return 0;
    }
    k->bytes = keylen > 0 ? (const char *)key : "";
    k->len = keylen;
    /* The key code of hash_keycode, over the bytes as compared. */
    uint32_t h = HASH_KEYSEED;
    int32_t inl = 0;
    /* With the code given only the bytes of an inline key are needed. */
    int n = coded && keylen > HASH_INLINE_MAX ? HASH_INLINE_MAX : keylen;
    for (int i = 0; i < n; i++) {
        char c = k->nocase ? byte_tolower(k->bytes[i]) : k->bytes[i];
        h = hash_keystep(h, c);
        if (i < HASH_INLINE_MAX) inl |= (int32_t)((uint32_t)(unsigned char)c << (8 * i));
    }
    k->code = coded ? code : h;
    k->inline_key = inl;
    return 1;
}

/* hash_prepcoded taking the code from the bytes. */
static int hash_prepkey(const hashtable_t *table, const void *key, int keylen, hashkey_t *k, const char *fn)
{
    return hash_prepcoded(table, key, keylen, 0, 0, k, fn);
}

/* The bytes of an inline key of keylen bytes within the 4 of its field. */
static uint32_t hash_inlinemask(int keylen)
{
    return keylen >= HASH_INLINE_MAX ? 0xFFFFFFFFu : (1u << (8 * keylen)) - 1;
}

/* 1 when entry i holds the key. */
static int hash_matches(const hashtable_t *table, int i, const hashkey_t *k)
{
    const hashslot_t *slot = &table->items[i];
    if (slot->keylen != k->len) return 0;
    if (k->len == 0) return 1;
    if (table->flags & HASH_FLAG_INLINEKEYS)
        return (((uint32_t)slot->key ^ (uint32_t)k->inline_key) & hash_inlinemask(k->len)) == 0;
    if (table->links[i].code != k->code) return 0;
    const char *stored = hash_keyptr(table, slot);
    if (!stored) return 0;
    if (!k->nocase) return bytes_equal(stored, k->bytes, k->len);
    for (int j = 0; j < k->len; j++)
        if (stored[j] != byte_tolower(k->bytes[j])) return 0;
    return 1;
}

/* Frees a value of an owning table that the table does not keep. */
static void hash_dropvalue(const hashtable_t *table, int value)
{
    if (table->flags & HASH_FLAG_OWNVALUES) free((void *)(intptr_t)value);
}

/* Frees the values of an owning table and clears them, so that a second pass (an
   empty without zeroing, then a destroy) frees nothing twice. */
static void hash_freevalues(hashtable_t *table)
{
    if (!(table->flags & HASH_FLAG_OWNVALUES) || !table->items) return;
    for (int i = 0; i < table->items_heap.count; i++) {
        hashslot_t *slot = &table->items[i];
        if (i < table->bucket_count && slot->next == 0) continue;
        free((void *)(intptr_t)slot->value);
        slot->value = 0;
    }
}

/* Clears the links of the first n entries: each is a run of its own. */
static void hash_resetlinks(hashtable_t *table, int n)
{
    for (int i = 0; i < n; i++) {
        table->links[i].code = 0;
        table->links[i].runend = i;
    }
}

int hash_create(hashtable_t *table, int id, int bucket_count, int flags)
{
    memset(table, 0, sizeof *table);
    table->id = id;
    table->flags = flags;
    if (bucket_count < 0 || bucket_count > INT_MAX / 32) {
        log_error("ERROR in hash_create(): %d buckets\n", bucket_count);
        return 0;
    }
    int initsize = bucket_count > 0 ? bucket_count * 32 : HASH_EMPTY_ITEMSIZE;
    /* The bucket is the code modulo the count: a table needs one at least. */
    if (bucket_count == 0) bucket_count = 1;

    int ok = heap_create(&table->items_heap, ID_HASH_ITEMS, &table->items, initsize,
                         (int)sizeof(hashslot_t));
    int first = ok ? heap_claim(&table->items_heap, bucket_count * (int)sizeof(hashslot_t)) : -1;
    ok = ok && first == 0;
    ok = ok && heap_create(&table->links_heap, ID_HASH_ITEMS, &table->links, initsize / 2,
                           (int)sizeof(hashlink_t));
    ok = ok && heap_claim(&table->links_heap, bucket_count * (int)sizeof(hashlink_t)) == 0;
    ok = ok && heap_create(&table->strs_heap, ID_HASH_STR, &table->strs, 4096, 1);
    /* The reserved byte keeps every key text at an offset above 0. */
    ok = ok && heap_putbytes(&table->strs_heap, "", 1) == 0;
    ok = ok && heap_create(&table->used_heap, ID_HASH_ITEMS, &table->used, HASH_USED_SIZE, (int)sizeof(int32_t));
    if (!ok) {
        heap_destroy(&table->items_heap);
        heap_destroy(&table->links_heap);
        heap_destroy(&table->strs_heap);
        heap_destroy(&table->used_heap);
        table->bucket_count = 0;
        return 0;
    }
    memset(table->items, 0, (size_t)bucket_count * sizeof(hashslot_t));
    hash_resetlinks(table, bucket_count);
    table->items_heap.count = bucket_count;
    table->links_heap.count = bucket_count;
    table->bucket_count = bucket_count;
    table->created_buckets = bucket_count;
    return 1;
}

/* Notes that bucket b got its first entry. Inline-key tables (a pack's HWID index)
   are built once and emptied whole: they keep no list. */
static void hash_noteused(hashtable_t *table, int b)
{
    int32_t *slot = table->used_lost || (table->flags & HASH_FLAG_INLINEKEYS)
                        ? NULL
                        : (int32_t *)heap_additem_addr(&table->used_heap);
    if (slot)
        *slot = b;
    else
        table->used_lost = 1;
}

/* Empties a table whose used buckets are listed and few: their entries' values are
   freed, those buckets zeroed, and every chained entry (each one is live) freed.
   The other buckets were never touched since the last emptying. */
static void hash_emptyused(hashtable_t *table, int buckets)
{
    int own = (table->flags & HASH_FLAG_OWNVALUES) != 0;
    for (int k = 0; k < table->used_heap.count; k++) {
        int b = table->used[k];
        if (b < 0 || b >= table->bucket_count) continue;
        if (own && table->items[b].next != 0) free((void *)(intptr_t)table->items[b].value);
        if (b >= buckets) continue;
        memset(&table->items[b], 0, sizeof(hashslot_t));
        table->links[b].code = 0;
        table->links[b].runend = b;
    }
    for (int i = table->bucket_count; own && i < table->items_heap.count; i++) {
        free((void *)(intptr_t)table->items[i].value);
        table->items[i].value = 0;
    }
}

void hash_empty(hashtable_t *table, int zero_buckets)
{
    int buckets = hash_hasbuckets(table) ? table->bucket_count : 0;
    if (zero_buckets && buckets > table->created_buckets && table->created_buckets > 0) buckets = table->created_buckets;
    if (zero_buckets && buckets > 0 && !table->used_lost && table->used &&
        table->used_heap.count <= buckets / 4) {
        hash_emptyused(table, buckets);
    } else {
        hash_freevalues(table);
        if (zero_buckets && buckets > 0) memset(table->items, 0, (size_t)buckets * sizeof(hashslot_t));
        if (table->links) hash_resetlinks(table, buckets);
    }
    if (zero_buckets && buckets > 0) table->bucket_count = buckets;
    if (table->items) {
        heap_truncate(&table->items_heap, buckets * (int)sizeof(hashslot_t));
        /* Back to the buckets as created: saved forms count them as entries. */
        table->items_heap.count = buckets;
    }
    if (table->links) {
        heap_truncate(&table->links_heap, buckets * (int)sizeof(hashlink_t));
        table->links_heap.count = buckets;
    }
    if (table->strs) heap_truncate(&table->strs_heap, 1);
    if (table->used) heap_truncate(&table->used_heap, 0);
    table->used_lost = 0;
    table->stat_lookups = 0;
    table->stat_misses = 0;
    table->stat_visited = 0;
    table->stat_steps = 0;
    table->stat_deepest = 0;
    table->stat_usedbuckets = 0;
}

void hash_destroy(hashtable_t *table)
{
    hash_freevalues(table);
    heap_destroy(&table->items_heap);
    heap_destroy(&table->links_heap);
    heap_destroy(&table->strs_heap);
    heap_destroy(&table->used_heap);
    memset(table, 0, sizeof *table);
}

uint32_t hash_keycode(const void *key, int keylen)
{
    const char *p = (const char *)key;
    uint32_t h = HASH_KEYSEED;
    /* Sign extension is part of the index-file format: codes of bytes above 127
       must stay as the files have them. */
    for (int i = 0; i < keylen; i++) h = hash_keystep(h, p[i]);
    return h;
}

/* Fills entry index with the key; next is set last, so a failure leaves a bucket
   empty. An inline key was taken in k before the entry heap could grow (the
   caller's key may be an inline key of this very table). */
static int hash_fill(hashtable_t *table, int index, const hashkey_t *k, int value)
{
    int32_t keyfield = k->inline_key;
    if (!(table->flags & HASH_FLAG_INLINEKEYS)) {
        keyfield = k->nocase ? heap_putlowerz(&table->strs_heap, k->bytes, k->len)
                             : heap_putbytesz(&table->strs_heap, k->bytes, k->len);
        if (keyfield < 0) return 0;
    }
    hashslot_t *slot = &table->items[index];
    slot->key = keyfield;
    slot->value = value;
    slot->keylen = k->len;
    slot->next = -1;
    table->links[index].code = k->code;
    table->links[index].runend = index;
    return 1;
}

/* Links entry e of the entry heap into its chain, behind the last entry of its key
   when the chain holds the key already (so values keep their order), else at the
   chain's end; e's next and run end are set. The chain must be sound. */
static void hash_link(hashtable_t *table, int e, const hashkey_t *k)
{
    hashslot_t *slot = &table->items[e];
    int i = (int)(k->code % (uint32_t)table->bucket_count);
    table->links[e].runend = e;
    slot->next = -1;
    int lastrun = -1, tail = -1;
    for (;;) {
        if (hash_matches(table, i, k)) lastrun = i;
        int end = table->links[i].runend;
        int next = table->items[end].next;
        if (next <= 0) {
            tail = end;
            break;
        }
        i = next;
    }
    if (lastrun >= 0) {
        int end = table->links[lastrun].runend;
        slot->next = table->items[end].next;
        table->items[end].next = e;
        table->links[lastrun].runend = e;
    } else {
        table->items[tail].next = e;
    }
}

/* The key of an entry of a table without inline keys, as hash_link compares it:
   stored keys are lower-cased already. Returns 0 for a bad key offset. */
static int hash_entrykey(const hashtable_t *table, const hashslot_t *slot, const hashlink_t *link, hashkey_t *k)
{
    const char *stored = hash_keyptr(table, slot);
    k->bytes = stored ? stored : "";
    k->len = stored ? slot->keylen : 0;
    k->nocase = 0;
    k->code = link->code;
    k->inline_key = 0;
    return stored != NULL;
}

/* Gives a table without inline keys HASH_GROW_FACTOR times its buckets plus one, its
   entries moved along their chains in order, so that lookups and adds keep short
   chains. The count is odd: the codes of keys that differ in a few characters
   (hardware IDs) share their low bits far more often than chance would, and a
   power of two would keep only those. When there is no room the table stays as
   it is (it only stays slower). */
static void hash_grow(hashtable_t *table)
{
    int old_buckets = table->bucket_count, old_count = table->items_heap.count;
    int64_t buckets64 = (int64_t)old_buckets * HASH_GROW_FACTOR + 1;
    if (buckets64 > HASH_MAX_BUCKETS) return;
    int buckets = (int)buckets64;
    int chained = old_count - old_buckets;
    hashslot_t *items = NULL;
    hashlink_t *links = NULL;
    heap_t items_heap, links_heap;
    int ok = heap_create(&items_heap, ID_HASH_ITEMS, &items, (buckets + chained + 16) * (int)sizeof(hashslot_t),
                         (int)sizeof(hashslot_t));
    ok = heap_create(&links_heap, ID_HASH_ITEMS, &links, (buckets + chained + 16) * (int)sizeof(hashlink_t),
                     (int)sizeof(hashlink_t)) && ok;
    ok = ok && heap_claim(&items_heap, buckets * (int)sizeof(hashslot_t)) == 0 &&
         heap_claim(&links_heap, buckets * (int)sizeof(hashlink_t)) == 0;
    if (!ok) {
        heap_destroy(&items_heap);
        heap_destroy(&links_heap);
        return;
    }
    memset(items, 0, (size_t)buckets * sizeof(hashslot_t));
    items_heap.count = links_heap.count = buckets;

    /* The old entries, chain by chain in chain order, go into the new table. */
    hashslot_t *old_items = table->items;
    hashlink_t *old_links = table->links;
    heap_t old_items_heap = table->items_heap, old_links_heap = table->links_heap;
    table->items = items;
    table->links = links;
    table->items_heap = items_heap;
    table->links_heap = links_heap;
    table->items_heap.base = &table->items;
    table->links_heap.base = &table->links;
    hash_resetlinks(table, buckets);
    table->bucket_count = buckets;
    table->stat_usedbuckets = 0;
    /* The list names buckets of the new count from here on. */
    heap_truncate(&table->used_heap, 0);
    table->used_lost = 0;
    for (int b = 0; b < old_buckets; b++) {
        if (old_items[b].next == 0) continue;
        for (int i = b, walked = 0; walked < old_count; walked++) {
            const hashslot_t *from = &old_items[i];
            hashkey_t k;
            hash_entrykey(table, from, &old_links[i], &k);
            int nb = (int)(k.code % (uint32_t)buckets);
            int e = nb;
            if (table->items[nb].next != 0) {
                /* Room was made for every entry: the append cannot fail. */
                e = heap_additem_index(&table->items_heap);
                heap_additem_index(&table->links_heap);
            } else {
                table->stat_usedbuckets++;
                hash_noteused(table, nb);
            }
            table->items[e] = *from;
            table->links[e].code = k.code;
            if (e == nb) {
                table->items[e].next = -1;
                table->links[e].runend = e;
            } else {
                hash_link(table, e, &k);
            }
            int next = from->next;
            if (next <= 0 || next >= old_count) break;
            i = next;
        }
    }
    /* Their owner variables hold the new blocks now. */
    old_items_heap.base = old_links_heap.base = NULL;
    heap_destroy(&old_items_heap);
    heap_destroy(&old_links_heap);
}

int hash_add(hashtable_t *table, const void *key, int keylen, int value, int mode)
{
    if (mode < HASH_MODE_ADDNEW || mode > HASH_MODE_ADDALWAYS) {
        log_tofile("hash_add(): invalid mode\n");
        mode = HASH_MODE_ADDALWAYS;
    }
    hashkey_t k;
    if (!hash_prepkey(table, key, keylen, &k, "hash_add")) {
        hash_dropvalue(table, value);
        return 0;
    }
    if (!hash_hasbuckets(table)) {
        log_error("ERROR in hash_add(): the table has no buckets\n");
        hash_dropvalue(table, value);
        return 0;
    }
    if ((table->flags & HASH_FLAG_INLINEKEYS) && keylen > HASH_INLINE_MAX) {
        log_error("ERROR in hash_add(): key of %d bytes does not fit an inline entry\n", keylen);
        hash_dropvalue(table, value);
        return 0;
    }

    int i = (int)(k.code % (uint32_t)table->bucket_count);
    if (table->items[i].next == 0) {
        if (!hash_fill(table, i, &k, value)) {
            hash_dropvalue(table, value);
            return 0;
        }
        table->stat_usedbuckets++;
        hash_noteused(table, i);
        return 1;
    }

    /* Walk the runs: the first one of the key (modes 0 and 1) or its last one, behind
       which a further value goes; else the chain's end. */
    int count = table->items_heap.count;
    int walked = 0, lastrun = -1, tail = -1;
    for (;;) {
        walked++;
        if (hash_matches(table, i, &k)) {
            hashslot_t *slot = &table->items[i];
            if (mode != HASH_MODE_ADDALWAYS) {
                if (slot->value != value) {
                    if (mode == HASH_MODE_REPLACE) {
                        hash_dropvalue(table, slot->value);
                        slot->value = value;
                    } else {
                        hash_dropvalue(table, value);
                    }
                }
                return 1;
            }
            lastrun = i;
        }
        int end = table->links[i].runend;
        int next = end >= 0 && end < count ? table->items[end].next : count;
        if (next <= 0) {
            tail = end;
            break;
        }
        if (next >= count || walked >= count) {
            log_error("ERROR in hash_add(): broken chain at entry %d (next %d of %d)\n", i, next, count);
            hash_dropvalue(table, value);
            return 0;
        }
        i = next;
    }
    if (walked > table->stat_deepest) table->stat_deepest = walked;

    int index = heap_additem_index(&table->items_heap);
    if (index < 0) {
        hash_dropvalue(table, value);
        return 0;
    }
    if (heap_additem_index(&table->links_heap) != index) {
        heap_droplast(&table->items_heap);
        hash_dropvalue(table, value);
        return 0;
    }
    if (!hash_fill(table, index, &k, value)) {
        heap_droplast(&table->items_heap);
        heap_droplast(&table->links_heap);
        hash_dropvalue(table, value);
        return 0;
    }
    if (lastrun >= 0) {
        /* Behind the last value of the key, in the run that keeps them together. */
        int end = table->links[lastrun].runend;
        table->items[index].next = table->items[end].next;
        table->items[end].next = index;
        table->links[lastrun].runend = index;
    } else {
        table->items[tail].next = index;
    }
    if (!(table->flags & HASH_FLAG_INLINEKEYS) &&
        table->items_heap.count - table->bucket_count > (HASH_GROW_LOAD - 1) * table->bucket_count)
        hash_grow(table);
    return 1;
}

#define ADDALL_THREADS_MAX 8       /* threads of hash_addall at most */
#define ADDALL_MIN 65536           /* keys below which hash_addall adds on one thread */

/* One hash_addall on several threads. Each takes a slice of the keys to code, then
   a range of buckets: it counts the entries its buckets chain, and once every
   thread has, adds its keys in key order into its buckets and its own block of
   entries. */
typedef struct addall_t {
    hashtable_t *table;
    const uint32_t *keys;
    int n;
    int threads;
    uint32_t *codes;            /* per key: its code */
    int32_t *inl;               /* per key: its inline form */
    int32_t *bucket;            /* per key: its bucket */
    int chained[ADDALL_THREADS_MAX]; /* per thread: entries behind its buckets */
    int base[ADDALL_THREADS_MAX];    /* per thread: its first chained entry */
    int used[ADDALL_THREADS_MAX];    /* per thread: buckets it filled */
    HANDLE go;                  /* manual-reset event: the thread count is final */
    volatile LONG coded;        /* threads done coding */
    volatile LONG counted;      /* threads done counting */
    HANDLE allcoded, allcounted; /* manual-reset events: every thread got there */
    int ok;                     /* the plan has its room */
} addall_t;

typedef struct addallarg_t {
    addall_t *all;
    int t;
} addallarg_t;

/* Waits until every thread arrived (count); the last one runs last() first. */
static void addall_barrier(addall_t *a, volatile LONG *count, HANDLE done, void (*last)(addall_t *))
{
    if (InterlockedIncrement(count) == a->threads) {
        if (last) last(a);
        SetEvent(done);
    } else {
        WaitForSingleObject(done, INFINITE);
    }
}

/* The last counter: each thread's block of entries, and the room for all. */
static void addall_plan(addall_t *a)
{
    hashtable_t *table = a->table;
    int64_t sum = 0;
    for (int t = 0; t < a->threads; t++) {
        a->base[t] = (int)(table->bucket_count + (sum < INT_MAX ? sum : 0));
        sum += a->chained[t];
    }
    int total = sum < INT_MAX ? (int)sum : 0;
    a->ok = sum <= INT_MAX / (int)sizeof(hashslot_t) - table->items_heap.count &&
            heap_claim(&table->items_heap, total * (int)sizeof(hashslot_t)) >= 0;
    if (a->ok && heap_claim(&table->links_heap, total * (int)sizeof(hashlink_t)) < 0) {
        table->items_heap.used = table->bucket_count * (int)sizeof(hashslot_t);
        a->ok = 0;
    }
    if (a->ok) table->items_heap.count = table->links_heap.count = table->bucket_count + total;
}

static void addall_run(addall_t *a, int t)
{
    hashtable_t *table = a->table;
    int n = a->n, threads = a->threads, b_count = table->bucket_count;
    for (int i = (int)((int64_t)n * t / threads), end = (int)((int64_t)n * (t + 1) / threads); i < end; i++) {
        hashkey_t k;
        hash_prepcoded(table, &a->keys[i], 4, 0, 0, &k, "hash_addall");
        a->codes[i] = k.code;
        a->inl[i] = k.inline_key;
        a->bucket[i] = (int32_t)(k.code % (uint32_t)b_count);
    }
    addall_barrier(a, &a->coded, a->allcoded, NULL);
    int lo = (int)((int64_t)b_count * t / threads), hi = (int)((int64_t)b_count * (t + 1) / threads);
    unsigned char *seen = (unsigned char *)calloc((size_t)(hi - lo) + 1, 1);
    int chained = 0;
    for (int i = 0; seen && i < n; i++) {
        int b = a->bucket[i];
        if (b < lo || b >= hi) continue;
        if (seen[b - lo]) chained++;
        else seen[b - lo] = 1;
    }
    a->chained[t] = seen ? chained : INT_MAX / 2;
    if (!seen) log_error("No mem %d\n", hi - lo + 1);
    free(seen);
    addall_barrier(a, &a->counted, a->allcounted, addall_plan);
    if (!a->ok) return;
    /* Only this thread's buckets and block are written: the chains stay apart. */
    int e = a->base[t], used = 0;
    for (int i = 0; i < n; i++) {
        int b = a->bucket[i];
        if (b < lo || b >= hi) continue;
        hashkey_t k;
        k.bytes = (const char *)&a->keys[i];
        k.len = 4;
        k.nocase = (table->flags & HASH_FLAG_NOCASE) != 0;
        k.code = a->codes[i];
        k.inline_key = a->inl[i];
        if (table->items[b].next == 0) {
            hash_fill(table, b, &k, i);
            used++;
        } else {
            hash_fill(table, e, &k, i);
            hash_link(table, e++, &k);
        }
    }
    a->used[t] = used;
}

static DWORD WINAPI thread_addall(LPVOID param)
{
    addallarg_t *arg = (addallarg_t *)param;
    WaitForSingleObject(arg->all->go, INFINITE);
    addall_run(arg->all, arg->t);
    return 0;
}

int hash_addall(hashtable_t *table, const uint32_t *keys, int n, int threads)
{
    if (threads > ADDALL_THREADS_MAX) threads = ADDALL_THREADS_MAX;
    int fresh = (table->flags & HASH_FLAG_INLINEKEYS) && hash_hasbuckets(table) &&
                table->items_heap.count == table->bucket_count && table->stat_usedbuckets == 0;
    addall_t a;
    memset(&a, 0, sizeof a);
    if (fresh && threads > 1 && n >= ADDALL_MIN) {
        a.codes = (uint32_t *)malloc((size_t)n * sizeof *a.codes);
        a.inl = (int32_t *)malloc((size_t)n * sizeof *a.inl);
        a.bucket = (int32_t *)malloc((size_t)n * sizeof *a.bucket);
        a.go = CreateEventW(NULL, TRUE, FALSE, NULL);
        a.allcoded = CreateEventW(NULL, TRUE, FALSE, NULL);
        a.allcounted = CreateEventW(NULL, TRUE, FALSE, NULL);
    }
    HANDLE helpers[ADDALL_THREADS_MAX];
    addallarg_t args[ADDALL_THREADS_MAX];
    int started = 0;
    if (a.codes && a.inl && a.bucket && a.go && a.allcoded && a.allcounted) {
        a.table = table;
        a.keys = keys;
        a.n = n;
        /* They wait for "go", so that each knows how many threads there are. */
        for (int t = 1; t < threads; t++) {
            args[started].all = &a;
            args[started].t = started + 1;
            HANDLE h = CreateThread(NULL, 0, thread_addall, &args[started], 0, NULL);
            if (!h) break;
            helpers[started++] = h;
        }
    }
    int ok = 1;
    a.threads = started + 1;
    if (a.go) SetEvent(a.go);
    if (started) {
        addall_run(&a, 0);
        WaitForMultipleObjects((DWORD)started, helpers, TRUE, INFINITE);
        for (int t = 0; t < started; t++) CloseHandle(helpers[t]);
        ok = a.ok;
        if (ok) {
            for (int t = 0; t < a.threads; t++) table->stat_usedbuckets += a.used[t];
            if (table->stat_usedbuckets) table->used_lost = 1;
        }
    } else {
        for (int i = 0; ok && i < n; i++) ok = hash_add(table, &keys[i], 4, i, HASH_MODE_ADDALWAYS);
    }
    free(a.codes);
    free(a.inl);
    free(a.bucket);
    if (a.go) CloseHandle(a.go);
    if (a.allcoded) CloseHandle(a.allcoded);
    if (a.allcounted) CloseHandle(a.allcounted);
    /* No room for the threads' plan: the table is as it was, and takes the keys one
       by one (logging what fails). */
    if (started && !ok) {
        for (int i = 0, r = 1; r && i < n; i++) ok = r = hash_add(table, &keys[i], 4, i, HASH_MODE_ADDALWAYS);
    }
    return ok;
}

/* Walks from entry i (a bucket, or an entry a walk reached) to the first entry that
   matches the key; a run of another key is stepped over whole. Returns its index,
   -1 at the chain's end or at a broken chain (logged naming fn). visited and steps
   count the work. */
static int hash_walk(const hashtable_t *table, int i, const hashkey_t *k, const char *fn, int *visited, int *steps)
{
    int count = table->items_heap.count;
    for (int walked = 0;; walked++) {
        if (i < 0 || i >= count || walked >= count) {
            log_error("ERROR in %s(): broken chain at entry %d of %d\n", fn, i, count);
            return -1;
        }
        (*visited)++;
        if (hash_matches(table, i, k)) return i;
        int end = table->links[i].runend;
        if (end < 0 || end >= count) end = i;
        int next = table->items[end].next;
        if (next <= 0) return -1;
        (*steps)++;
        i = next;
    }
}

/* Adds the work of one walk to the statistics; a counter that did not move is
   left alone, as each add is an atomic step. */
static void hash_count(const hashtable_t *table, int visited, int steps, int missed)
{
    stat_add(&table->stat_lookups, 1);
    if (visited) stat_add(&table->stat_visited, visited);
    if (steps) stat_add(&table->stat_steps, steps);
    if (missed) stat_add(&table->stat_misses, 1);
}

/* hash_find of a prepared key (none found when prepared is 0: a refused key). */
static int hash_findkey(const hashtable_t *table, const void *key, int keylen, int prepared, const hashkey_t &k,
                        hashcursor_t *cur)
{
    cur->next = 0;
    cur->keylen = keylen;
    cur->key = (const char *)key;
    cur->value = 0;
    if (!prepared || !hash_hasbuckets(table)) {
        hash_count(table, 0, 0, 1);
        return 0;
    }
    int b = (int)(k.code % (uint32_t)table->bucket_count);
    if (table->items[b].next == 0) {
        hash_count(table, 0, 0, 1);
        return 0;
    }
    int visited = 0, steps = 0;
    int i = hash_walk(table, b, &k, "hash_find", &visited, &steps);
    hash_count(table, visited, steps, i < 0);
    if (i < 0) return 0;
    cur->next = table->items[i].next;
    cur->value = table->items[i].value;
    return 1;
}

int hash_find(const hashtable_t *table, const void *key, int keylen, hashcursor_t *cur)
{
    hashkey_t k;
    int prepared = hash_prepkey(table, key, keylen, &k, "hash_find");
    return hash_findkey(table, key, keylen, prepared, k, cur);
}

int hash_findnext(const hashtable_t *table, hashcursor_t *cur)
{
    if (cur->next <= 0) return 0;
    /* Lower-cased like the first lookup, so that a key looked up in capitals
       reaches its further values too. */
    hashkey_t k;
    int visited = 0, steps = 0;
    int i = hash_prepkey(table, cur->key, cur->keylen, &k, "hash_findnext") && hash_hasbuckets(table)
                ? hash_walk(table, cur->next, &k, "hash_findnext", &visited, &steps)
                : -1;
    /* Only hash_find's walks count as visits. */
    hash_count(table, 0, 0, i < 0);
    if (i < 0) {
        cur->next = 0;
        return 0;
    }
    cur->next = table->items[i].next;
    cur->value = table->items[i].value;
    return 1;
}

int hash_lookup(const hashtable_t *table, const void *key, int keylen, int *found)
{
    hashcursor_t cur;
    int hit = hash_find(table, key, keylen, &cur);
    if (found) *found = hit;
    return hit ? cur.value : 0;
}

int hash_lookupcode(const hashtable_t *table, const void *key, int keylen, uint32_t code, int *found)
{
    hashkey_t k;
    hashcursor_t cur;
    int prepared = hash_prepcoded(table, key, keylen, 1, code, &k, "hash_lookupcode");
    int hit = hash_findkey(table, key, keylen, prepared, k, &cur);
    if (found) *found = hit;
    return hit ? cur.value : 0;
}

int hash_lookup_str(const hashtable_t *table, const char *key)
{
    return hash_lookup(table, key, key ? (int)strlen(key) : 0, NULL);
}

const char *hash_keyptr(const hashtable_t *table, const hashslot_t *slot)
{
    if (table->flags & HASH_FLAG_INLINEKEYS) return (const char *)&slot->key;
    if (slot->key < 1 || (int64_t)slot->key + slot->keylen >= table->strs_heap.used) return NULL;
    return table->strs + slot->key;
}

char *hash_serialize(const hashtable_t *table, char *out)
{
    if (!(table->flags & HASH_FLAG_INLINEKEYS)) {
        log_error("ERROR in hash_serialize(): keys are not inline, their texts would be lost\n");
        return NULL;
    }
    int count = table->items ? table->items_heap.count : 0;
    le_put32(out, table->bucket_count);
    le_put32(out + 4, count * (int)sizeof(hashslot_t));
    le_put32(out + 8, count);
    char *p = out + HASH_SAVED_HEADER;
    for (int i = 0; i < count; i++, p += sizeof(hashslot_t)) {
        const hashslot_t *slot = &table->items[i];
        le_put32(p, slot->key);
        le_put32(p + 4, slot->value);
        le_put32(p + 8, slot->next);
        le_put32(p + 12, slot->keylen);
    }
    return p;
}

/* Checks the saved entries at p: links in range, key lengths of live entries, and
   chains that neither loop nor share entries. Returns the number of used buckets,
   -1 when refused (logged). */
static int hash_checkentries(const char *p, int buckets, int count)
{
    for (int i = 0; i < count; i++) {
        const char *e = p + (size_t)i * sizeof(hashslot_t);
        int32_t next = le_get32(e + 8);
        int32_t keylen = le_get32(e + 12);
        if (i < buckets && next == 0) continue;
        if (next != -1 && (next < buckets || next >= count)) {
            log_error("ERROR in hash_deserialize(): entry %d links to %d, outside the entries %d to %d\n",
                      i, (int)next, buckets, count - 1);
            return -1;
        }
        if (keylen < 0 || keylen > HASH_INLINE_MAX) {
            log_error("ERROR in hash_deserialize(): entry %d has a key of %d bytes, inline keys have 0 to %d\n",
                      i, (int)keylen, HASH_INLINE_MAX);
            return -1;
        }
    }
    unsigned char *seen = (unsigned char *)calloc((size_t)count, 1);
    if (!seen) {
        log_error("No mem %d\n", count);
        return -1;
    }
    int used = 0;
    for (int b = 0; b < buckets; b++) {
        int i = b;
        if (le_get32(p + (size_t)i * sizeof(hashslot_t) + 8) == 0) continue;
        used++;
        /* Each step marks a new entry, so this ends after count steps at most. */
        while (i != -1) {
            if (seen[i]) {
                log_error("ERROR in hash_deserialize(): the chain of bucket %d loops or meets another at entry %d\n",
                          b, i);
                free(seen);
                return -1;
            }
            seen[i] = 1;
            i = le_get32(p + (size_t)i * sizeof(hashslot_t) + 8);
        }
    }
    free(seen);
    return used;
}

/* Checks a saved block; returns its bucket and entry counts through the pointers.
   Returns 1 when the header fits the input, 0 when refused (logged). */
static int hash_checkheader(const char *in, const char *end, int *buckets, int *count)
{
    if (!in || !end || end < in || end - in < HASH_SAVED_HEADER) {
        log_error("ERROR in hash_deserialize(): %d bytes, shorter than the header\n",
                  in && end && end >= in ? (int)(end - in) : 0);
        return 0;
    }
    int32_t b = le_get32(in), used = le_get32(in + 4), n = le_get32(in + 8);
    ptrdiff_t present = end - in - HASH_SAVED_HEADER;
    /* The saved form of an empty table: no buckets and no entries. */
    if (b == 0 && used == 0 && n == 0) {
        *buckets = 0;
        *count = 0;
        return 1;
    }
    if (b <= 0) {
        log_error("ERROR in hash_deserialize(): %d buckets, a table needs one at least\n", (int)b);
        return 0;
    }
    if (used < 0 || used > present) {
        log_error("ERROR in hash_deserialize(): %d entry bytes, %d present\n", (int)used,
                  present > INT_MAX ? INT_MAX : (int)present);
        return 0;
    }
    if (n < 0 || (int64_t)n * (int64_t)sizeof(hashslot_t) != used) {
        log_error("ERROR in hash_deserialize(): %d entry bytes are not 16 x %d entries\n", (int)used, (int)n);
        return 0;
    }
    if (n < b) {
        log_error("ERROR in hash_deserialize(): %d entries, fewer than the %d buckets\n", (int)n, (int)b);
        return 0;
    }
    *buckets = b;
    *count = n;
    return 1;
}

/* Sets the run ends of loaded entries (their chains were checked): each entry
   first points at itself, then the first entry of every run of equal keys at the
   run's last. Returns 0 when there is no room (logged). */
static int hash_findruns(hashtable_t *table)
{
    int count = table->items_heap.count;
    table->links_heap.used = 0;
    table->links_heap.count = 0;
    if (!heap_grow(&table->links_heap, count * (int)sizeof(hashlink_t))) {
        log_error("ERROR in hash_deserialize(): no room for %d entries\n", count);
        return 0;
    }
    table->links_heap.used = count * (int)sizeof(hashlink_t);
    table->links_heap.count = count;
    hash_resetlinks(table, count);
    for (int b = 0; b < table->bucket_count; b++) {
        if (table->items[b].next == 0) continue;
        int head = b;
        for (int i = b;;) {
            int next = table->items[i].next;
            /* Saved keys are inline: the head's key field is the key. */
            const hashslot_t *h = &table->items[head];
            hashkey_t k = {hash_keyptr(table, h), h->keylen, 0, 0, h->key};
            if (next <= 0 || !hash_matches(table, next, &k)) {
                table->links[head].runend = i;
                head = next;
            }
            if (next <= 0) break;
            i = next;
        }
    }
    return 1;
}

const char *hash_deserialize(hashtable_t *table, const char *in, const char *end)
{
    int former = table->bucket_count > 0 ? table->bucket_count : 1;
    hash_destroy(table);

    int buckets = 0, count = 0, used = -1;
    if (hash_checkheader(in, end, &buckets, &count))
        used = count ? hash_checkentries(in + HASH_SAVED_HEADER, buckets, count) : 0;
    if (used >= 0 && !hash_create(table, ID_INDEXES, buckets, HASH_FLAG_INLINEKEYS)) {
        log_error("ERROR in hash_deserialize(): no room for %d buckets\n", buckets);
        used = -1;
    }
    /* An empty table keeps the one bucket it was created with. */
    if (used >= 0 && count == 0) return in + HASH_SAVED_HEADER;
    int bytes = count * (int)sizeof(hashslot_t);
    if (used >= 0) {
        /* The buckets just created are overwritten: grow from an empty heap. */
        table->items_heap.used = 0;
        if (!heap_grow(&table->items_heap, bytes)) {
            log_error("ERROR in hash_deserialize(): no room for %d entries\n", count);
            used = -1;
        }
    }
    if (used < 0) {
        /* Refused: an empty table the owner can fill anew, e.g. by indexing again. */
        hash_destroy(table);
        (void)hash_create(table, ID_INDEXES, former, HASH_FLAG_INLINEKEYS);
        return NULL;
    }
    const char *p = in + HASH_SAVED_HEADER;
    for (int i = 0; i < count; i++, p += sizeof(hashslot_t)) {
        hashslot_t *slot = &table->items[i];
        slot->key = le_get32(p);
        slot->value = le_get32(p + 4);
        slot->next = le_get32(p + 8);
        slot->keylen = le_get32(p + 12);
    }
    table->items_heap.used = bytes;
    table->items_heap.count = count;
    if (!hash_findruns(table)) {
        hash_destroy(table);
        (void)hash_create(table, ID_INDEXES, former, HASH_FLAG_INLINEKEYS);
        return NULL;
    }
    table->stat_usedbuckets = used;
    /* Its used buckets are not listed. */
    table->used_lost = 1;
    return p;
}

static double hash_percent(int part, int whole)
{
    return whole > 0 ? 100.0 * part / whole : 0.0;
}

void hash_printstats(const hashtable_t *table)
{
    const heap_t *items = &table->items_heap, *strs = &table->strs_heap;
    log_tofile("Hash stats\n");
    log_tofile("  Space\n");
    log_tofile("    Size: %4d/%4d\t\t[%3.0f%%]\n", table->stat_usedbuckets, table->bucket_count,
               hash_percent(table->stat_usedbuckets, table->bucket_count));
    log_tofile("    Deep: %4d\n", table->stat_deepest);
    log_tofile("    Itms: %d[%d]/%d\n", items->used, items->count, items->capacity);
    log_tofile("    Strs: %d[%d]/%d\n", strs->used, strs->count, strs->capacity);
    log_tofile("  Perfomance\n");
    int lookups = stat_get(&table->stat_lookups), misses = stat_get(&table->stat_misses);
    int visited = stat_get(&table->stat_visited), steps = stat_get(&table->stat_steps);
    log_tofile("    Hits: %4d/%4d\t\t[%3.0f%%]\n", lookups - misses, lookups, hash_percent(lookups - misses, lookups));
    log_tofile("    Cmps: %4d/%4d\t\t(%3.0f%%)\n\n", visited - steps, visited, hash_percent(visited - steps, visited));
}
