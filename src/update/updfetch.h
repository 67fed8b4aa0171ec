/* updfetch.h: the update torrent's file, fetched over TLS with the system's own
   certificate checks (WinHTTP): a server whose certificate does not verify is
   refused, never talked to without the check. */
#ifndef TOLVANE_UPDFETCH_H
#define TOLVANE_UPDFETCH_H

#include <wchar.h>

#define UPDFETCH_PATH L"/VNX_Update.torrent"
#define UPDFETCH_MAX 10000000   /* bytes a torrent file may have (the library's own cap) */
#define UPDFETCH_HOST L"update.tolvane.org" /* the update server when nothing names one */

/* The host (a name, optionally ":" and a port) of the update server: the environment
   variable TOLVANE_UPDATE_HOST when set (tests point it at their local server), else
   UPDFETCH_HOST. out holds cap characters. */
void updfetch_host(wchar_t *out, int cap);
/* Fetches "https://" host UPDFETCH_PATH into a malloc'd buffer (*data, *size bytes).
   Returns 1; 0 on any failure (a refused certificate, no server, a status other than
   200, a file larger than UPDFETCH_MAX) with *data NULL and why, the call, its error
   code and the address, in why (cap bytes) for the caller's log line. */
int updfetch_get(const wchar_t *host, char **data, int *size, char *why, int cap);

#endif
