/* install64.c: the x86-64 helper program: one call of the system's driver
   installation for the hardware ID and INF file of its command line. */

/* msvcrt's own formatting: "%ls" is a wide string in every dialect. */
#define __USE_MINGW_ANSI_STDIO 0

#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>
#include <windows.h>
#include <newdev.h>
#include <shellapi.h>

#include "install64.h"

/* Formats and writes one message to standard output in the console's code page. */
static void out_printf(const wchar_t *format, ...)
{
    wchar_t text[8192];
    char bytes[4 * 8192];
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(text, 8191, format, args);
    va_end(args);
    text[8191] = 0;
    if (n < 0) n = (int)wcslen(text);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == NULL || out == INVALID_HANDLE_VALUE) return;
    UINT cp = GetConsoleOutputCP();
    int len = WideCharToMultiByte(cp ? cp : CP_ACP, 0, text, n, bytes, (int)sizeof bytes, NULL, NULL);
    DWORD written;
    if (len > 0) WriteFile(out, bytes, (DWORD)len, &written, NULL);
}

/* "ERROR with" and the system's text for err, as the program logs its failed calls. */
static void install64_report_error(DWORD err)
{
    wchar_t text[4000];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, err,
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, 4000, NULL);
    if (n == 0) text[0] = 0;
    out_printf(L"ERROR with %ls:[%d]'%ls'\n", L"", (int)err, text);
}

/* The helper's run; returns its exit code (install64.h). */
static unsigned install64_run(void)
{
    BOOL restart = FALSE;
    BOOL ok = FALSE;
    out_printf(L"Start\n");
    out_printf(L"Command: '%ls'\n", GetCommandLineW());
    /* An error left over from the start of the process is not this run's. */
    SetLastError(0);
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    DWORD err = GetLastError();
    if (argv && argc == 3) {
        out_printf(L"Install64.exe '%ls' '%ls'\n", argv[1], argv[2]);
        ok = UpdateDriverForPlugAndPlayDevicesW(NULL, argv[1], argv[2], INSTALLFLAG_FORCE, &restart);
        err = GetLastError();
    } else {
        out_printf(L"argc=%d\n", argv ? argc : 0);
    }
    out_printf(L"Finished %d,%d,%d(%X)\n", ok, restart, (int)err, (unsigned)err);
    if (!ok) install64_report_error(err);
    if (argv) LocalFree(argv);
    return install64_exitcode(install64_result(ok, err), restart);
}

int main(void)
{
    return (int)install64_run();
}
