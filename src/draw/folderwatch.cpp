/* folderwatch.cpp: folder watches with completion routines, and their callbacks.

   A watch has at most one request outstanding: folderwatch_rearm issues it (pending
   := 1) and folderwatch_oncomplete, run by the system in an alertable wait of the
   opening thread, ends it (pending := 0) and issues the next one unless the watch was
   stopped. folderwatch_close sets stop, cancels, and frees the record only once the
   completion routine of the cancelled request has run. */
#include "draw/folderwatch.h"

#include <errno.h>
#include <io.h>
#include <share.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/log.h"
#include "core/settings.h"
#include "core/sysutil.h"
#include "draw/uistate.h"

folderwatch_t *lang_watch;
folderwatch_t *theme_watch;
folderwatch_t *rootdrive_watch;
volatile int folderwatch_muted;

/* How a changed file could be opened when its change was seen. */
#define MODE_NONE 0             /* not at all (a folder, a deleted file) */
#define MODE_SHARED 1           /* only beside a writer that still has it open */
#define MODE_CLOSED 2           /* alone: its writer has closed it */

folderwatch_t *folderwatch_open(const wchar_t *path, DWORD filter, int subtree, folderwatch_callback_t callback)
{
    if (!path || wcslen(path) >= WATCH_PATH) return NULL;
    folderwatch_t *watch = (folderwatch_t *)calloc(1, sizeof *watch);
    if (!watch) {
        log_error("No mem %d\n", (int)sizeof *watch);
        return NULL;
    }
    wcscpy(watch->path, path);
    watch->folder = CreateFileW(path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, NULL);
    if (watch->folder == INVALID_HANDLE_VALUE) {
        free(watch);
        return NULL;
    }
    watch->overlapped.hEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
    watch->filter = filter;
    watch->callback = callback;
    watch->subtree = subtree;
    if (!watch->overlapped.hEvent || !folderwatch_rearm(watch)) {
        if (watch->overlapped.hEvent) CloseHandle(watch->overlapped.hEvent);
        CloseHandle(watch->folder);
        free(watch);
        return NULL;
    }
    return watch;
}

int folderwatch_rearm(folderwatch_t *watch)
{
    watch->pending = 1;
    if (ReadDirectoryChangesW(watch->folder, watch->buffer, WATCH_BUFFER, watch->subtree ? TRUE : FALSE,
                              watch->filter, NULL, &watch->overlapped, folderwatch_oncomplete))
        return 1;
    watch->pending = 0;
    return 0;
}

/* Classifies one change, logs it and passes it on when it counts. */
static void change_report(folderwatch_t *watch, const FILE_NOTIFY_INFORMATION *info)
{
    wchar_t name[260];
    int n = (int)(info->FileNameLength / sizeof(wchar_t));
    if (n > 259) n = 259;
    memcpy(name, info->FileName, n * sizeof(wchar_t));
    name[n] = 0;
    /* The root watch's path "\\" ends in its separator: doubled, it would name a share. */
    wchar_t full[WATCH_PATH + 262];
    size_t n_path = wcslen(watch->path);
    int separated = n_path && watch->path[n_path - 1] == L'\\';
    wformat(full, WATCH_PATH + 262, separated ? L"%s%s" : L"%s\\%s", watch->path, name);

    errno = 0;
    int mode = MODE_NONE;
    long long size = -1;
    FILE *file = _wfsopen(full, L"rb", _SH_DENYRW);
    if (file) {
        size = _filelengthi64(_fileno(file));
        fclose(file);
        mode = MODE_CLOSED;
    } else if ((file = _wfsopen(full, L"rb", _SH_DENYNO))) {
        size = _filelengthi64(_fileno(file));
        fclose(file);
        /* A writer closing just now still counts as closed. */
        Sleep(5);
        file = _wfsopen(full, L"rb", _SH_DENYRW);
        mode = file ? MODE_CLOSED : MODE_SHARED;
        if (file) fclose(file);
    }
    int err = errno;
    int action = (int)info->Action;
    /* A new file counts once its writer has closed it (its modification comes then). */
    int fires = (action == FILE_ACTION_ADDED && mode == MODE_NONE) || action == FILE_ACTION_REMOVED ||
                (action == FILE_ACTION_MODIFIED && mode == MODE_CLOSED);
    if (folderwatch_muted) return;
    log_console("%cMONITOR: a:%d,m:%d,e:%02d,%9I64d,'%ws'\n", fires ? '+' : '-', action, mode, err, size, full);
    if (fires && watch->callback) watch->callback(name, action, watch->user);
}

/* The system dropped the records (too many changes at once): everything changed. */
static void overflow_report(folderwatch_t *watch)
{
    if (folderwatch_muted) return;
    log_console("+MONITOR: too many changes, all counted,'%ws'\n", watch->path);
    if (watch->callback) watch->callback(L"", FILE_ACTION_MODIFIED, watch->user);
}

/* Walks the records of one completion; a record that does not fit what the system
   wrote ends the walk. */
