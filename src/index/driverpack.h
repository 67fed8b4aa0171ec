/* driverpack.h: the driver packs of one scan set (a collection) and the records of a
   pack: its INF files, [manufacturer] lines, model lines and hardware IDs. Records
   refer to the pack's text by byte offset and to each other by index, never by
   pointer, so that a pack is saved and loaded as raw bytes (index files). */
#ifndef TOLVANE_DRIVERPACK_H
#define TOLVANE_DRIVERPACK_H

#include <stdint.h>
#include <wchar.h>

#include "core/hash.h"
#include "core/heap.h"
#include "core/datever.h"

/* Pack types. */
#define PACK_INDEXED   0        /* records built from its INF files in this run */
#define PACK_LOADED    1        /* loaded from its index file */
#define PACK_INDEXONLY 2        /* loaded from a "_" index file: no archive present */

/* [version] columns of inffile_t, in this order. */
enum {
    INF_CLASSGUID = 0, INF_CLASS, INF_PROVIDER, INF_CATALOGFILE, INF_CATALOGFILE_NT,
    INF_CATALOGFILE_NTX86, INF_CATALOGFILE_NTIA64, INF_CATALOGFILE_NTAMD64, INF_DRIVERVER,
    INF_DRIVERPACKAGEDISPLAYNAME, INF_DRIVERPACKAGETYPE,
    INF_COLUMNS = 11
};
/* Their keys, lower case, in column order. */
extern const char *const inf_column_names[INF_COLUMNS];

#define FEATURESCORE_NONE 0xFF   /* the install section sets no "featurescore" */
#define PACK0_NAME L"unpacked.7z"

/* One INF file; 132 bytes as saved. */
typedef struct inffile_t {
    int32_t folder;             /* text offset: folder inside the pack, narrow, ends in '\' */
    int32_t name;               /* text offset: file name */
    int32_t fields[INF_COLUMNS];/* text offsets of the [version] values; 0 absent; the
                                   driverver slot is always 0 */
    int32_t cats[INF_COLUMNS];  /* catalog columns: text offset of the named catalog's
                                   OSAttr value, 0 none; the other slots 0 */
    datever_t date;             /* DriverVer; year and v1 -1 without it */
    int32_t size;               /* bytes of INF text parsed (after UTF-16 conversion) */
    int32_t checksum;           /* content checksum: sum of signed bytes */
} inffile_t;

/* One [manufacturer] line; 16 bytes as saved. */
typedef struct manufacturer_t {
    int32_t inf;                /* index of its inffile_t */
    int32_t name;               /* text offset: the line's key, expanded */
    int32_t sections;           /* text offset of count int32 text offsets: the models
                                   section's base name, then each decoration, lower case */
    int32_t count;              /* entries there; 0 when the line has no value */
} manufacturer_t;

/* One model line; 24 bytes as saved. */
typedef struct desc_t {
    int32_t manufacturer;       /* index of its manufacturer_t */
    int32_t decoration;         /* index in the manufacturer's section array of the
                                   models section holding the line */
    int32_t description;        /* text offset: the line's key, expanded */
    int32_t installsection;     /* text offset: install section as written */
    int32_t foundsection;       /* text offset: the name it was found under, "$list," or
                                   "{missing}" */
    uint8_t featurescore;       /* FEATURESCORE_NONE when unset */
    uint8_t zero[3];            /* always 0 */
} desc_t;

/* One hardware or compatible ID of a model line; 12 bytes as saved. */
typedef struct hwid_t {
    int32_t desc;               /* index of its desc_t */
    int16_t position;           /* rank among the non-empty IDs of its line, 0 first */
    int16_t zero;               /* always 0 */
    int32_t id;                 /* text offset: the ID, upper case */
} hwid_t;

/* How a text of a part pack was stored; its replay into the whole pack stores it
   the same way, so that the whole pack's text comes out as one parse would make it. */
enum {
    TEXTOP_PLAIN = 0,           /* appended */
    TEXTOP_UNIQUE,              /* appended unless stored uniquely before */
    TEXTOP_OFFSETS              /* an array of int32 text offsets, appended */
};

/* One text a part pack stored (only those that added bytes to its text). */
typedef struct textop_t {
    int32_t offset;             /* where it lies in the part's text */
    int32_t length;             /* its bytes, terminator not counted */
    uint32_t code;              /* TEXTOP_UNIQUE: hash_keycode of the bytes */
    int32_t kind;               /* TEXTOP_* */
    int32_t moved;              /* where the merge stored it in the pack (0: not) */
} textop_t;

struct collection_t;

