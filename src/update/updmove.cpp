/* updmove.cpp: a completed download moved into place. */
#include "update/updmove.h"

#include <stdlib.h>
#include <string.h>
#include <wctype.h>
#include <windows.h>

#include "core/log.h"
#include "core/sysutil.h"
#include "update/download.h"
#include "update/packname.h"
#include "update/updlist.h"

extern "C" {
#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
#include "7zFile.h"
}

#define MOVE_PATH 2048          /* characters of a source path, terminator included */
#define MOVE_RETRIES 50         /* tries of a move whose file is held open ... */
#define MOVE_RETRY_MS 100       /* ... this far apart: 5 s in all */

int updmove_is7z(const wchar_t *path)
{
    CFileInStream archive;
    if (InFile_OpenW(&archive.file, path) != 0) return 0;
    FileInStream_CreateVTable(&archive);
    CLookToRead look;
    LookToRead_CreateVTable(&look, False);
    look.realStream = &archive.s;
    LookToRead_Init(&look);
    CrcGenerateTable();
    ISzAlloc alloc_main = {SzAlloc, SzFree};
    ISzAlloc alloc_temp = {SzAllocTemp, SzFreeTemp};
    CSzArEx db;
    SzArEx_Init(&db);
    SRes res = SzArEx_Open(&db, &look.s, &alloc_main, &alloc_temp);
    SzArEx_Free(&db, &alloc_main);
    File_Close(&archive.file);
    return res == SZ_OK;
}

