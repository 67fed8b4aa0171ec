/* infpath.cpp: the path checks of INF and catalog files inside packs. */
#include "index/infpath.h"

#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* One test for both widths: T is wchar_t or char. */
template <typename T> static const char *path_unsafe(const T *path)
{
    if (path[0] == '\\' || path[0] == '/') return "a leading backslash";
    for (const T *p = path; *p; p++) {
        if (*p == ':') return "a drive";
        if (*p == '"') return "a quote";
    }
    for (const T *p = path; *p;) {
        const T *e = p;
        int dots_and_blanks = 1;
        while (*e && *e != '\\' && *e != '/') {
            if (*e != '.' && *e != ' ') dots_and_blanks = 0;
            e++;
        }
        /* The system drops trailing dots and blanks of a component, so "..." and
           ".. " become "..", and "x." another name than the one recorded. */
        if (e > p && dots_and_blanks) return "a component of dots and blanks";
        if (e > p && (e[-1] == '.' || e[-1] == ' ')) return "a component ending in a dot or a blank";
        p = *e ? e + 1 : e;
    }
    return NULL;
}

const char *infpath_unsafe(const wchar_t *path)
{
    return path_unsafe(path);
}

const char *infpath_unsafe_narrow(const char *path)
{
    return path_unsafe(path);
}

int infpath_tonarrow(const wchar_t *path, char *out, int cap)
{
    if (cap <= 0) return -1;
    int wl = (int)wcslen(path);
    if (wl == 0) {
        out[0] = 0;
        return 0;
    }
    /* Best-fit mapping would turn fullwidth dots, slashes and colons into the plain
       ones that the path check looks for. */
    BOOL defaulted = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path, wl, out, cap - 1, NULL, &defaulted);
    if (n <= 0 || defaulted) {
        out[0] = 0;
        return -1;
    }
    out[n] = 0;
    return n;
}

const char *infpath_unsafe_stored(const wchar_t *path)
{
    const char *why = infpath_unsafe(path);
    if (why) return why;
    /* A UTF-16 character is at most two ANSI bytes in a double-byte code page, and
       four in UTF-8. */
    size_t cap = wcslen(path) * 4 + 1;
    char local[1024];
    char *narrow = cap <= sizeof local ? local : (char *)malloc(cap);
    if (!narrow) return "no memory to check it";
    why = infpath_tonarrow(path, narrow, (int)cap) < 0 ? "characters without an exact ANSI form"
                                                       : infpath_unsafe_narrow(narrow);
    if (narrow != local) free(narrow);
    return why;
}
