/* log.cpp: the log file, its writers, timers and error texts. */
#include "core/log.h"

#include <locale.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "core/settings.h"
#include "core/strutil.h"
#include "core/sysutil.h"

FILE *logfile = NULL;
wchar_t stamp_prefix[4096] = L"";
std::atomic<int> error_count(0);

long timer_devicescan, timer_indexes, timer_sysinfo, timer_matcher, timer_chkupdate;
long timer_startup, timer_indexsave, timer_indexprint, timer_total;

int log_format(char *buf, int size, const char *format, va_list args)
{
    if (size <= 0) return 0;
    /* msvcrt's formatter, not mingw's: the program's formats use its dialect. */
    int n = _vsnprintf(buf, size - 1, format, args);
    buf[size - 1] = 0;
    if (n < 0 || n >= size) n = (int)strlen(buf);
    return n;
}

int wformat(wchar_t *buf, int size, const wchar_t *format, ...)
{
    if (size <= 0) return 0;
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(buf, size - 1, format, args);
    va_end(args);
    buf[size - 1] = 0;
    if (n < 0 || n >= size) n = (int)wcslen(buf);
    return n;
}

/* The format with its conversions rewritten for the wide formatter: a narrow "%s"
   or "%c" becomes "%hs" / "%hc", a wide one ("%ws", "%ls", "%S") "%ls". Returns 0
   when the format has no wide conversion (nothing to gain) or does not fit. */
static int format_towide(const char *format, wchar_t *out, int cap)
{
    int n = 0, wide = 0;
    for (const char *p = format; *p;) {
        if (n + 8 >= cap) return 0;
        if (*p != '%') {
            out[n++] = (unsigned char)*p++;
            continue;
        }
        out[n++] = *p++;
        while (*p && strchr("-+ #0123456789.*", *p) && n + 8 < cap) out[n++] = *p++;
        int size = 0;   /* 'h' narrow, 'l' wide, 0 none */
        if (*p == 'h' || *p == 'l' || *p == 'w') {
            size = *p == 'h' ? 'h' : 'l';
            p++;
            if (size == 'l' && *p == 'l') {   /* "ll": a 64-bit integer */
                out[n++] = 'l';
                out[n++] = 'l';
                p++;
                size = 0;
            }
        } else if (*p == 'I') {
            while (*p == 'I' || *p == '3' || *p == '2' || *p == '6' || *p == '4') out[n++] = *p++;
        }
        char c = *p;
        if (!c) break;
        p++;
        if (c == 's' || c == 'c' || c == 'S' || c == 'C') {
            int is_wide = (c == 'S' || c == 'C') ? size != 'h' : size == 'l';
            wide |= is_wide;
            out[n++] = is_wide ? 'l' : 'h';
            out[n++] = (c == 's' || c == 'S') ? 's' : 'c';
        } else {
            if (size) out[n++] = (wchar_t)(size == 'h' ? 'h' : 'l');
            out[n++] = (unsigned char)c;
        }
    }
    out[n] = 0;
    return wide;
}

/* Formats a message whose arguments include wide texts. msvcrt's narrow formatter
   ends a message at the first character that the code page lacks, line feed and all;
   formatting wide and converting puts a '?' there instead. Returns -1 when the
   message must go the narrow way. */
static int log_format_wide(char *buf, int size, const char *format, va_list args)
{
    wchar_t wformat_[1024];
    if (!format_towide(format, wformat_, 1024)) return -1;
    wchar_t *wide = (wchar_t *)malloc(LOG_MSG_SIZE * sizeof(wchar_t));
    if (!wide) return -1;
    int wn = _vsnwprintf(wide, LOG_MSG_SIZE - 1, wformat_, args);
    if (wn < 0 || wn >= LOG_MSG_SIZE) wn = LOG_MSG_SIZE - 1;
    wide[wn] = 0;
    wn = (int)wcslen(wide);
    UINT cp = crt_codepage();
    int n = WideCharToMultiByte(cp, 0, wide, wn, NULL, 0, NULL, NULL);
    /* Cut what does not fit, a character at a time from the end. */
    while (n > size - 1 && wn > 0) {
        wn -= (n - (size - 1) + 3) / 4 + 1;
        if (wn < 0) wn = 0;
        n = WideCharToMultiByte(cp, 0, wide, wn, NULL, 0, NULL, NULL);
    }
    if (wn > 0) n = WideCharToMultiByte(cp, 0, wide, wn, buf, size - 1, NULL, NULL);
    if (n < 0 || wn == 0) n = 0;
    buf[n] = 0;
    free(wide);
    return n;
}