static void records_walk(folderwatch_t *watch, DWORD bytes)
{
    if (bytes > WATCH_BUFFER) bytes = WATCH_BUFFER;
    const DWORD head = offsetof(FILE_NOTIFY_INFORMATION, FileName);
    DWORD offset = 0;
    for (;;) {
        if (offset + head > bytes) break;
        const FILE_NOTIFY_INFORMATION *info =
            (const FILE_NOTIFY_INFORMATION *)((const char *)watch->buffer + offset);
        if (info->FileNameLength > bytes - offset - head) break;
        change_report(watch, info);
        DWORD next = info->NextEntryOffset;
        if (next == 0 || next % sizeof(DWORD) || next > bytes - offset) break;
        offset += next;
    }
}

/* Stops a watch that cannot go on, saying why once. */
static void watch_stopself(folderwatch_t *watch, const char *why)
{
    watch->stopped = 1;
    log_console("MONITOR: watch of '%ws' stopped, %s\n", watch->path, why);
}

void CALLBACK folderwatch_oncomplete(DWORD error, DWORD bytes, OVERLAPPED *overlapped)
{
    folderwatch_t *watch = CONTAINING_RECORD(overlapped, folderwatch_t, overlapped);
    watch->pending = 0;
    if (error == 0 && bytes > 0) {
        watch->errors = 0;
        records_walk(watch, bytes);
    } else if ((error == 0 && bytes == 0) || error == ERROR_NOTIFY_ENUM_DIR) {
        watch->errors = 0;
        overflow_report(watch);
    } else if (!watch->stop) {
        watch->errors++;
    }
    if (watch->stop || watch->stopped) return;
    /* A folder that went away would complete every new request at once with an error. */
    DWORD attr = GetFileAttributesW(watch->path);
    if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) {
        watch_stopself(watch, "the folder is gone");
        return;
    }
    if (watch->errors >= WATCH_MAX_ERRORS) {
        watch_stopself(watch, "the system reports errors");
        return;
    }
    if (!folderwatch_rearm(watch)) watch_stopself(watch, "the system refuses the request");
}

void folderwatch_close(folderwatch_t *watch)
{
    if (!watch) return;
    watch->stop = 1;
    if (watch->pending) CancelIo(watch->folder);
    /* The record is the request's: it may go only after the completion routine ran. */
    for (DWORD waited = 0; watch->pending && waited < WATCH_CLOSE_MS; waited += 5) SleepEx(5, TRUE);
    if (watch->pending) {
        log_error("ERROR in folderwatch_close(): request of '%ws' still pending, kept\n", watch->path);
        return;
    }
    if (watch->overlapped.hEvent) CloseHandle(watch->overlapped.hEvent);
    if (watch->folder != INVALID_HANDLE_VALUE) CloseHandle(watch->folder);
    free(watch);
}

/* A burst of changes (a theme copied in, an editor's temporary files) gives one
   reload: each change restarts a short timer, and only its end posts the message. */
static UINT_PTR langs_timer, themes_timer;

static void CALLBACK settle_end(HWND window, UINT message, UINT_PTR id, DWORD time)
{
    KillTimer(NULL, id);
    UINT post = 0;
    if (id == langs_timer) {
        langs_timer = 0;
        post = WM_LANGS_CHANGED;
    } else if (id == themes_timer) {
        themes_timer = 0;
        post = WM_THEMES_CHANGED;
    }
    if (post && hMain) PostMessageW(hMain, post, 0, 0);
}

static void settle_restart(UINT_PTR *timer)
{
    if (*timer) KillTimer(NULL, *timer);
    *timer = SetTimer(NULL, 0, WATCH_SETTLE_MS, settle_end);
}

void on_langs_changed(const wchar_t *name, int action, void *user)
{
    log_console("Change %ws\n", name);
    if (hMain) settle_restart(&langs_timer);
}

void on_themes_changed(const wchar_t *name, int action, void *user)
{
    log_console("Change %ws\n", name);
    if (hMain) settle_restart(&themes_timer);
}

void drpdir_onchange(const wchar_t *name, int action, void *user)
{
}

void langthemes_watch(void)
{
    wchar_t path[OPT_TEXT + 16];
    wformat(path, OPT_TEXT + 16, L"%s\\langs", data_dir);
    lang_watch = folderwatch_open(path, WATCH_FILTER, 1, on_langs_changed);
    wformat(path, OPT_TEXT + 16, L"%s\\themes", data_dir);
    theme_watch = folderwatch_open(path, WATCH_FILTER, 1, on_themes_changed);
}

void langthemes_unwatch(void)
{
    /* A reload still waiting for its changes to settle is dropped with the watches. */
    if (langs_timer) KillTimer(NULL, langs_timer);
    if (themes_timer) KillTimer(NULL, themes_timer);
    langs_timer = themes_timer = 0;
    folderwatch_close(lang_watch);
    lang_watch = NULL;
    folderwatch_close(theme_watch);
    theme_watch = NULL;
}

void rootdrive_watch_start(void)
{
    rootdrive_watch = folderwatch_open(L"\\", WATCH_FILTER, 0, rootdrive_check);
}

void rootdrive_watch_stop(void)
{
    folderwatch_close(rootdrive_watch);
    rootdrive_watch = NULL;
}
