/* updfetch.cpp: the torrent file over HTTPS with WinHTTP. */
#include "update/updfetch.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <winhttp.h>

#include "core/log.h"

#define FETCH_TIMEOUT_MS 15000  /* resolve, connect, send and each receive */

void updfetch_host(wchar_t *out, int cap)
{
    DWORD n = GetEnvironmentVariableW(L"TOLVANE_UPDATE_HOST", out, (DWORD)cap);
    if (n == 0 || n >= (DWORD)cap) wcsncpy(out, UPDFETCH_HOST, cap - 1), out[cap - 1] = 0;
}

/* Formats the reason of a failure into out. */
static void fetch_why(char *out, int cap, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    log_format(out, cap, format, args);
    va_end(args);
}

/* The reason of a failed WinHTTP call, with the URL. A certificate that does not verify shows
   as 12175 (12157 under Wine). */
static void fetch_failed(char *out, int cap, const char *call, const wchar_t *url)
{
    DWORD err = GetLastError();
    const char *why = "";
    if (err == ERROR_WINHTTP_SECURE_FAILURE || err == ERROR_WINHTTP_SECURE_CHANNEL_ERROR)
        why = " (the server's certificate is not trusted)";
    else if (err == ERROR_WINHTTP_CANNOT_CONNECT)
        why = " (no server)";
    else if (err == ERROR_WINHTTP_TIMEOUT)
        why = " (time out)";
    else if (err == ERROR_WINHTTP_NAME_NOT_RESOLVED)
        why = " (unknown host)";
    fetch_why(out, cap, "%s failed with %lu%s for '%ws'", call, err, why, url);
}

int updfetch_get(const wchar_t *host, char **data, int *size, char *out, int cap)
{
    out[0] = 0;
    *data = NULL;
    *size = 0;
    wchar_t url[1024], name[512];
    wformat(url, 1024, L"https://%ws%ws", host, UPDFETCH_PATH);

    /* host or host:port */
    wcsncpy(name, host, 511);
    name[511] = 0;
    INTERNET_PORT port = INTERNET_DEFAULT_HTTPS_PORT;
    wchar_t *colon = wcsrchr(name, L':');
    if (colon) {
        *colon = 0;
        long p = wcstol(colon + 1, NULL, 10);
        if (p <= 0 || p > 65535) {
            fetch_why(out, cap, "bad port in '%ws'", url);
            return 0;
        }
        port = (INTERNET_PORT)p;
    }
    if (!name[0]) {
        fetch_why(out, cap, "no host in '%ws'", url);
        return 0;
    }

    int ok = 0;
    char *buf = NULL;
    DWORD used = 0, bufcap = 0;
    HINTERNET req = NULL, con = NULL;
    HINTERNET ses = WinHttpOpen(L"Tolvane/Z169", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0);
    if (!ses) {
        fetch_failed(out, cap, "WinHttpOpen", url);
        goto done;
    }
    WinHttpSetTimeouts(ses, FETCH_TIMEOUT_MS, FETCH_TIMEOUT_MS, FETCH_TIMEOUT_MS, FETCH_TIMEOUT_MS);
    con = WinHttpConnect(ses, name, port, 0);
    if (!con) {
        fetch_failed(out, cap, "WinHttpConnect", url);
        goto done;
    }
    req = WinHttpOpenRequest(con, L"GET", UPDFETCH_PATH, NULL, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                             WINHTTP_FLAG_SECURE);
    if (!req) {
        fetch_failed(out, cap, "WinHttpOpenRequest", url);
        goto done;
    }
    {
        /* Never followed from https to http. */
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
        WinHttpSetOption(req, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    }
    if (!WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
        fetch_failed(out, cap, "WinHttpSendRequest", url);
        goto done;
    }
    if (!WinHttpReceiveResponse(req, NULL)) {
        fetch_failed(out, cap, "WinHttpReceiveResponse", url);
        goto done;
    }
    {
        DWORD status = 0, len = sizeof status;
        if (!WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                                 &status, &len, WINHTTP_NO_HEADER_INDEX)) {
            fetch_failed(out, cap, "WinHttpQueryHeaders", url);
            goto done;
        }
        if (status != 200) {
            fetch_why(out, cap, "the server answered %lu for '%ws'", status, url);
            goto done;
        }
    }
    for (;;) {
        DWORD avail = 0;
        if (!WinHttpQueryDataAvailable(req, &avail)) {
            fetch_failed(out, cap, "WinHttpQueryDataAvailable", url);
            goto done;
        }
        if (avail == 0) break;
        if (used + (unsigned long long)avail > UPDFETCH_MAX) {
            fetch_why(out, cap, "'%ws' is larger than %d bytes", url, UPDFETCH_MAX);
            goto done;
        }
        if (used + avail > bufcap) {
            DWORD ncap = bufcap ? bufcap : 65536;
            while (ncap < used + avail) ncap *= 2;
            if (ncap > UPDFETCH_MAX) ncap = UPDFETCH_MAX;
            char *grown = (char *)realloc(buf, ncap);
            if (!grown) {
                fetch_why(out, cap, "no memory for %lu bytes", ncap);
                goto done;
            }
            buf = grown;
            bufcap = ncap;
        }
        DWORD got = 0;
        if (!WinHttpReadData(req, buf + used, avail, &got)) {
            fetch_failed(out, cap, "WinHttpReadData", url);
            goto done;
        }
        if (got == 0) break;
        used += got;
    }
    if (used == 0) {
        fetch_why(out, cap, "'%ws' is empty", url);
        goto done;
    }
    ok = 1;
done:
    if (req) WinHttpCloseHandle(req);
    if (con) WinHttpCloseHandle(con);
    if (ses) WinHttpCloseHandle(ses);
    if (ok) {
        *data = buf;
        *size = (int)used;
    } else {
        free(buf);
    }
    return ok;
}
