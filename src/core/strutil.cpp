/* strutil.cpp: case mapping, copies, in-place replacement and expansion. */
#include "core/strutil.h"

#include <ctype.h>
#include <locale.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <shlwapi.h>

#include "core/log.h"

void mem_toupper(char *bytes, int n)
{
    for (int i = 0; i < n; i++) bytes[i] = byte_toupper(bytes[i]);
}

void mem_tolower(char *bytes, int n)
{
    for (int i = 0; i < n; i++) bytes[i] = byte_tolower(bytes[i]);
}

char *strdup_lower(const char *text)
{
    size_t len = strlen(text);
    if (len >= INT_MAX) {
        log_error("ERROR in strdup_lower(): string too long\n");
        return NULL;
    }
    char *copy = memdupz(text, (int)len);
    if (copy) mem_tolower(copy, (int)len);
    return copy;
}

char *memdupz(const void *bytes, int n)
{
    if (n < 0 || n == INT_MAX) {
        log_error("ERROR in memdupz(): %d bytes\n", n);
        return NULL;
    }
    char *copy = (char *)malloc((size_t)n + 1);
    if (!copy) {
        log_error("No mem %d\n", n + 1);
        return NULL;
    }
    if (n > 0) memcpy(copy, bytes, (size_t)n);
    copy[n] = 0;
    return copy;
}

int wstrreplace(wchar_t *text, int capacity, const wchar_t *pattern, const wchar_t *replacement)
{
    if (!pattern[0]) return 0;
    wchar_t *hit = StrStrIW(text, pattern);
    if (!hit) return 0;
    size_t textlen = wcslen(text), patlen = wcslen(pattern), replen = wcslen(replacement);
    size_t newlen = textlen - patlen + replen;
    if (capacity <= 0 || newlen >= (size_t)capacity) {
        log_error("ERROR in wstrreplace(): %d characters do not fit %d\n", (int)newlen + 1, capacity);
        return 0;
    }
    wchar_t *tail = hit + patlen;
    memmove(hit + replen, tail, (wcslen(tail) + 1) * sizeof(wchar_t));
    memcpy(hit, replacement, replen * sizeof(wchar_t));
    return 1;
}

int expandenv(wchar_t *path, int capacity)
{
    wchar_t *buf = (wchar_t *)malloc(EXPANDENV_MAX * sizeof(wchar_t));
    if (!buf) {
        log_error("No mem %d\n", (int)(EXPANDENV_MAX * sizeof(wchar_t)));
        return 0;
    }
    DWORD need = ExpandEnvironmentStringsW(path, buf, EXPANDENV_MAX);
    int ok = 0;
    if (need == 0)
        log_syserror(GetLastError(), L"ExpandEnvironmentStringsW");
    else if (need > EXPANDENV_MAX)
        log_error("ERROR in expandenv(): expansion of %lu characters, longer than %d\n",
                  (unsigned long)need, EXPANDENV_MAX);
    else if (capacity <= 0 || need > (DWORD)capacity)
        log_error("ERROR in expandenv(): expansion of %lu characters does not fit %d\n",
                  (unsigned long)need, capacity);
    else
        ok = 1;
    if (ok) memcpy(path, buf, need * sizeof(wchar_t));
    free(buf);
    return ok;
}

const wchar_t *wskip_blanks(const wchar_t *text)
{
    while (*text == L' ' || (*text >= L'\t' && *text <= L'\r')) text++;
    return text;
}

int wnarrow_inplace(wchar_t *text)
{
    /* Byte i lands in character i / 2, which has been read already. */
    char *out = (char *)text;
    int i = 0;
    for (;; i++) {
        wchar_t c = text[i];
        out[i] = (char)(c & 0xFF);
        if (!c) break;
    }
    return i + 1;
}

unsigned crt_codepage(void)
{
    UINT page = ___lc_codepage_func();
    const char *name = setlocale(LC_CTYPE, NULL);
    if (page == 0 || !name || strcmp(name, "C") == 0) return CP_ACP;
    return page;
}