/* Messages of start-up written before the log file exists, kept for it: entries of a
   log_held_t header and its text, one after another. Only the GUI thread writes them,
   before any other thread starts. */
typedef struct {
    int flag;            /* the verbose flag that let the message through */
    int length;          /* bytes of text that follow */
} log_held_t;

static char *held;       /* the entries, or NULL when nothing is kept */
static int held_used;    /* bytes of entries */
static int holding;      /* 1 from log_hold to log_start */

static void held_free(void)
{
    free(held);
    held = NULL;
    held_used = 0;
    holding = 0;
}

/* Keeps one message; one that does not fit is left out (it reached standard output). */
static void held_keep(int flag, const char *text, int n)
{
    int need = (int)sizeof(log_held_t) + n;
    if (held_used + need > LOG_HOLD_SIZE) return;
    if (!held) {
        held = (char *)malloc(LOG_HOLD_SIZE);
        if (!held) return;
    }
    log_held_t h = {flag, n};
    memcpy(held + held_used, &h, sizeof h);
    memcpy(held + held_used + sizeof h, text, n);
    held_used += need;
}

/* Writes the kept messages whose flag is still set to the new log file. */
static void held_write(void)
{
    for (int at = 0; logfile && at + (int)sizeof(log_held_t) <= held_used;) {
        log_held_t h;
        memcpy(&h, held + at, sizeof h);
        if (verbose & h.flag) fwrite(held + at + sizeof h, 1, h.length, logfile);
        at += (int)sizeof h + h.length;
    }
}

void log_hold(void)
{
    holding = 1;
}

/* Formats one message and sends it to the chosen destinations, one write each. flag
   is the verbose flag of a writer that reaches standard output, 0 for the others. */
static void log_emit(int tofile, int tostdout, int blanks, int flag, const char *format, va_list args)
{
    char buf[LOG_MSG_SIZE];
    va_list again;
    va_copy(again, args);
    int n = log_format_wide(buf, sizeof buf, format, again);
    va_end(again);
    if (n < 0) n = log_format(buf, sizeof buf, format, args);
    for (int i = 0; blanks && i < n; i++)
        if (buf[i] == '#') buf[i] = ' ';
    if (tofile && logfile) fwrite(buf, 1, n, logfile);
    if (tofile && !logfile && holding && flag) held_keep(flag, buf, n);
    if (tostdout) {
        fwrite(buf, 1, n, stdout);
        fflush(stdout);
    }
}

void log_tofile(const char *format, ...)
{
    if (!logfile) return;
    va_list args;
    va_start(args, format);
    log_emit(1, 0, 1, 0, format, args);
    va_end(args);
}

void log_error(const char *format, ...)
{
    if (!(verbose & LOG_VERBOSE_LOG_ERR)) return;
    va_list args;
    va_start(args, format);
    log_emit(1, 1, 1, LOG_VERBOSE_LOG_ERR, format, args);
    va_end(args);
}

void log_console(const char *format, ...)
{
    if (!(verbose & LOG_VERBOSE_LOG_CON)) return;
    va_list args;
    va_start(args, format);
    log_emit(1, 1, 1, LOG_VERBOSE_LOG_CON, format, args);
    va_end(args);
}

void log_stdout(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    log_emit(0, 1, 0, 0, format, args);
    va_end(args);
}

void log_discard(const char *format, ...)
{
    (void)format;
}

void timestamp_make(void)
{
    if (optflags & OPT_NOSTAMP) {
        stamp_prefix[0] = 0;
        return;
    }
    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t pc[MAX_COMPUTERNAME_LENGTH + 1] = L"";
    DWORD pcsize = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(pc, &pcsize)) pc[0] = 0;
    wformat(stamp_prefix, 4096, L"%4d_%02d_%02d__%02d_%02d_%02d__%s_",
            t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, pc);
}

/* Moves the log folder to "VNX_logs" in the temporary folder, the folder used when the
   chosen one fails. Without TEMP that is the system's temporary folder, never the
   root of the current drive. */
static void log_fallback(wchar_t *log_dir, wchar_t *filename)
{
    wchar_t temp[OPT_TEXT];
    tempdir_get(temp, OPT_TEXT);
    wformat(log_dir, OPT_TEXT, L"%s\\VNX_logs", temp);
    wformat(filename, OPT_TEXT, L"%s\\%slog.txt", log_dir, stamp_prefix);
}

