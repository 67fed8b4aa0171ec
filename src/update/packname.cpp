/* packname.cpp: pack versions and the driver-pack folder's packs. */
#include "update/packname.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "core/log.h"

/* Reads the decimal digits at p, saturating. */
template <typename C> static int read_number(const C *p)
{
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + (*p - '0');
        if (v > INT_MAX) return INT_MAX;
    }
    return (int)v;
}

template <typename C> static const C *version_mark(const C *name)
{
    for (const C *p = name; *p; p++)
        if (p[0] == '_' && p[1] >= '0' && p[1] <= '9') return p;
    return NULL;
}

int packname_version(const char *name)
{
    const char *mark = version_mark(name);
    return mark ? read_number(mark + 1) : 0;
}

int packname_wversion(const wchar_t *name)
{
    const wchar_t *mark = version_mark(name);
    return mark ? read_number(mark + 1) : 0;
}

int packname_prefixlen(const wchar_t *name)
{
    const wchar_t *mark = version_mark(name);
    return mark ? (int)(mark - name) : -1;
}

int packname_sameprefix(const wchar_t *a, const wchar_t *b)
{
    int na = packname_prefixlen(a), nb = packname_prefixlen(b);
    return na >= 0 && na == nb && _wcsnicmp(a, b, na) == 0;
}

/* Deep enough for any real layout; a deeper tree is not walked further. */
#define SCAN_DEPTH 16

static int scan_add(localpacks_t *list, int *cap, const wchar_t *path, size_t name_at)
{
    if (list->count == *cap) {
        int ncap = *cap ? *cap * 2 : 32;
        localpack_t *grown = (localpack_t *)realloc(list->packs, ncap * sizeof(localpack_t));
        if (!grown) {
            log_error("ERROR in localpacks_scan(): no memory for %d packs\n", ncap);
            return 0;
        }
        list->packs = grown;
        *cap = ncap;
    }
    localpack_t *pack = &list->packs[list->count++];
    wcscpy(pack->path, path);
    pack->name_at = (int)name_at;
    pack->version = packname_wversion(pack->path + name_at);
    return 1;
}

static int scan_folder(localpacks_t *list, int *cap, wchar_t *path, int depth)
{
    size_t len = wcslen(path);
    if (len + 3 >= PACKNAME_MAX) return 1;
    wcscpy(path + len, L"\\*");
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW(path, FindExInfoBasic, &fd, FindExSearchNameMatch, NULL, 0);
    path[len] = 0;
    if (h == INVALID_HANDLE_VALUE) return 1;
    int ok = 1;
    do {
        if (fd.cFileName[0] == L'.' && (!fd.cFileName[1] || (fd.cFileName[1] == L'.' && !fd.cFileName[2]))) continue;
        size_t n = wcslen(fd.cFileName);
        if (len + 1 + n >= PACKNAME_MAX) continue;
        path[len] = L'\\';
        wcscpy(path + len + 1, fd.cFileName);
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            /* A link or junction may lead anywhere, even back up. */
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && depth < SCAN_DEPTH)
                ok = scan_folder(list, cap, path, depth + 1);
        } else if (n > 3 && _wcsicmp(fd.cFileName + n - 3, L".7z") == 0) {
            ok = scan_add(list, cap, path, len + 1);
        }
        path[len] = 0;
    } while (ok && FindNextFileW(h, &fd));
    FindClose(h);
    return ok;
}

int localpacks_scan(localpacks_t *list, const wchar_t *folder)
{
    list->packs = NULL;
    list->count = 0;
    int cap = 0;
    wchar_t path[PACKNAME_MAX];
    if (wcslen(folder) >= PACKNAME_MAX) return 0;
    wcscpy(path, folder);
    if (!scan_folder(list, &cap, path, 0)) localpacks_free(list);
    /* The array moved while it grew: the names point into it only now. */
    for (int i = 0; i < list->count; i++) list->packs[i].name = list->packs[i].path + list->packs[i].name_at;
    return list->count;
}

void localpacks_free(localpacks_t *list)
{
    free(list->packs);
    list->packs = NULL;
    list->count = 0;
}

const localpack_t *localpacks_newest(const localpacks_t *list, const wchar_t *name)
{
    const localpack_t *best = NULL;
    for (int i = 0; i < list->count; i++) {
        const localpack_t *pack = &list->packs[i];
        if (!packname_sameprefix(pack->name, name)) continue;
        if (!best || pack->version > best->version) best = pack;
    }
    return best;
}

int packname_localversion(const localpacks_t *list, const wchar_t *name)
{
    const localpack_t *pack = localpacks_newest(list, name);
    return pack ? pack->version : 0;
}
