/* fileutil.h: small file helpers that several modules share: a whole file read into
   memory, the extension test of a file name, and a walk over a folder tree that
   needs no recursion, so a deep tree cannot exhaust the stack, and that never
   enters folder links or junctions, so a link loop cannot repeat the tree, nor
   folders whose names a path cannot reach ("..." reads as ".."). */
#ifndef TOLVANE_FILEUTIL_H
#define TOLVANE_FILEUTIL_H

#include <wchar.h>
#include <windows.h>

/* A walk in progress: the open searches of the folders from the root down to the
   one being listed, and the entry just returned. */
typedef struct folderwalk_t {
    HANDLE *finds;              /* one open search per level, root first (malloc'd) */
    int *lens;                  /* per level: characters of path that name its folder */
    int depth;                  /* open levels; 0 once the walk is done */
    int cap;                    /* room in finds and lens */
    wchar_t *path;              /* the entry's full path, "folder\name" (malloc'd) */
    int pathcap;                /* characters of room in path */
    int folderlen;              /* characters of path that name the entry's folder */
    const wchar_t *name;        /* the entry's name, inside path */
    DWORD attrs;                /* the entry's attributes */
    int isdir;                  /* 1 for a folder (entered after it is returned) */
    int islink;                 /* 1 for a folder link or junction (never entered) */
    int badname;                /* 1 for a folder whose name is only dots and blanks or
                                   ends in a dot or a blank: the system's paths drop
                                   those, so its path names another (never entered) */
    int skipdir;                /* set by the caller after a folder was returned: do
                                   not enter it */
    int pending;                /* 1 while fd holds the first entry of the newest
                                   level, not yet returned */
    WIN32_FIND_DATAW fd;        /* the search record (kept off the caller's stack) */
} folderwalk_t;

/* Whole files. */

/* Reads the file at path into a new block with a NUL after the bytes (the caller
   frees it) and sets *size. NULL when it cannot be opened or read, or is larger
   than limit bytes; a file too large or out of memory is logged. */
char *file_readall(const wchar_t *path, int limit, int *size);
/* 1 when name ends in ext (for example L".7z") without regard to case. */
int name_hasext(const wchar_t *name, const wchar_t *ext);

/* Folder walk. Entries come in the order the file system lists them, each folder's
   contents right after the folder itself; "." and ".." are left out. */

/* Starts a walk over the folder root (without a trailing backslash). Returns 1; 0
   when out of memory (logged), the walk then returning nothing. A folder that does
   not exist gives an empty walk. */
int folderwalk_open(folderwalk_t *walk, const wchar_t *root);
/* Moves to the next entry: returns 1 with path, name, folderlen, attrs, isdir,
   islink and badname set; 0 when the walk is done. A folder that cannot be listed (too long a
   path, no access) is returned but yields nothing. */
int folderwalk_next(folderwalk_t *walk);
/* Ends the walk, closing every open search; the walk may be closed twice. */
void folderwalk_close(folderwalk_t *walk);

/* Removing. */

/* Deletes the folder root with everything in it, read-only files too. A folder link
   or junction inside is removed itself, never entered, so nothing outside root is
   touched; a root that is a link loses only the link. Returns 1 when root is gone
   (or never was); 0 when something stayed (in use, out of memory, a name that no path
   reaches), which is left as it is. */
int folder_removetree(const wchar_t *root);

#endif
