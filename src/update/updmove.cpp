/* updmove.cpp: a completed download moved into place. */
#include "update/updmove.h"

#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "core/log.h"
#include "core/sysutil.h"
#include "update/packname.h"
#include "update/updlist.h"

extern "C" {
#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
#include "7zFile.h"
}

#define MOVE_PATH 2048          /* characters of a source path, terminator included */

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

static int rmtree_level(wchar_t *path, int depth)
{
    size_t len = wcslen(path);
    if (depth > 64 || len + 3 >= MOVE_PATH) return 0;
    wcscpy(path + len, L"\\*");
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW(path, FindExInfoBasic, &fd, FindExSearchNameMatch, NULL, 0);
    path[len] = 0;
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const wchar_t *n = fd.cFileName;
            if (n[0] == L'.' && (!n[1] || (n[1] == L'.' && !n[2]))) continue;
            if (len + 1 + wcslen(n) >= MOVE_PATH) continue;
            path[len] = L'\\';
            wcscpy(path + len + 1, n);
            SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                /* A junction is removed as a link: what it points to stays. */
                if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) rmtree_level(path, depth + 1);
                RemoveDirectoryW(path);
            } else {
                DeleteFileW(path);
            }
            path[len] = 0;
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    SetFileAttributesW(path, FILE_ATTRIBUTE_DIRECTORY);
    return RemoveDirectoryW(path) || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES;
}

int updmove_rmtree(const wchar_t *folder)
{
    wchar_t path[MOVE_PATH];
    if (!folder[0] || wcslen(folder) >= MOVE_PATH) return 0;
    wcscpy(path, folder);
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return 1;
    return rmtree_level(path, 0);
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
        if (folder_of(kind.dest, folder)) mkdir_checked(folder);
        log_console("File '%ws'\n", kind.dest);
        if (!MoveFileExW(source, kind.dest, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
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

    if (!updmove_rmtree(update_dir))
        log_error("ERROR in update_files_moveintoplace(): cannot remove '%ws' (%lu)\n", update_dir, GetLastError());
}

void update_files_moveintoplace(void)
{
    btfiles_t files;
    btsession_files(&files);
    btsession_forget();
    updfolders_t folders;
    updlist_folders(&folders);
    updmove_result_t result;
    updmove_run(&files, &folders, UPDATE_DIR, &result);
    btfiles_free(&files);
    btsession_readd();
}