/* One driver pack. Packs are separately allocated and never move, so a pack's
   address and the owner bases of its heaps stay valid while the collection grows. */
typedef struct driverpack_t {
    int32_t folder;             /* text offset of the folder (UTF-16): 0 after create */
    int32_t filename;           /* text offset of the archive's file name (UTF-16) */
    int type;                   /* PACK_* */
    int failed;                 /* 1 when its archive or index could not be read whole:
                                   its records are incomplete and are not saved */
    int64_t archive_size;       /* bytes of its archive when the walk found it, -1
                                   unknown; recorded in its text (see driverpack_stamp) */
    struct collection_t *collection; /* owning collection */
    hashtable_t sections;       /* ID_SECTIONS: sections of the INF being parsed, name ->
                                   index in sectionrecs (scratch) */
    char *sectionrecs;          /* owner base of section_heap */
    heap_t section_heap;        /* ID_PARSE, item size 8: each section's start and end
                                   (parse_section_t) of the INF being parsed (scratch) */
    hashtable_t scores;         /* ID_SECTIONS: install section -> feature score, of the
                                   INF being parsed (scratch) */
    hashtable_t modelsread;     /* ID_SECTIONS: the models sections read for the INF
                                   being parsed (scratch). The scratch tables stay made
                                   from one INF file to the next: making them for each
                                   cost more than the parse of a small file */
    hashtable_t strings;        /* ID_STRINGS: [strings] of the INF being parsed, key ->
                                   offset of its value in strvalues (scratch) */
    char *strvalues;            /* owner base of strvalue_heap */
    heap_t strvalue_heap;       /* ID_PARSE, bytes: those values, each with its NUL; one
                                   block for all instead of an allocation each, which
                                   helper threads parsing side by side would queue for
                                   (scratch) */
    hashtable_t indexes;        /* ID_INDEXES: code of an ID text -> hwid index; 0
                                   buckets until built or loaded */
    hashtable_t cat_list;       /* ID_CAT_LIST: lower-cased catalog path -> OSAttr offset */
    inffile_t *inffiles;        /* owner base of inffile_heap */
    heap_t inffile_heap;        /* ID_DRIVERPACK_inffile */
    manufacturer_t *manufacturers; /* owner base of manufacturer_heap */
    heap_t manufacturer_heap;   /* ID_DRIVERPACK_manufacturer */
    desc_t *descs;              /* owner base of desc_heap */
    heap_t desc_heap;           /* ID_DRIVERPACK_desc_list */
    hwid_t *hwids;              /* owner base of hwid_heap */
    heap_t hwid_heap;           /* ID_DRIVERPACK_HWID_list */
    char *text;                 /* owner base of text_heap: folder and file name
                                   (UTF-16), then narrow strings */
    heap_t text_heap;           /* ID_DRIVERPACK_text */
    uint32_t *idcodes;          /* owner base of idcode_heap: hash_keycode of each
                                   hwid's text, taken while the text is at hand, for
                                   building the HWID index; never saved */
    heap_t idcode_heap;         /* ID_DRIVERPACK_HWID_list, item size 4: one per hwid
                                   while the pack is indexed, then emptied */
    int part;                   /* 1 for a part pack: INF files parsed on a helper
                                   thread, later merged into their pack, with a log of
                                   the texts it stored */
    textop_t *textops;          /* owner base of textop_heap */
    heap_t textop_heap;         /* ID_PARSE, item size 20: the part's stored texts in
                                   order, so by offset (empty in other packs) */
} driverpack_t;

struct inf_job_t;

/* The driver packs of one scan set. */
typedef struct collection_t {
    const wchar_t *driverpack_dir; /* driver-pack folder (borrowed; set before each load) */
    const wchar_t *index_dir;   /* index folder (borrowed) */
    const wchar_t *textindex_dir; /* text-index folder (borrowed) */
    unsigned flags;             /* copy of the option flags at creation: OPT_REINDEX,
                                   OPT_COMPRESSINDEX, OPT_KEEPUNPACKEDINDEX and
                                   OPT_PATHMODE are read */
    int customdir;              /* 1 when the driver-pack folder is a custom one: no
                                   index file is read, written or deleted */
    driverpack_t **packs;       /* owner base of pack_heap: pointers to owned packs */
    heap_t pack_heap;           /* ID_DRIVERPACK; pack 0 is "unpacked.7z" after a load */
    struct inf_job_t *ring;     /* the 1000 job slots while a load runs, else NULL */
    int ring_slots;             /* slots the ring has reached, as it first reaches them;
                                   both positions wrap after the last. The loader sets
                                   it before it hands a slot over, the worker reads it
                                   after taking one. After a load: the slots it used */
    void *ring_dataready;       /* auto-reset event that wakes the worker waiting for a
                                   filled slot ("dataready"); NULL until the ring starts */
    void *ring_slotvacant;      /* auto-reset event that wakes the loader waiting for a
                                   free slot ("slotvacant") */
    void *ring_worker;          /* the worker thread's handle once an archive is read */
    int ring_broken;            /* 1 when the worker could not be started */
    int fill_pos;               /* next slot the loader fills, 0 to 999 */
    int ring_asleep;            /* loader only: 1 while the worker waits for a filled
                                   slot and the loader fills more before waking it */
    int ring_unwoken;           /* loader only: slots filled since the worker waits */
    int take_pos;               /* next slot the worker takes, 0 to 999 */
    int drain_pos;              /* loader only: the oldest filled slot whose block the
                                   loader has not seen given back */
    size_t ring_bytes;          /* loader only: bytes of the blocks of the slots from
                                   drain_pos to fill_pos */
    int walked;                 /* 1 when the last load walked the driver-pack folder:
                                   only then may stale index files be swept */
} collection_t;

