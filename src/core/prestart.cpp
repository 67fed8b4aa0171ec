/* prestart.cpp: help window, installed-ID check and installed-ID file. */
#include "core/prestart.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/log.h"
#include "core/resource.h"
#include "core/settings.h"
#include "core/strutil.h"

installedid_t installedid_opts;

static HFONT help_font;

void installedid_clear(void)
{
    memset(&installedid_opts, 0, sizeof installedid_opts);
}

static void installedid_setfile(const wchar_t *name)
{
    wcsncpy(installedid_opts.file, name, 4095);
    installedid_opts.file[4095] = 0;
}

void installedid_parse_save(const wchar_t *word)
{
    size_t n = wcslen(L"-save-installed-id");
    if (wcslen(word) == n) {
        installedid_setfile(INSTALLEDID_DEFAULT);
    } else if (word[n] == L':') {
        installedid_setfile(word + n + 1);
    } else if (word[n] == L' ') {
        installedid_setfile(INSTALLEDID_DEFAULT);
    } else {
        return;
    }
    installedid_opts.save = 1;
}

void installedid_parse_check(const wchar_t *word)
{
    size_t n = wcslen(L"-HWIDInstalled:");
    if (wcslen(word) < n + INSTALLEDID_MINLEN) {
        log_error("invalid parameter %ws\n", word);
        exit_code = 24;
        runmode = RUNMODE_STOP;
        return;
    }
    const wchar_t *value = word + n;
    const wchar_t *eq = wcsrchr(value, L'=');
    if (eq) {
        size_t idlen = (size_t)(eq - value);
        if (idlen > 4095) idlen = 4095;
        memcpy(installedid_opts.hwid, value, idlen * sizeof(wchar_t));
        installedid_opts.hwid[idlen] = 0;
        installedid_setfile(eq + 1);
    } else {
        wcsncpy(installedid_opts.hwid, value, 4095);
        installedid_opts.hwid[4095] = 0;
        installedid_setfile(INSTALLEDID_DEFAULT);
    }
    wcscpy(installedid_opts.checkfile, installedid_opts.file);
    installedid_opts.check = 1;
}

/* The installed-ID file holds narrow text in the ANSI code page. */
static int installedid_narrow(const wchar_t *text, char *out, int size)
{
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, out, size, NULL, NULL);
    if (n <= 0) out[0] = 0;
    return n > 0;
}

/* 1 when a line of the file contains the ID (case-sensitive); -1 when it cannot be opened. */
static int installedid_find(const wchar_t *file, const wchar_t *hwid)
{
    char id[8192];
    FILE *f = _wfopen(file, L"rt");
    if (!f) return -1;
    /* An ID that does not convert must not become the empty string, which every
       line contains. */
    if (!installedid_narrow(hwid, id, sizeof id) || !id[0]) {
        fclose(f);
        return 0;
    }
    char line[8192];
    int found = 0;
    while (!found && fgets(line, sizeof line, f))
        if (strstr(line, id)) found = 1;
    fclose(f);
    return found;
}

/* Do the two names (environment variables expanded) name one file? */
static int installedid_samefile(const wchar_t *a, const wchar_t *b)
{
    wchar_t ea[4096], eb[4096], fa[4096], fb[4096];
    wcscpy(ea, a);
    wcscpy(eb, b);
    expandenv(ea, 4096);
    expandenv(eb, 4096);
    DWORD na = GetFullPathNameW(ea, 4096, fa, NULL);
    DWORD nb = GetFullPathNameW(eb, 4096, fb, NULL);
    if (na == 0 || na >= 4096 || nb == 0 || nb >= 4096) return !_wcsicmp(ea, eb);
    return !_wcsicmp(fa, fb);
}

#define INSTALLEDID_MAXFILE (4 << 20)   /* no list of this program's grows this large */

/* Does the file hold nothing but lines of hardware IDs, as installedid_append writes
   them (printable characters without blanks, commas, quotes or "=")? A missing file
   does; a folder, a device or anything else that cannot be read as a file does not. */