int updmove_islink(const wchar_t *path)
{
    DWORD a = GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

/* 1 when update_dir, or any folder of path below it, or the file itself is a link or
   junction: nothing is moved or deleted through one. */
static int path_haslink(const wchar_t *update_dir, const wchar_t *path)
{
    wchar_t full[MOVE_PATH];
    if (wformat(full, MOVE_PATH, L"%ws\\%ws", update_dir, path) <= 0) return 1;
    if (updmove_islink(update_dir)) return 1;
    for (wchar_t *p = full + wcslen(update_dir) + 1;; p++) {
        if (*p == L'\\' || !*p) {
            wchar_t c = *p;
            *p = 0;
            int link = updmove_islink(full);
            *p = c;
            if (link) return 1;
            if (!c) return 0;
        }
    }
}

/* The library's part file at the top of the save folder: "." + 40 hex digits + ".parts". */
static int is_partfile(const wchar_t *name)
{
    if (wcslen(name) != 47 || name[0] != L'.' || _wcsicmp(name + 41, L".parts") != 0) return 0;
    for (int i = 1; i < 41; i++)
        if (!iswxdigit(name[i])) return 0;
    return 1;
}

/* 1 when path cannot leave the folder it is joined to: no empty component, none of
   dots and blanks only, no drive or stream, no forward slash. */
static int path_staysinside(const wchar_t *path)
{
    if (!path[0] || wcschr(path, L':') || wcschr(path, L'/')) return 0;
    for (const wchar_t *p = path;;) {
        const wchar_t *end = wcschr(p, L'\\');
        size_t n = end ? (size_t)(end - p) : wcslen(p);
        if (n == 0 || wcsspn(p, L". ") >= n) return 0;
        if (!end) return 1;
        p = end + 1;
    }
}

static int compare_longest_first(const void *a, const void *b)
{
    size_t na = wcslen(*(const wchar_t *const *)a), nb = wcslen(*(const wchar_t *const *)b);
    return na < nb ? 1 : na > nb ? -1 : 0;
}

int updmove_cleanup(const btfiles_t *files, const wchar_t *update_dir)
{
    if (GetFileAttributesW(update_dir) == INVALID_FILE_ATTRIBUTES) return 1;
    if (updmove_islink(update_dir)) {
        log_error("ERROR in update_files_moveintoplace(): '%ws' is a link or junction, it is left alone\n", update_dir);
        return 0;
    }
    wchar_t full[MOVE_PATH];
    /* Every folder a torrent path forms, to remove once emptied: at most one per
       backslash of every path. */
    wchar_t **folders = NULL;
    int nfolders = 0, capfolders = 0, kept = 0;
    for (int i = 0; i < files->count; i++) {
        const wchar_t *path = files->files[i].path;
        /* Only what the library can have written: paths of plain names below the save
           folder, with no link on the way. */
        if (!path_staysinside(path) || path_haslink(update_dir, path)) continue;
        if (wformat(full, MOVE_PATH, L"%ws\\%ws", update_dir, path) <= 0) continue;
        DWORD a = GetFileAttributesW(full);
        if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY)) {
            SetFileAttributesW(full, FILE_ATTRIBUTE_NORMAL);
            if (!DeleteFileW(full)) {
                log_error("ERROR in update_files_moveintoplace(): cannot delete '%ws' (%lu)\n", full, GetLastError());
                kept++;
            }
        }
        for (size_t k = wcslen(update_dir) + 1; full[k]; k++) {
            if (full[k] != L'\\') continue;
            full[k] = 0;
            int known = 0;
            for (int j = 0; j < nfolders && !known; j++) known = _wcsicmp(folders[j], full) == 0;
            if (!known) {
                if (nfolders == capfolders) {
                    int ncap = capfolders ? capfolders * 2 : 16;
                    wchar_t **grown = (wchar_t **)realloc(folders, (size_t)ncap * sizeof *folders);
                    if (!grown) {
                        full[k] = L'\\';
                        break;
                    }
                    folders = grown;
                    capfolders = ncap;
                }
                folders[nfolders] = _wcsdup(full);
                if (folders[nfolders]) nfolders++;
            }
            full[k] = L'\\';
        }
    }
    /* Deepest first; a folder that still holds something not placed by the download
       (the user's own) stays. */
    if (nfolders) qsort(folders, (size_t)nfolders, sizeof *folders, compare_longest_first);
    for (int j = 0; j < nfolders; j++) {
        if (!updmove_islink(folders[j])) RemoveDirectoryW(folders[j]);
        free(folders[j]);
    }
    free(folders);

    wchar_t pattern[MOVE_PATH];
    wformat(pattern, MOVE_PATH, L"%ws\\.*.parts", update_dir);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW(pattern, FindExInfoBasic, &fd, FindExSearchNameMatch, NULL, 0);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if ((fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
                !is_partfile(fd.cFileName))
                continue;
            wformat(full, MOVE_PATH, L"%ws\\%ws", update_dir, fd.cFileName);
            SetFileAttributesW(full, FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(full);
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    if (RemoveDirectoryW(update_dir) || GetFileAttributesW(update_dir) == INVALID_FILE_ATTRIBUTES) return kept == 0;
    log_console("Kept '%ws': it holds files the download did not place\n", update_dir);
    return 0;
}

/* The folder part of path into out; 0 when path has none. */
static int folder_of(const wchar_t *path, wchar_t *out)
{
    const wchar_t *slash = wcsrchr(path, L'\\');
    if (!slash || slash == path) return 0;
    size_t n = (size_t)(slash - path);
    memcpy(out, path, n * sizeof(wchar_t));
    out[n] = 0;
    return 1;
}

/* MoveFileExW, retried for a while when a file is still open elsewhere (the library's
   disk thread letting go of it, a virus scanner): the next download would fetch it
   all again. */
static int move_file(const wchar_t *source, const wchar_t *dest)
{
    for (int turn = 0;; turn++) {
        if (MoveFileExW(source, dest, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) return 1;
        DWORD err = GetLastError();
        if ((err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION) || turn >= MOVE_RETRIES) {
            SetLastError(err);
            return 0;
        }
        Sleep(MOVE_RETRY_MS);
    }
}

/* 1 when two paths name the same file (their full forms, any case). */
static int same_file(const wchar_t *a, const wchar_t *b)
{
    wchar_t fa[MOVE_PATH], fb[MOVE_PATH];
    DWORD na = GetFullPathNameW(a, MOVE_PATH, fa, NULL), nb = GetFullPathNameW(b, MOVE_PATH, fb, NULL);
    if (!na || na >= MOVE_PATH || !nb || nb >= MOVE_PATH) return _wcsicmp(a, b) == 0;
    return _wcsicmp(fa, fb) == 0;
}

/* Deletes the earlier downloaded index files of folder ("_*.bin") except the new ones. */
static int delete_oldindexes(const wchar_t *folder, wchar_t (*keep)[UPDPATH_MAX], int keep_count)
{
    wchar_t pattern[MOVE_PATH], path[MOVE_PATH];
    wformat(pattern, MOVE_PATH, L"%ws\\_*.bin", folder);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW(pattern, FindExInfoBasic, &fd, FindExSearchNameMatch, NULL, 0);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int deleted = 0;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        wformat(path, MOVE_PATH, L"%ws\\%ws", folder, fd.cFileName);
        int fresh = 0;
        for (int i = 0; i < keep_count && !fresh; i++) fresh = same_file(path, keep[i]);
        if (fresh) continue;
        log_console("'del %ws'\n", path);
        SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
        if (DeleteFileW(path)) deleted++;
        else log_error("ERROR in update_files_moveintoplace(): cannot delete '%ws' (%lu)\n", path, GetLastError());
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return deleted;
}

void updmove_run(const btfiles_t *files, const updfolders_t *folders, const wchar_t *update_dir,
                 updmove_result_t *result)
{
    memset(result, 0, sizeof *result);
    if (updmove_islink(update_dir)) {
        log_error("ERROR in update_files_moveintoplace(): '%ws' is a link or junction, nothing is moved\n", update_dir);
        return;
    }
    updpath_t kind;
    int new_indexes = 0;
    for (int i = 0; i < files->count; i++) {
        if (!files->files[i].priority) continue;
        updpath_classify(files->files[i].path, folders, &kind);
        if (kind.kind == UPDFILE_INDEX) new_indexes++;
    }
    log_console("New index files: %d\n", new_indexes ? 1 : 0);
    wchar_t (*placed)[UPDPATH_MAX] = NULL;
    if (new_indexes) placed = (wchar_t (*)[UPDPATH_MAX])malloc((size_t)new_indexes * sizeof *placed);
    int placed_count = 0;

    localpacks_t locals;
    localpacks_scan(&locals, folders->drp_dir);

    wchar_t source[MOVE_PATH], folder[UPDPATH_MAX];
    for (int i = 0; i < files->count; i++) {
        const btfile_t *f = &files->files[i];
        if (!f->priority) continue;
        updpath_classify(f->path, folders, &kind);
        /* Everything about the path is decided before anything is created for it. */
        if (kind.kind == UPDFILE_REFUSED) {
            log_console("Skipped '%ws': %ws\n", f->path, kind.reason);
            result->skipped++;
            continue;
        }
        wformat(source, MOVE_PATH, L"%ws\\%ws", update_dir, f->path);
        const localpack_t *older = NULL;
        if (kind.kind == UPDFILE_PACK) {
            log_console("dep '%ws'\n", kind.rel + 8);
            older = localpacks_newest(&locals, kind.name);
            /* Only an older version is replaced; a newer local pack is the user's. */
            if (older && older->version >= packname_wversion(kind.name)) older = NULL;
        }
        /* Files the download skipped can exist at full size, sparse: only what the
           torrent reports complete is moved. */
        if (f->done != f->size) {
            log_console("Skipped '%ws': not complete (%I64d of %I64d bytes)\n", f->path, f->done, f->size);
            result->skipped++;
            continue;
        }
        if (path_haslink(update_dir, f->path)) {
            log_console("Skipped '%ws': a link or junction on its way\n", f->path);
            result->skipped++;
            continue;
        }
        if (folder_of(kind.dest, folder)) mkdir_checked(folder);
        log_console("File '%ws'\n", kind.dest);
        if (!move_file(source, kind.dest)) {
            log_error("ERROR in MoveFile:%d\n", (int)GetLastError());
            result->failed++;
            continue;
        }
        result->moved++;
        if (kind.kind == UPDFILE_INDEX && placed && placed_count < new_indexes) wcscpy(placed[placed_count++], kind.dest);
        if (older && !same_file(older->path, kind.dest)) {
            if (!updmove_is7z(kind.dest)) {
                log_error("ERROR in update_files_moveintoplace(): '%ws' is not a readable 7z archive, '%ws' is kept\n",
                          kind.dest, older->path);
                continue;
            }
            log_console("'del %ws'\n", older->path);
            SetFileAttributesW(older->path, FILE_ATTRIBUTE_NORMAL);
            if (DeleteFileW(older->path)) result->deleted++;
            else log_error("ERROR in update_files_moveintoplace(): cannot delete '%ws' (%lu)\n", older->path, GetLastError());
        }
    }
    localpacks_free(&locals);

    /* The old downloaded indexes go only when the whole new set is in place: a user
       whose move failed keeps a set that works. */
    if (new_indexes) {
        if (placed && placed_count == new_indexes) {
            result->deleted += delete_oldindexes(folders->index_dir, placed, placed_count);
        } else {
            log_error("ERROR in update_files_moveintoplace(): %d of %d new index files are in place, the old ones are kept\n",
                      placed_count, new_indexes);
        }
    }
    free(placed);

    updmove_cleanup(files, update_dir);
}

/* Shut-down cuts the wait for the library to close the files short. */
static int quit_requested(void)
{
    return update_quitflag != 0;
}

void update_files_moveintoplace(void)
{
    btfiles_t files;
    btsession_files(&files);
    btsession_forget(quit_requested);
    updfolders_t folders;
    updlist_folders(&folders, &files);
    updmove_result_t result;
    updmove_run(&files, &folders, UPDATE_DIR, &result);
    btfiles_free(&files);
    btsession_readd();
}
