/* updstatus.h: what the updater publishes for the window: the download status that
   the download thread rewrites while a download runs (the update offer, the download
   popup and the taskbar progress show it), the session-paused flag, and the update
   offer that fixed slot 5 of the item list shows. All zeros until the first refresh. */
#ifndef TOLVANE_UPDSTATUS_H
#define TOLVANE_UPDSTATUS_H

#include <stdint.h>
#include <wchar.h>

#include <atomic>

#define UPDATE_ERRTEXT 4096     /* characters of error_text, terminator included */
#define UPDATE_REVISION 169     /* the program's own release revision */

/* The download status, fields in this order. */
typedef struct update_status_t {
    int64_t bytes_done;         /* bytes of the wanted files that are present */
    int64_t bytes_wanted;       /* bytes of all wanted files */
    int64_t bytes_uploaded;     /* payload bytes uploaded */
    int32_t elapsed_ms;         /* milliseconds since the last resume; 13 before any */
    int32_t remaining_ms;       /* estimate; 0 while the rates are 0 */
    const wchar_t *state_text;  /* a language text of the torrent's state, NULL for none;
                                   language texts stay valid for the program's life */
    wchar_t error_text[UPDATE_ERRTEXT]; /* empty, or why there is no download */
    int32_t upload_rate;        /* bytes/s */
    int32_t download_rate;      /* bytes/s */
    int32_t seeds_known, seeds_connected;
    int32_t peers_known, peers_connected;
    int32_t bytes_redundant;    /* low 32 bits */
    int32_t bytes_failed;       /* low 32 bits, failed the hash check */
    int32_t session_paused;     /* 1 while the session is paused (download_paused) */
    int32_t torrent_paused;     /* 1 while the torrent is paused */
} update_status_t;

/* The one status block. Written only through update_status_publish (the download
   thread); readers on other threads take it whole with update_status_get, never
   field by field: the writer replaces it under a lock, so a copy is one refresh. */
extern update_status_t update_laststatus;

/* The status block's session_paused, readable on its own: 1 while no download runs.
   Set to 1 by start-up and by the start of the download thread, then published with
   every status block (the same value, written under the same lock). */
extern std::atomic<int> download_paused;
/* The download thread's wake-up (manual-reset, unnamed; its close-handle message calls
   it "downloadmangar_event"): created by downloadthread_start on the GUI thread, NULL
   until then; set at the end of a scan pass (update_check_signal), by the licence's
   first acceptance, by a resume and at shut-down. */
extern void *downloadmangar_event;

/* The update offer of the last fill with metadata: the newest release revision
   offered (0 for none) and the packs counted as offered. Written by update_list_fill
   (GUI or download thread), taken into slots 4 and 5 of the shown item list by the
   list's own thread (manager_syncslots); offer_seq changes with every publication. */
extern std::atomic<int> update_offer_release;
extern std::atomic<int> update_offer_packs;
extern std::atomic<int> update_offer_seq;

/* Replaces the status block with *status and download_paused with its session_paused. */
/* At the end of a scan pass: while update checking is on, no check has started yet
   and the "update" folder is writable, logs "Event 1" and sets the event. */
void update_check_signal(void);
void update_status_publish(const update_status_t *status);
/* Copies the status block as one whole refresh. */
void update_status_get(update_status_t *out);
/* The offer as slot 5's first value: release × 256 plus the pack count, the count
   clamped to 255 so that it never reaches the release's bits. */
int update_offer_value(int release, int packs);
/* Per mille of bytes done of bytes wanted in 64-bit arithmetic, 0 while nothing is
   wanted. */
int update_status_permille(const update_status_t *status);

#endif
