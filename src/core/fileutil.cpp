/* fileutil.cpp: whole-file reads, the extension test and the folder walk. */
#include "core/fileutil.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/log.h"

char *file_readall(const wchar_t *path, int limit, int *size)
{
    FILE *f = _wfopen(path, L"rb");
    if (!f) return NULL;
    char *buf = NULL;
    long n = -1;
    if (fseek(f, 0, SEEK_END) == 0) n = ftell(f);
    if (n > limit) {
        log_error("ERROR in file_readall(): '%ws' has %ld bytes, more than %d\n", path, n, limit);
    } else if (n >= 0 && fseek(f, 0, SEEK_SET) == 0) {
        buf = (char *)malloc((size_t)n + 1);
        if (!buf) {
            log_error("No mem %d\n", (int)n + 1);
        } else if (fread(buf, 1, (size_t)n, f) != (size_t)n) {
            free(buf);
            buf = NULL;
        } else {
            buf[n] = 0;
        }
    }
    fclose(f);
    if (buf) *size = (int)n;
    return buf;
}

int name_hasext(const wchar_t *name, const wchar_t *ext)
{
    size_t n = wcslen(name), e = wcslen(ext);
    return n >= e && _wcsicmp(name + n - e, ext) == 0;
}

/* 1 for a name that paths cannot reach as it is: the system drops trailing dots and
   blanks of a component, so "..." names the parent and "x." the folder "x". */
static int name_unreachable(const wchar_t *name)
{
    size_t n = wcslen(name);
    return n == 0 || name[n - 1] == L'.' || name[n - 1] == L' ';
}

/* Makes room for n characters in the walk's path. Returns 0 when out of memory. */
static int walk_pathroom(folderwalk_t *walk, int n)
{
    if (n <= walk->pathcap) return 1;
    int cap = walk->pathcap ? walk->pathcap : 512;
    while (cap < n) cap *= 2;
    wchar_t *p = (wchar_t *)realloc(walk->path, (size_t)cap * sizeof(wchar_t));
    if (!p) {
        log_error("No mem %d\n", cap * (int)sizeof(wchar_t));
        return 0;
    }
    walk->path = p;
    walk->pathcap = cap;
    return 1;
}

/* Opens the listing of the folder named by the first len characters of path as a
   new level, its first entry then waiting in fd. A folder that cannot be listed
   adds no level. Returns 0 when out of memory. */
static int walk_push(folderwalk_t *walk, int len)
{
    if (walk->depth == walk->cap) {
        int cap = walk->cap ? walk->cap * 2 : 16;
        HANDLE *finds = (HANDLE *)realloc(walk->finds, (size_t)cap * sizeof *finds);
        if (finds) walk->finds = finds;
        int *lens = finds ? (int *)realloc(walk->lens, (size_t)cap * sizeof *lens) : NULL;
        if (lens) walk->lens = lens;
        if (!finds || !lens) {
            log_error("No mem %d\n", cap * (int)(sizeof *finds + sizeof *lens));
            return 0;
        }
        walk->cap = cap;
    }
    if (!walk_pathroom(walk, len + 5)) return 0;
    wcscpy(walk->path + len, L"\\*.*");
    HANDLE h = FindFirstFileW(walk->path, &walk->fd);
    walk->path[len] = 0;
    if (h == INVALID_HANDLE_VALUE) return 1;
    walk->finds[walk->depth] = h;
    walk->lens[walk->depth] = len;
    walk->depth++;
    walk->pending = 1;
    return 1;
}

int folderwalk_open(folderwalk_t *walk, const wchar_t *root)
{
    memset(walk, 0, sizeof *walk);
    int len = (int)wcslen(root);
    if (!walk_pathroom(walk, len + 1)) return 0;
    wcscpy(walk->path, root);
    if (!walk_push(walk, len)) {
        folderwalk_close(walk);
        return 0;
    }
    return 1;
}

