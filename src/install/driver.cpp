/* driver.cpp: one driver installation, the x86-64 helper, checked INF paths. */
#include "install/driver.h"

#include <process.h>
#include <stdlib.h>
#include <string.h>
#include <newdev.h>

#include "core/log.h"
#include "core/prestart.h"
#include "core/resource.h"
#include "core/settings.h"
#include "core/sysutil.h"
#include "index/infpath.h"
#include "install/autoclicker.h"

/* shell_run with the helper's show mode: hidden, waiting for its exit code. */
static DWORD driver_helper_shellrun(const wchar_t *program, const wchar_t *params)
{
    return shell_run(program, params, SW_HIDE, 1);
}

driver_updatefn_t driver_update_call = UpdateDriverForPlugAndPlayDevicesW;
driver_runfn_t driver_helper_run = driver_helper_shellrun;

int driver_helperpath(wchar_t *out, int cap)
{
    int n = wformat(out, cap, L"%s\\install64.exe", extractdir);
    return n > 0 && n < cap - 1;
}

/* Appends text to out as one argument in double quotes, as CommandLineToArgvW reads
   it back: backslashes before a quote or before the closing quote are doubled and a
   quote inside is escaped, so the text can never end the argument early. */
static wchar_t *driver_quote(wchar_t *out, const wchar_t *text)
{
    *out++ = L'"';
    for (;;) {
        int slashes = 0;
        while (*text == L'\\') {
            slashes++;
            text++;
        }
        if (!*text) {
            for (int i = 0; i < 2 * slashes; i++) *out++ = L'\\';
            break;
        }
        if (*text == L'"') {
            for (int i = 0; i < 2 * slashes + 1; i++) *out++ = L'\\';
        } else {
            for (int i = 0; i < slashes; i++) *out++ = L'\\';
        }
        *out++ = *text++;
    }
    *out++ = L'"';
    *out = 0;
    return out;
}

/* Does the file behind h hold exactly the size bytes of data? */
static int driver_samebytes(HANDLE h, const void *data, int size)
{
    LARGE_INTEGER len;
    if (!GetFileSizeEx(h, &len) || len.QuadPart != size) return 0;
    const unsigned char *want = (const unsigned char *)data;
    unsigned char buf[65536];
    int at = 0;
    while (at < size) {
        DWORD got = 0;
        if (!ReadFile(h, buf, sizeof buf, &got, NULL) || got == 0) return 0;
        if (got > (DWORD)(size - at) || memcmp(buf, want + at, got)) return 0;
        at += (int)got;
    }
    return 1;
}

/* Writes the helper from resource 209 to path and opens it again so that nobody can
   change it until it has run: the handle allows others to read, not to write or
   delete. *wrote says whether this call wrote the file (and so removes it afterwards).
   Whatever lies at path, only the helper's own bytes are ever run: a file that cannot
   be replaced (another run of the program holds it) is used only when it holds them.
   Returns the handle, or INVALID_HANDLE_VALUE. */
static HANDLE driver_helper_write(const wchar_t *path, int *wrote)
{
    *wrote = 0;
    const void *data;
    int size;
    if (!get_resource(RES_INSTALL64, &data, &size)) return INVALID_HANDLE_VALUE;
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        log_console("Failed to create '%ws'\n", path);
    } else {
        DWORD written = 0;
        BOOL ok = WriteFile(h, data, (DWORD)size, &written, NULL) && written == (DWORD)size;
        if (!CloseHandle(h)) ok = FALSE;
        *wrote = 1;
        log_console(ok ? "Created '%ws'\n" : "Failed to create '%ws'\n", path);
    }
    HANDLE lock = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (lock == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    if (!driver_samebytes(lock, data, size)) {
        log_error("ERROR in driver_install(): '%ws' is not this program's helper, it is not run\n", path);
        CloseHandle(lock);
        return INVALID_HANDLE_VALUE;
    }
    return lock;
}

/* How many characters of folder name the deepest folder of its path that exists (0
   when none does): the folders below it are the ones that creating folder makes. */
static size_t driver_existing_prefix(const wchar_t *folder)
{
    wchar_t buf[OPT_TEXT];
    wcsncpy(buf, folder, OPT_TEXT - 1);
    buf[OPT_TEXT - 1] = 0;
    for (;;) {
        if (GetFileAttributesW(buf) != INVALID_FILE_ATTRIBUTES) return wcslen(buf);
        wchar_t *slash = wcsrchr(buf, L'\\');
        if (!slash) return 0;
        *slash = 0;
    }
}

/* Removes folder and its parents while they are longer than keep characters, from the
   deepest up; stops at the first that is not empty. */
