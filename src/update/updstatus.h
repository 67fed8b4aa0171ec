/* updstatus.h: the download status that the download thread rewrites while a
   download runs and that the update offer, the download popup and the taskbar
   progress show. All zeros until the first refresh. */
#ifndef TOLVANE_UPDSTATUS_H
#define TOLVANE_UPDSTATUS_H

#include <stdint.h>
#include <wchar.h>

#define UPDATE_ERRTEXT 4096     /* characters of error_text, terminator included */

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
    int32_t session_paused;     /* 1 while the session is paused */
    int32_t torrent_paused;     /* 1 while the torrent is paused */
} update_status_t;

/* Written only by the download thread, read without a lock by the GUI thread, which
   copies it whole before use. */
extern update_status_t update_laststatus;

#endif