int folderwalk_next(folderwalk_t *walk)
{
    /* The folder returned last is entered now, unless it is a link or the caller
       declined it. */
    if (walk->isdir && !walk->islink && !walk->badname && !walk->skipdir &&
        !walk_push(walk, (int)wcslen(walk->path))) {
        folderwalk_close(walk);
        return 0;
    }
    walk->isdir = walk->islink = walk->badname = walk->skipdir = 0;
    while (walk->depth > 0) {
        int level = walk->depth - 1;
        if (!walk->pending && !FindNextFileW(walk->finds[level], &walk->fd)) {
            FindClose(walk->finds[level]);
            walk->depth--;
            continue;
        }
        walk->pending = 0;
        const wchar_t *n = walk->fd.cFileName;
        if (!wcscmp(n, L".") || !wcscmp(n, L"..")) continue;
        int folderlen = walk->lens[level];
        if (!walk_pathroom(walk, folderlen + (int)wcslen(n) + 2)) {
            folderwalk_close(walk);
            return 0;
        }
        walk->path[folderlen] = L'\\';
        wcscpy(walk->path + folderlen + 1, n);
        walk->folderlen = folderlen;
        walk->name = walk->path + folderlen + 1;
        walk->attrs = walk->fd.dwFileAttributes;
        walk->isdir = (walk->attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
        /* A link or junction may lead back up the tree or off the stick. */
        walk->islink = walk->isdir && (walk->attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        walk->badname = walk->isdir && name_unreachable(n);
        return 1;
    }
    return 0;
}

void folderwalk_close(folderwalk_t *walk)
{
    for (int i = 0; i < walk->depth; i++) FindClose(walk->finds[i]);
    free(walk->finds);
    free(walk->lens);
    free(walk->path);
    memset(walk, 0, sizeof *walk);
}

int folder_removetree(const wchar_t *root)
{
    DWORD attrs = GetFileAttributesW(root);
    if (attrs == INVALID_FILE_ATTRIBUTES) return 1;
    /* A root that is a link itself: only the link goes. */
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (!RemoveDirectoryW(root)) DeleteFileW(root);
        return GetFileAttributesW(root) == INVALID_FILE_ATTRIBUTES;
    }
    folderwalk_t walk;
    if (!folderwalk_open(&walk, root)) return 0;
    /* Folders are returned before their contents: they are removed afterwards,
       deepest first, from this list of their paths, one after another. */
    wchar_t *dirs = NULL;
    size_t used = 0, cap = 0;
    while (folderwalk_next(&walk)) {
        if (walk.badname) continue;
        if (walk.isdir && !walk.islink) {
            size_t n = wcslen(walk.path) + 1;
            if (used + n > cap) {
                size_t grown = (cap ? cap * 2 : 4096) + n;
                wchar_t *more = (wchar_t *)realloc(dirs, grown * sizeof *dirs);
                if (!more) {
                    log_error("No mem %d\n", (int)(grown * sizeof *dirs));
                    walk.skipdir = 1;
                    continue;
                }
                dirs = more;
                cap = grown;
            }
            memcpy(dirs + used, walk.path, n * sizeof *dirs);
            used += n;
            continue;
        }
        SetFileAttributesW(walk.path, FILE_ATTRIBUTE_NORMAL);
        if (walk.islink) {
            if (!RemoveDirectoryW(walk.path)) DeleteFileW(walk.path);
        } else {
            DeleteFileW(walk.path);
        }
    }
    folderwalk_close(&walk);
    while (used > 0) {
        /* The last path of the list starts after the terminator before it. */
        size_t start = used - 1;
        while (start > 0 && dirs[start - 1]) start--;
        SetFileAttributesW(dirs + start, FILE_ATTRIBUTE_NORMAL);
        RemoveDirectoryW(dirs + start);
        used = start;
    }
    free(dirs);
    SetFileAttributesW(root, FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(root);
    return GetFileAttributesW(root) == INVALID_FILE_ATTRIBUTES;
}
