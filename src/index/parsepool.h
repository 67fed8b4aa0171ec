/* parsepool.h: the INF files of an archive parsed side by side. The ring's worker
   gathers the jobs of a pack into batches in ring order; helper threads parse each
   batch into a part pack of its own; the worker merges finished parts into the pack
   in ring order, storing their texts again as they were stored (so the pack comes
   out byte for byte as one parse in order makes it), then gives the batch's ring
   slots back. Catalog values and empty jobs ride in the batches so that their order
   among the INF files holds.

   Threads: the worker alone adds, hands out and merges; a helper touches only the
   batch it took and its part. The pool's lock guards the queue and the states of
   the batches; the worker learns of a finished batch by the pool's "done" event,
   which it may wait for together with the ring's own. */
#ifndef TOLVANE_PARSEPOOL_H
#define TOLVANE_PARSEPOOL_H

#include <windows.h>

#include "index/collectionload.h"
#include "index/driverpack.h"

#define POOL_THREADS_MAX 4         /* helper threads at most */
#define BATCH_JOBS 16              /* jobs of a batch at most */
#define BATCH_BYTES (1024 * 1024)  /* INF text past which a batch is handed out */
#define POOL_BATCHES (2 * POOL_THREADS_MAX) /* batches at once: handed out or filling */

enum { BATCH_FREE = 0, BATCH_OPEN, BATCH_QUEUED, BATCH_DONE };

/* Jobs of one pack in ring order and the part they are parsed into. */
typedef struct parsebatch_t {
    driverpack_t *pack;         /* the pack of its jobs */
    inf_job_t *jobs[BATCH_JOBS];
    int marks[BATCH_JOBS];      /* texts the part had stored before each job */
    int count;                  /* jobs */
    size_t bytes;               /* bytes of their texts */
    int state;                  /* BATCH_*; under the pool's lock from QUEUED on */
    int failed;                 /* a parse of the batch failed (helper, then worker) */
    driverpack_t part;          /* what the batch's INF files gave */
} parsebatch_t;

/* Gives a merged job's slot back to the ring (the worker's own step). */
typedef void (*pool_release_t)(void *context, inf_job_t *job);

typedef struct parsepool_t {
    int threads;                /* helper threads running; 0: the worker parses alone */
    HANDLE helpers[POOL_THREADS_MAX];
    parsebatch_t batches[POOL_BATCHES];
    int order[POOL_BATCHES];    /* batches handed out, oldest first (worker only) */
    int pending;                /* entries of order */
    int queue[POOL_BATCHES];    /* batches no helper took yet, oldest first; under lock */
    int queued;                 /* entries of queue; under lock */
    int open;                   /* the batch being filled, -1 none (worker only) */
    int stopping;               /* helpers end once the queue is empty; under lock */
    CRITICAL_SECTION lock;
    HANDLE work;                /* semaphore: one count per queued batch or ending helper */
    HANDLE done;                /* auto-reset event: a batch is finished */
    pool_release_t release;
    void *context;
} parsepool_t;

/* Helper threads for a load: -1 (the default) picks by the processors, two of
   them left to the loader and the worker (none below four processors); 0 parses
   on the worker alone. */
extern int index_parsethreads;

/* Starts up to threads helpers (-1: by the processors). Returns the helpers
   running; 0 when none could start (logged) or none were asked for: the worker then
   parses alone, and the pool must not be used. */
int parsepool_start(parsepool_t *pool, int threads, pool_release_t release, void *context);
/* Adds an INF, catalog or empty job; the batch it closes goes to the helpers. May
   wait for a helper and merge when every batch is in use. */
void parsepool_add(parsepool_t *pool, inf_job_t *job);
/* Hands the batch being filled to the helpers. */
void parsepool_flush(parsepool_t *pool);
/* Merges the finished batches at the head of the order, without waiting. */
void parsepool_mergedone(parsepool_t *pool);
/* Hands out, waits for and merges every batch: all jobs given so far are then in
   their packs and their slots given back. */
void parsepool_drain(parsepool_t *pool);
/* Batches handed out and not merged yet. */
int parsepool_pending(const parsepool_t *pool);
/* Drains, ends the helpers and frees the batches. */
void parsepool_stop(parsepool_t *pool);

/* Merges part, whose INF files follow the pack's, into the pack: the part's texts
   stored again in order (texts from first to last of its log; the caller replays
   the rest), then its records with indexes and offsets moved. map has room for the
   part's text size and is kept between the two calls, or is NULL (the part's log
   is then searched). Returns 1; 0 when the pack could not hold them (logged; the
   pack is then incomplete). */
int driverpack_mergetexts(driverpack_t *pack, driverpack_t *part, int first, int last, int32_t *map);
int driverpack_mergerecords(driverpack_t *pack, const driverpack_t *part, const int32_t *map);

#endif
