/* collectionload.h: loading a collection. The loader walks the driver-pack folder,
   makes every .7z archive a pack, loads its index file when a valid one exists and
   otherwise reads the archive with the LZMA SDK's 7z reader; the INF files of an
   archive go to an indexing worker through a ring of job slots, while the loose INF
   and catalog files of the folder are parsed into pack 0 on the loader itself.

   Threads: the loader (the caller of driverpack_genindex) is the one producer, the
   worker thread_parseinfs the one consumer. Both take slots in the same circular
   order. A slot's two counts hand it over ("vacant" to the loader, "ready" to the
   worker) with interlocked steps, which also order the slot's contents between
   them. The side that finds a count short waits on the ring's one event for it,
   "slotvacant" or "dataready" (each side waits for one slot at a time, so one event
   each is enough), and the other side wakes it, after a batch of slots: a hand-over
   costs a system call only when a side must wait, and an event is made once a load.
   The loader also keeps the texts of the filled slots under RING_BYTES: past it, it
   waits for the oldest one as it waits for a slot.
   An archive pack belongs to the worker from its first job to its end-of-pack job,
   so its catalog values travel through the ring too; pack 0 belongs to the loader.
   With processors to spare the worker hands an archive's jobs in batches to helper
   threads that parse them into parts of their own, merges the parts in ring order
   and gives a batch's slots back once it is merged (parsepool.h). */
#ifndef TOLVANE_COLLECTIONLOAD_H
#define TOLVANE_COLLECTIONLOAD_H

#include <wchar.h>
#include <windows.h>

#include <atomic>

#include "index/driverpack.h"

#define RING_SLOTS 1000
/* Bytes the texts of the jobs in the ring may hold: an INF file may be of any size
   up to the cap of one entry, and a loader far ahead of the worker would otherwise
   hold a thousand of them. A job larger than this goes alone. */
#define RING_BYTES (32 * 1024 * 1024)
#define JOB_PATH 4096              /* characters of a job's folder or name, NUL included */
#define CAT_VALUE 4096             /* characters of a catalog's OSAttr value, NUL included */

/* What a slot asks of the worker. */
enum {
    JOB_INF = 0,                /* parse the INF text into the pack */
    JOB_CAT,                    /* store a catalog's OSAttr value (the text) */
    JOB_ENDPACK,                /* the pack is complete: build its HWID index */
    JOB_SKIP,                   /* nothing (a job whose copy could not be made) */
    JOB_STOP                    /* end the worker (no pack) */
};

/* One slot of the indexing ring. */
typedef struct inf_job_t {
    driverpack_t *pack;         /* the job's pack (packs never move); NULL: stop */
    int kind;                   /* JOB_* */
    const wchar_t *folder;      /* folder inside the pack, ends in '\'; in block */
    const wchar_t *name;        /* file name; in block */
    char *text;                 /* ANSI INF text or narrow OSAttr value, then NUL, folder
                                   and name: one malloc'd block the worker frees */
    int size;                   /* bytes of text */
    size_t bytes;               /* bytes of the block text points to (loader only) */
    volatile LONG ready;        /* 1 filled; 0 not yet; -1 the worker waits for it on
                                   the ring's "dataready" */
    volatile LONG vacant;       /* 1 free (so at first); 0 in use; -1 the loader waits
                                   for it on the ring's "slotvacant" */
} inf_job_t;

/* Values of the running load, written by the collection loader only and read by
   any thread (the window shows them): atomic. */
extern std::atomic<int> index_total;           /* archives to index in this load */
extern std::atomic<int> index_done;            /* archives indexed so far */
extern std::atomic<int> unpacked_index_loaded; /* pack 0 came from its index file
                                                  ("-keepunpackedindex") */
extern size_t index_blockpeak;     /* most bytes one block's decoder held at once: its
                                      windows and buffers, never the block itself;
                                      written by the loader, read after the load */
extern size_t index_ringpeak;      /* most bytes the blocks of the ring's jobs held at
                                      once (at most RING_BYTES, or one job's block);
                                      written by the loader, read after the load */
/* The empty-driver-folder notice of fixed slot 4 of the shown list: 1 when the last
   load found fewer than two packs (not with "-PATH"). */
extern std::atomic<int> index_emptynotice;

/* Loads the collection: returns when every pack is complete and the worker ended.
   Only the first load of a run re-indexes: the load clears OPT_REINDEX in the
   collection's flags, and its caller clears it in the option flags. */
void driverpack_genindex(collection_t *col);
/* The walk of one folder under the driver-pack folder, its sub-folders included
   (folder links and junctions are not entered, logged). */
void collection_walkfolder(collection_t *col, const wchar_t *folder);
/* Archives under folder that need indexing; deletes obsolete packs on the way. */
int collection_countpending(collection_t *col, const wchar_t *folder);
/* Appends the packs known only from "_" index files of the index folder. */
void collection_addindexonly(collection_t *col);
/* Reads one archive and queues its INF and catalog files, then its end-of-pack job.
   Blocks are decoded as streams up to their last INF or catalog file; blocks without
   any are not decoded. A pack whose archive cannot be opened, or a wanted file of
   which cannot be decoded, is marked failed (logged with the reason). */
void driverpack_read7z(driverpack_t *pack);
/* The OSAttr value of a catalog (data, size bytes) into out (cap bytes, narrow): the
   longest one. Returns its length; -1 when there is none. */
int catalog_osattr(const char *data, int size, char *out, int cap);
/* Stores a catalog value under the lower-cased "folder name" (first one wins). */
void driverpack_addcat(driverpack_t *pack, const wchar_t *folder, const wchar_t *name, const char *value);
/* catalog_osattr and driverpack_addcat on the pack's own thread. */
void driverpack_readcat(driverpack_t *pack, const wchar_t *folder, const wchar_t *name, const char *data, int size);
/* Fills the next ring slot with one INF file (UTF-16 text converted), waiting while
   the slot is still in use. */
void driverpack_queueinf(driverpack_t *pack, collection_t *col, const wchar_t *folder, const wchar_t *name,
                         const char *text, int size);
/* The indexing worker; its parameter is the collection. Returns 0. */
DWORD WINAPI thread_parseinfs(LPVOID param);
/* Links catalog values to the pack's INF records and builds its HWID index. Returns
   1; 0 when the index could not be built (logged), the pack then marked failed. */
int driverpack_buildindex(driverpack_t *pack);

#endif
