/* btsession.h: the BitTorrent session of the updater and its one torrent, over
   libtorrent-rasterbar. This is the only module that sees the library: it catches
   what the library throws, and every call here does nothing (or yields 0 / empty)
   while there is no session or no torrent. The library runs its own network and disk
   threads; every function here may be called from any thread. */
#ifndef TOLVANE_BTSESSION_H
#define TOLVANE_BTSESSION_H

#include <stdint.h>
#include <wchar.h>

#include "update/updpath.h"

/* How the session talks to the network. */
typedef struct btsession_config_t {
    int port;                   /* listening port ("-port:") */
    int loopback;               /* 1: listen on 127.0.0.1 only, no DHT, local service
                                   discovery, UPnP or NAT-PMP, TCP only (tests) */
} btsession_config_t;

/* One file of the torrent, as read at one moment. */
typedef struct btfile_t {
    wchar_t path[UPDPATH_MAX];  /* its path in the torrent, top folder first, '\' between */
    int64_t size;               /* bytes */
    int64_t done;               /* bytes downloaded and checked */
    int priority;               /* 0 not wanted; else wanted */
} btfile_t;

typedef struct btfiles_t {
    btfile_t *files;            /* malloc'd, count entries; NULL when count is 0 */
    int count;
} btfiles_t;

/* The torrent's status, as the status block needs it. */
typedef struct btstatus_t {
    int64_t bytes_done, bytes_wanted, bytes_uploaded;
    int32_t state;              /* 0 queued for checking ... 7 checking resume data */
    int32_t finished;           /* every wanted piece is here */
    int32_t torrent_paused;
    int32_t upload_rate, download_rate;
    int32_t seeds_known, seeds_connected, peers_known, peers_connected;
    int64_t bytes_redundant, bytes_failed;
} btstatus_t;

/* Create and close. */

/* Creates the session and starts it listening. Returns 1; 0 when the library
   failed (logged). A listen error is logged and the session goes on. */
int btsession_create(const btsession_config_t *config);
/* Destroys the session (the library shuts it down first). */
void btsession_destroy(void);
int btsession_exists(void);
/* The port listened on (0 without a session); *listening is 1 while a listen socket
   is open. */
int btsession_listenport(int *listening);

/* The torrent. */

/* Parses the torrent file bytes and adds the torrent paused, saving under "update",
   with the rate limits in bytes/s (0 unlimited). Returns 1; 0 when the bytes are not a
   torrent or it cannot be added ("failed to add torrent: %s\n" logged). */
int btsession_addtorrent(const char *bytes, int size, int downlimit, int uplimit);
int btsession_hasmetadata(void);
/* Resumes the torrent itself (it stays idle while the session is paused). */
void btsession_torrent_resume(void);
void btsession_recheck(void);
/* Removes the torrent from the session and waits until the library has closed its
   files (up to 10 s); the files stay where they are. */
void btsession_forget(void);
/* Adds the removed torrent again, as added first but with every priority 0 and
   nothing downloaded: the library forgets the files that were moved away. Returns 1;
   0 (logged) when it cannot. */
int btsession_readd(void);
/* Reads the files; 0 with an empty list without metadata or memory (logged). */
int btsession_files(btfiles_t *out);
void btfiles_free(btfiles_t *files);
/* Sets the priority of file index, or of every file from a table of count entries. */
void btsession_setpriority(int index, int priority);
void btsession_setpriorities(const int *priorities, int count);
/* The torrent's status; 0 when there is no torrent. */
int btsession_status(btstatus_t *out);

/* The session. */

void btsession_pause(void);
void btsession_resume(void);
/* 1 while paused, and while there is no session. */
int btsession_ispaused(void);
/* Logs every queued alert as "Torrent: %s | %s\n" and discards it. */
void btsession_logalerts(void);
/* Asks the torrent to write its cache out, then waits for the library's answer,
   up to timeout_ms for each alert. Returns 1 when it came ("done\n" logged); 0 after
   a wait without any alert ("time out\n" logged). */
int btsession_flushcache(int timeout_ms);

#endif