void log_start(wchar_t *log_dir)
{
    setlocale(LC_ALL, "");
    if (optflags & OPT_NOSTAMP)
        stamp_prefix[0] = 0;
    else
        timestamp_make();

    wchar_t filename[OPT_TEXT];
    wformat(filename, OPT_TEXT, L"%s\\%slog.txt", log_dir, stamp_prefix);
    if (!volume_writable(filename)) {
        log_error("ERROR in log_start(): Write-protected,'%ws'\n", filename);
        log_fallback(log_dir, filename);
    }
    mkdir_checked(log_dir);
    if (optflags & OPT_NOLOGFILE) {
        held_free();
        return;
    }

    logfile = _wfopen(filename, L"wt");
    if (!logfile) {
        log_error("ERROR in log_start(): Write-protected,'%ws'\n", filename);
        log_fallback(log_dir, filename);
        mkdir_checked(log_dir);
        logfile = _wfopen(filename, L"wb");
    }
    if (logfile && !(verbose & LOG_VERBOSE_BATCH))
        log_tofile("{start logging\n%s\n\n", LOG_RELEASE);
    held_write();
    held_free();
}

void log_flush(void)
{
    if (logfile) fflush(logfile);
}

void log_close(void)
{
    if (!logfile) return;
    if (!(verbose & LOG_VERBOSE_BATCH)) log_tofile("}stop logging");
    fclose(logfile);
    logfile = NULL;
}

void timers_report(void)
{
    if (!(verbose & LOG_VERBOSE_TIMES)) return;
    log_tofile("Times\n");
    log_tofile("##devicescan: %7ld (%d errors)\n", timer_devicescan, error_count.load());
    log_tofile("##indexes:    %7ld\n", timer_indexes);
    log_tofile("##sysinfo:    %7ld\n", timer_sysinfo);
    log_tofile("##matcher:    %7ld\n", timer_matcher);
    log_tofile("##chkupdate:  %7ld\n", timer_chkupdate);
    log_tofile("##startup:    %7ld (%ld)\n", timer_startup,
               timer_startup - timer_devicescan - timer_indexes - timer_matcher - timer_sysinfo);
    log_tofile("##indexsave:  %7ld\n", timer_indexsave);
    log_tofile("##indexprint: %7ld\n", timer_indexprint);
    log_tofile("##total:      %7ld\n", timer_total);
}

static const char *const ERRNO_TEXTS[43] = {
    "Unknown error",
    "Operation not permitted",
    "No such file or directory",
    "No such process",
    "Interrupted function",
    "I/O error",
    "No such device or address",
    "Argument list too long",
    "Exec format error",
    "Bad file number",
    "No spawned processes",
    "No more processes or not enough memory or maximum nesting level reached",
    "Not enough memory",
    "Permission denied",
    "Bad address",
    "Unknown error",
    "Device or resource busy",
    "File exists",
    "Cross-device link",
    "No such device",
    "Not a directory",
    "Is a directory",
    "Invalid argument",
    "Too many files open in system",
    "Too many open files",
    "Inappropriate I/O control operation",
    "Unknown error",
    "File too large",
    "No space left on device",
    "Invalid seek",
    "Read-only file system",
    "Too many links",
    "Broken pipe",
    "Math argument",
    "Result too large",
    "Unknown error",
    "Resource deadlock would occur",
    "Unknown error",
    "Filename too long",
    "No locks available",
    "Function not supported",
    "Directory not empty",
    "Illegal byte sequence",
};

const char *errno_text_of(int err)
{
    if (err < 1 || err > 42) return "Unknown error";
    return ERRNO_TEXTS[err];
}

const char *errno_text(void)
{
    return errno_text_of(errno);
}

void log_syserror(DWORD code, const wchar_t *call)
{
    wchar_t text[4096];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code,
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, 4096, NULL);
    if (n == 0) text[0] = 0;
    log_error("ERROR with %ws:[%d]'%ws'\n", call, (int)code, text);
    error_count++;
}

int handle_close_checked(HANDLE h, const wchar_t *owner, const wchar_t *name)
{
    if (CloseHandle(h)) return 1;
    log_error("ERROR in %ws(): failed CloseHandle(%ws)\n", owner, name);
    return 0;
}
