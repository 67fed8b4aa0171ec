/* sysutil.cpp: shell runs, write protection, folders, the root-drive check. */
#include "core/sysutil.h"

#include <errno.h>
#include <windows.h>

#include <shellapi.h>
#include <shlwapi.h>
#include <stdio.h>
#include <string.h>

#include "core/log.h"

int rootdrive_warning[4];

DWORD shell_run(const wchar_t *program, const wchar_t *params, int show, int wait)
{
    log_console("Run(%ws,%ws,%d,%d)\n", program, params ? params : L"", show, wait);
    if (!wcscmp(program, L"open")) {
        ShellExecuteW(NULL, L"open", params, NULL, NULL, SW_SHOWNORMAL);
        return 0;
    }
    SHELLEXECUTEINFOW info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpFile = program;
    info.lpParameters = params;
    info.nShow = show;
    if (!ShellExecuteExW(&info) || !info.hProcess) return 0;
    DWORD code = 0;
    if (wait) {
        WaitForSingleObject(info.hProcess, INFINITE);
        if (!GetExitCodeProcess(info.hProcess, &code)) code = 0;
    }
    CloseHandle(info.hProcess);
    return code;
}

int sysprogram_path(const wchar_t *name, wchar_t *out, int cap)
{
    out[0] = 0;
    wchar_t folder[MAX_PATH];
    UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || (size_t)n + 1 + wcslen(name) + 1 > (size_t)cap) return 0;
    wcscpy(out, folder);
    wcscat(out, L"\\");
    wcscat(out, name);
    return 1;
}

int volume_writable(const wchar_t *path)
{
    wchar_t root[4];
    const wchar_t *r = NULL;
    if (path && path[0] && path[1] == L':') {
        root[0] = path[0];
        root[1] = L':';
        root[2] = L'\\';
        root[3] = 0;
        r = root;
    }
    DWORD flags = 0;
    if (!GetVolumeInformationW(r, NULL, 0, NULL, NULL, &flags, NULL, 0)) return 1;
    return (flags & FILE_READ_ONLY_VOLUME) ? 0 : 1;
}

int tempdir_get(wchar_t *out, int cap)
{
    DWORD n = GetEnvironmentVariableW(L"TEMP", out, (DWORD)cap);
    if (n == 0 || n >= (DWORD)cap) {
        n = GetTempPathW((DWORD)cap, out);
        if (n == 0 || n >= (DWORD)cap) {
            out[0] = 0;
            return 0;
        }
    }
    if (out[n - 1] == L'\\') out[n - 1] = 0;
    return out[0] != 0;
}

int path_isbaredrive(const wchar_t *path)
{
    return path[0] && path[1] == L':' && path[2] == 0;
}

/* Creates one level; "already exists" is the expected case and stays silent. */
static void mkdir_one(const wchar_t *path)
{
    if (_wmkdir(path) == 0 || errno == EEXIST) return;
    log_error("ERROR in mkdir_r(): failed _wmkdir(%ws,%d)\n", path, errno);
}

void mkdir_r(const wchar_t *path)
{
    wchar_t buf[4096];
    size_t len = wcslen(path);
    if (len >= 4096) {
        log_error("ERROR in mkdir_r(): path too long '%ws'\n", path);
        return;
    }
    wcscpy(buf, path);
    for (size_t i = 0; i < len; i++) {
        if (buf[i] != L'\\') continue;
        buf[i] = 0;
        /* An empty prefix (a path from the root) or a bare drive always exists. */
        if (buf[0] && !path_isbaredrive(buf) && !(i >= 1 && buf[i - 1] == L'\\'))
            mkdir_one(buf);
        buf[i] = L'\\';
    }
    if (len && !path_isbaredrive(buf) && buf[len - 1] != L'\\') mkdir_one(buf);
}

void mkdir_checked(const wchar_t *path)
{
    if (path_isbaredrive(path)) return;
    if (!volume_writable(path)) {
        log_error("ERROR in mkdir_r(): Write-protected,'%ws'\n", path);
        return;
    }
    mkdir_r(path);
}

int class_unregister_checked(const wchar_t *cls, HINSTANCE inst, const wchar_t *owner, const wchar_t *label)
{
    if (UnregisterClassW(cls, inst)) return 1;
    log_error("ERROR in %ws(): failed UnregisterClass(%ws)\n", owner, label);
    return 0;
}

static int path_exists(const wchar_t *path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

/* An autorun.inf that opens something and is not marked harmless. */
static int autorun_suspect(const wchar_t *root)
{
    wchar_t name[MAX_PATH + 32];
    wformat(name, MAX_PATH + 32, L"%sautorun.inf", root);
    if (!path_exists(name)) return 0;
    FILE *f = _wfopen(name, L"rb");
    if (!f) {
        log_console("NOTE: cannot open autorun.inf [error: %d]\n", errno);
        return 0;
    }
    char text[4096];
    size_t n = fread(text, 1, 4095, f);
    fclose(f);
    text[n] = 0;
    return !strstr(text, "[NOT_A_VIRUS]") && StrStrIA(text, "open");
}

int rootdrive_scan(const wchar_t *root, UINT drive_type, int *warn)
{
    int raised = 0;
    if (drive_type == DRIVE_CDROM) return 0;
    if (autorun_suspect(root)) {
        warn[ROOTDRIVE_AUTORUN] = 1;
        raised++;
    }
    if (drive_type != DRIVE_REMOVABLE) return raised;

    wchar_t name[MAX_PATH * 2 + 32];
    wformat(name, MAX_PATH * 2 + 32, L"%sRECYCLER", root);
    DWORD attr = GetFileAttributesW(name);
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) {
        wformat(name, MAX_PATH * 2 + 32, L"%sRECYCLER\\not_a_virus.txt", root);
        if (!path_exists(name)) {
            warn[ROOTDRIVE_RECYCLER] = 1;
            raised++;
        }
    }

    WIN32_FIND_DATAW fd;
    wformat(name, MAX_PATH * 2 + 32, L"%s*.*", root);
    HANDLE h = FindFirstFileW(name, &fd);
    if (h == INVALID_HANDLE_VALUE) return raised;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)) continue;
        if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L"..")) continue;
        if (!_wcsicmp(fd.cFileName, L"System Volume Information")) continue;
        wformat(name, MAX_PATH * 2 + 32, L"%s%s\\not_a_virus.txt", root, fd.cFileName);
        if (path_exists(name)) continue;
        log_console("VIRUS_WARNING: hidden folder '%ws'\n", fd.cFileName);
        warn[ROOTDRIVE_HIDDEN] = 1;
        raised++;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return raised;
}

void rootdrive_check(const wchar_t *name, int action, void *user)
{
    (void)action;
    (void)user;
    log_stdout("Change: %ws\n", name ? name : L"");
    rootdrive_scan(L"\\", GetDriveTypeW(NULL), rootdrive_warning);
}