static int installedid_islist(const wchar_t *file)
{
    DWORD attr = GetFileAttributesW(file);
    if (attr == INVALID_FILE_ATTRIBUTES) {
        DWORD err = GetLastError();
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
    }
    if (attr & FILE_ATTRIBUTE_DIRECTORY) return 0;
    HANDLE h = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int ok = GetFileType(h) == FILE_TYPE_DISK;
    LARGE_INTEGER size;
    if (ok) ok = GetFileSizeEx(h, &size) && size.QuadPart <= INSTALLEDID_MAXFILE;
    unsigned char buf[65536];
    DWORD got;
    while (ok && ReadFile(h, buf, sizeof buf, &got, NULL) && got) {
        for (DWORD i = 0; i < got && ok; i++) {
            unsigned char c = buf[i];
            if (c == '\r' || c == '\n') continue;
            if (c <= ' ' || c == ',' || c == '"' || c == '=' || c == 0x7F) ok = 0;
        }
    }
    CloseHandle(h);
    return ok;
}

void installedid_run(installedid_t *block)
{
    if (block->help) {
        help_font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Consolas");
        DialogBoxParamW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(DLG_LICENSE), NULL, help_dlgproc, 0);
        if (help_font) DeleteObject(help_font);
        help_font = NULL;
        optflags |= OPT_NOGUI | OPT_AUTOCLOSE;
        runmode = RUNMODE_STOP;
        return;
    }
    if (block->save) {
        expandenv(block->file, 4096);
        /* The file is the user's until it proves to be one of ours: a check's file is
           only to be read, and a name given by mistake must not cost a document. */
        const char *refusal = NULL;
        if (block->check && installedid_samefile(block->file, block->checkfile))
            refusal = "is the file of -HWIDInstalled:";
        else if (!installedid_islist(block->file))
            refusal = "is not an installed-ID list";
        if (refusal) {
            log_error("ERROR in installedid_run(): '%ws' %s, it is left alone and no ID is saved\n", block->file,
                      refusal);
            block->save = 0;
            return;
        }
        wchar_t folder[4096];
        wcscpy(folder, block->file);
        wchar_t *slash = wcsrchr(folder, L'\\');
        if (slash) {
            *slash = 0;
            (void)_wmkdir(folder);   /* a failure shows up when the first ID is appended */
        }
        (void)_wunlink(block->file);
        return;
    }
    if (block->check) {
        expandenv(block->file, 4096);
        int found = installedid_find(block->file, block->hwid);
        if (found < 0)
            log_error("Failed to open '%ws'\n", block->file);
        else if (found)
            exit_code = 1;
        optflags |= OPT_NOGUI | OPT_AUTOCLOSE;
        runmode = RUNMODE_STOP;
    }
}

void installedid_append(const wchar_t *hwid)
{
    if (!installedid_opts.save) return;
    FILE *f = _wfopen(installedid_opts.file, L"at");
    if (!f) {
        log_error("Failed to create '%ws'\n", installedid_opts.file);
        return;
    }
    char id[8192];
    installedid_narrow(hwid, id, sizeof id);
    fputs(id, f);
    fputs("\n", f);
    fclose(f);
}

INT_PTR CALLBACK help_dlgproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    (void)lp;
    switch (msg) {
    case WM_INITDIALOG: {
        SetWindowTextW(hwnd, L"Command Line options help");
        SetDlgItemTextW(hwnd, 0, L"Command Line options");
        ShowWindow(GetDlgItem(hwnd, IDOK), SW_HIDE);
        SetDlgItemTextW(hwnd, IDCANCEL, L"Close");
        HWND edit = GetDlgItem(hwnd, IDC_LICENSE_TEXT);
        SendMessageW(edit, WM_SETFONT, (WPARAM)help_font, TRUE);
        const void *bytes;
        int size;
        if (get_resource(RES_HELP, &bytes, &size)) {
            /* The resource has no terminating zero. */
            char *text = (char *)malloc(size + 1);
            if (text) {
                memcpy(text, bytes, size);
                text[size] = 0;
                SetWindowTextA(edit, text);
                free(text);
            }
        }
        SendMessageW(edit, EM_SETREADONLY, 1, 0);
        /* The dialog selects the whole text when it focuses the box; the help is
           read from the top, unselected. */
        PostMessageW(edit, EM_SETSEL, 0, 0);
        PostMessageW(edit, EM_SCROLLCARET, 0, 0);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
            EndDialog(hwnd, LOWORD(wp));
            return TRUE;
        }
        break;
    }
    return FALSE;
}