/* Create and free. */

/* Stores the folders, the option flags and whether the driver-pack folder is a
   custom one, and creates the empty pack array (logged on failure). The index
   reads no option variable: what a collection needs comes in here. */
void collection_create(collection_t *col, const wchar_t *driverpack_dir, const wchar_t *index_dir,
                       const wchar_t *textindex_dir, unsigned flags, int customdir);
/* Destroys every pack and the pack array; the collection is then empty. */
void collection_destroy(collection_t *col);
/* Destroys every pack; the array stays usable. */
void collection_clear(collection_t *col);
/* Appends a created pack. Returns it; NULL when out of memory (logged). */
driverpack_t *collection_addpack(collection_t *col, const wchar_t *folder, const wchar_t *filename);
int collection_packcount(const collection_t *col);
/* Pack i, NULL when out of range. */
driverpack_t *collection_pack(const collection_t *col, int i);

/* Creates the arrays and tables and stores folder and file name at the start of the
   text. Returns 1; 0 when an allocation failed (logged; the pack is still safe to use
   and to destroy). */
int driverpack_create(driverpack_t *pack, const wchar_t *folder, const wchar_t *filename,
                      collection_t *col);
/* Frees arrays and tables; the pack is left zeroed. */
void driverpack_destroy(driverpack_t *pack);
/* Records the archive's size in the pack's text, right behind its names, so that its
   index file names the archive it was made from. Only before any INF file is added;
   returns 0 (nothing recorded) otherwise or when out of memory. */
int driverpack_stamp(driverpack_t *pack, int64_t archive_size);
/* The archive size that the pack's text records, -1 when it records none (an index
   made before sizes were recorded, or one made without an archive). */
int64_t driverpack_stampedsize(const driverpack_t *pack);

/* Access. */

const wchar_t *driverpack_folder(const driverpack_t *pack);
const wchar_t *driverpack_filename(const driverpack_t *pack);
/* The narrow string at a text offset; "" for 0 or an offset outside the text. */
const char *driverpack_str(const driverpack_t *pack, int32_t offset);
/* The models-section name of entry s of manufacturer m's section array into buf (cap
   bytes): the base name for s = 0, else "%s.%s". Returns buf ("" when out of range). */
char *driverpack_modelsection(const driverpack_t *pack, char *buf, int cap, int s, int m);
/* Finds the hardware IDs whose text equals id (narrow, upper case) through the HWID
   index: start with *cursor = 0; each call returns the next hwid index, -1 when
   there are no more. A code that several texts share never yields a foreign ID.
   Keeps its place in *cursor only, so readers on several threads may share a pack. */
int driverpack_findhwid(const driverpack_t *pack, const char *id, int *cursor);

/* Stores a [strings] value (vlen bytes) of the INF file being parsed under its key
   (klen bytes, any case); the first value of a key stays. Returns 1; 0 when it
   could not be stored (logged). */
int driverpack_putstring(driverpack_t *pack, const char *key, int klen, const char *value, int vlen);
/* The value stored under key, NULL when there is none. Valid until the next put. */
const char *driverpack_getstring(const driverpack_t *pack, const char *key, int klen);
/* Reports and queries. */

/* With LOG_VERBOSE_DRP: the pack list with hardware-ID counts (log_tofile). */
void collection_report(const collection_t *col);
/* The file name of the newest pack whose name contains part (case-insensitive), by
   the number after its first "_" followed by a digit; index-only packs are not
   counted. NULL when none. */
const wchar_t *collection_findnewest(const collection_t *col, const wchar_t *part);

#endif