static void driver_remove_made(const wchar_t *folder, size_t keep)
{
    wchar_t buf[OPT_TEXT];
    wcsncpy(buf, folder, OPT_TEXT - 1);
    buf[OPT_TEXT - 1] = 0;
    while (wcslen(buf) > keep && RemoveDirectoryW(buf)) {
        wchar_t *slash = wcsrchr(buf, L'\\');
        if (!slash) break;
        *slash = 0;
    }
}

/* The installation through the x86-64 helper. Returns its result; *restart is set
   only when the driver installed. The helper file and a folder made for it are
   removed again: nothing of this call stays in the extraction folder. */
static unsigned driver_install64(const wchar_t *hwid, const wchar_t *inf_path, int *restart)
{
    wchar_t path[OPT_TEXT];
    if (!extractdir[0] || !driver_helperpath(path, OPT_TEXT)) {
        log_error("ERROR in driver_install(): no place for the helper in '%ws'\n", extractdir);
        return 0;
    }
    size_t existed = driver_existing_prefix(extractdir);
    mkdir_checked(extractdir);
    log_console("Dir: (%ws)\n", extractdir);
    int wrote;
    HANDLE lock = driver_helper_write(path, &wrote);
    unsigned result = 0;   /* a helper that cannot run installs nothing */
    if (lock != INVALID_HANDLE_VALUE) {
        /* Two quoted arguments of at most twice their length each. */
        size_t n = 2 * (wcslen(hwid) + wcslen(inf_path)) + 8;
        wchar_t *params = (wchar_t *)malloc(n * sizeof(wchar_t));
        if (!params) {
            log_error("ERROR in driver_install(): malloc(%d)\n", (int)(n * sizeof(wchar_t)));
        } else {
            wchar_t *end = driver_quote(params, hwid);
            *end++ = L' ';
            driver_quote(end, inf_path);
            log_console("'%ws %ws'\n", path, params);
            result = install64_read(driver_helper_run(path, params), restart);
            free(params);
        }
        CloseHandle(lock);
    }
    if (wrote && !DeleteFileW(path)) log_syserror(GetLastError(), L"DeleteFileW()");
    /* The folders made for the helper, each only when nothing else came into it. */
    driver_remove_made(extractdir, existed);
    return result;
}

void driver_install(const wchar_t *hwid, const wchar_t *inf_path, unsigned *result, int *restart)
{
    unsigned res = INSTALL64_OK;
    int rb = 0;   /* a failed call that never sets it must not ask for a restart */
    autoclicker_enabled = 1;
    log_flush();
    HANDLE clicker = (HANDLE)_beginthreadex(NULL, 0, autoclicker_loop, NULL, 0, NULL);
    if (!clicker) log_error("ERROR in driver_install(): failed _beginthreadex(%d)\n", errno);

    if (optflags & OPT_DISABLEINSTALL) {
        Sleep(DRIVER_SIMULATE_MS);
        rb = 1;
    } else {
        BOOL call_rb = FALSE;
        BOOL ok = driver_update_call(NULL, hwid, inf_path, INSTALLFLAG_FORCE, &call_rb);
        res = install64_result(ok, ok ? 0 : GetLastError());
        rb = call_rb ? 1 : 0;
        if (res == DRIVER_ERROR_IN_WOW64) res = driver_install64(hwid, inf_path, &rb);
    }

    autoclicker_enabled = 0;
    if (clicker) {
        WaitForSingleObject(clicker, INFINITE);
        handle_close_checked(clicker, L"driver_install", L"thr");
    }
    if (res == INSTALL64_OK) installedid_append(hwid);
    *result = res;
    *restart = rb;
}

/* Appends the narrow text (system code page) to out at *at; 0 when it does not
   convert exactly or does not fit. */
static int driver_widen(const char *text, wchar_t *out, int cap, int *at)
{
    if (!*text) return 1;
    int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, out + *at, cap - *at);
    if (n <= 0) return 0;
    *at += n - 1;
    return 1;
}

int driver_infpath(const wchar_t *folder, const char *infpath, const char *infname, wchar_t *out, int cap)
{
    const char *why = infpath_unsafe_narrow(infpath);
    if (!why) why = infpath_unsafe_narrow(infname);
    if (!why && (!infname[0] || strchr(infname, '\\') || strchr(infname, '/'))) why = "a name that is no file name";
    int at = why ? 0 : wformat(out, cap, L"%s\\", folder);
    if (!why && (at >= cap - 1 || !driver_widen(infpath, out, cap, &at) || !driver_widen(infname, out, cap, &at)))
        why = "a text that is too long or does not convert";
    if (why) {
        log_error("ERROR in driver_infpath(): refused '%s%s': %s\n", infpath, infname, why);
        if (cap > 0) out[0] = 0;
        return 0;
    }
    return 1;
}
