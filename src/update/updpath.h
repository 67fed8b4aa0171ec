/* updpath.h: where a file of the update torrent may go. A torrent is outside input,
   so every path is checked whole before anything is created for it, and only the
   kinds the program knows get a destination: driver packs, index files, language and
   theme files, and the new release beside the running program. Everything else
   (settings, DLLs, scripts, autorun files, ...) stays in "update" and goes with it. */
#ifndef TOLVANE_UPDPATH_H
#define TOLVANE_UPDPATH_H

#include <wchar.h>

#define UPDPATH_MAX 1024        /* characters of a torrent path or destination,
                                   terminator included; longer paths are refused */

/* Kinds of a torrent file, from its path below the torrent's top folder (rel). */
#define UPDFILE_REFUSED 0       /* not moved: an unknown kind or an unsafe path */
#define UPDFILE_PACK    1       /* "drivers\...\NAME.7z" */
#define UPDFILE_INDEX   2       /* "indexes\VNX\NAME.bin", NAME holding "DP_" */
#define UPDFILE_DATA    3       /* "tools\VNX\langs\NAME.txt", "tools\VNX\themes\NAME.txt"
                                   or ".webp" */
#define UPDFILE_RELEASE 4       /* "NAME.exe" directly below the top folder */

/* What a torrent file is and where it goes. */
typedef struct updpath_t {
    int kind;                   /* UPDFILE_* */
    const wchar_t *reason;      /* UPDFILE_REFUSED: why, a constant text; else NULL */
    const wchar_t *rel;         /* the path without its top folder, inside the caller's
                                   text; "" when it has no top folder */
    const wchar_t *name;        /* its last component, inside the caller's text */
    wchar_t dest[UPDPATH_MAX];  /* destination relative to the working folder, or as the
                                   folder options give it; "" when refused */
} updpath_t;

/* The folders that destinations are formed with (the option values). */
typedef struct updfolders_t {
    const wchar_t *drp_dir;     /* driver packs */
    const wchar_t *index_dir;   /* index files */
    const wchar_t *data_dir;    /* languages and themes */
    const wchar_t *self_name;   /* file name of the running program (its release may not
                                   replace it); NULL for none */
} updfolders_t;

/* The rel part of a torrent path: after its first backslash; "" without one. */
const wchar_t *updpath_rel(const wchar_t *path);
/* NULL when every component of rel is a plain name; else why not: an empty
   component (a leading, doubled or final backslash), ".." or any other component of
   dots and blanks, a name ending in a dot or blank, a character the file system
   refuses or reads as a drive or stream (':'), a device name (CON, NUL.txt, COM1...),
   or a path longer than UPDPATH_MAX. */
const wchar_t *updpath_check(const wchar_t *rel);
/* Classifies torrent path path (top folder included) into out. Never fails: a path
   that is not one of the known kinds, or not safe, is UPDFILE_REFUSED with a reason. */
void updpath_classify(const wchar_t *path, const updfolders_t *folders, updpath_t *out);
/* 1 when rel begins with folder (a path of components, any case) and a backslash. */
int updpath_leading(const wchar_t *rel, const wchar_t *folder);
/* 1 when name ends in ext, any case. */
int updpath_hasext(const wchar_t *name, const wchar_t *ext);

#endif
