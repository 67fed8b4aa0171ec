/* log.h: the run's log file, the three writers, the phase timers and error texts.
   Messages are printf formats in Microsoft's dialect ("%ws" a wide string, "%S" a
   narrow one inside wide formats, "%hX"); every "#" of a formatted message prints
   as a blank so that labels can be aligned. */
#ifndef TOLVANE_LOG_H
#define TOLVANE_LOG_H

#include <stdio.h>
#include <wchar.h>
#include <windows.h>

#include <atomic>

/* Verbose flags ("-verbose:"), selecting what the log shows. */
#define LOG_VERBOSE_ARGS       0x0001 /* the settings block at start */
#define LOG_VERBOSE_SYSINFO    0x0002 /* system blocks of the state report */
#define LOG_VERBOSE_DEVICES    0x0004 /* device blocks of the state report */
#define LOG_VERBOSE_MATCHER    0x0008 /* the matcher print */
#define LOG_VERBOSE_MANAGER    0x0010 /* the item-list print */
#define LOG_VERBOSE_DRP        0x0020 /* the driver-pack list */
#define LOG_VERBOSE_TIMES      0x0040 /* the "Times" report */
#define LOG_VERBOSE_LOG_ERR    0x0080 /* every output of log_error */
#define LOG_VERBOSE_LOG_CON    0x0100 /* every output of log_console */
#define LOG_VERBOSE_LAGCOUNTER 0x0200 /* lag lines of the window procedures */
#define LOG_VERBOSE_DEVSYNC    0x0400 /* items added and deleted by a carry-over */
#define LOG_VERBOSE_BATCH      0x0800 /* batch output: no start and stop lines */

#define LOG_MSG_SIZE 16384    /* a formatted message is cut to this many bytes */
#define LOG_HOLD_SIZE 131072  /* bytes of messages kept for the log before it opens */
#define LOG_RELEASE "Z169 (17.03.2015)"

/* Process-wide log state. logfile is opened by log_start and closed by log_close on the
   GUI thread, at start-up before other threads exist and at shut-down after the
   workers have ended (the crash handler closes it on whatever thread crashed); the
   writers on every thread only read it. stamp_prefix is built by log_start before other
   threads exist; afterwards only timestamp_make rewrites it, which the rescan worker
   calls before each snapshot. error_count is counted by log_syserror on any thread. */
extern FILE *logfile;                 /* open log, or NULL */
extern wchar_t stamp_prefix[4096];    /* file-name stamp before "log.txt" and "state.snp" */
extern std::atomic<int> error_count;  /* system errors logged by log_syserror */

/* Phase timers in milliseconds: the tick count while a phase runs, its duration after.
   Each is written by the one phase that it measures, on that phase's thread (start-up
   starts timer_startup and the first scan pass ends it), and read by timers_report
   after those threads have ended. */
extern long timer_devicescan, timer_indexes, timer_sysinfo, timer_matcher, timer_chkupdate;
extern long timer_startup, timer_indexsave, timer_indexprint, timer_total;

/* Opens the log in log_dir (in/out, 4096 characters): sets the C library's locale to
   the user's default, builds the stamp, falls back to "%TEMP%\VNX_logs" (rewriting
   log_dir) when the volume is read-only or the file cannot be created, and writes the
   messages kept since log_hold. With OPT_NOLOGFILE only the folder is created. Never
   fails: without a file the run goes on. */
void log_start(wchar_t *log_dir);
/* From now until log_start, what log_error and log_console write while no log file is
   open (the messages of the option parse) is also kept, up to LOG_HOLD_SIZE bytes;
   log_start writes the messages whose flag is still set into the new file after its
   start lines. Start-up only, before other threads exist. */
void log_hold(void);
/* Rebuilds stamp_prefix from the current local time (empty with OPT_NOSTAMP). */
void timestamp_make(void);
/* Writes "}stop logging" (not with LOG_VERBOSE_BATCH) and closes the file, if open. */
void log_close(void);
void log_flush(void);

/* Writers; each message reaches each destination in one write. */
void log_tofile(const char *format, ...);   /* log file only */
void log_error(const char *format, ...);    /* with LOG_VERBOSE_LOG_ERR: file and stdout */
void log_console(const char *format, ...);  /* with LOG_VERBOSE_LOG_CON: file and stdout */
void log_discard(const char *format, ...);  /* nowhere */
void log_stdout(const char *format, ...);   /* standard output only, always; "#" stays */

/* Formats into buf (size bytes, always terminated), cutting what does not fit;
   returns the length written. Every module that writes the program's text formats
   goes through these two so the dialect is the same everywhere. */
int log_format(char *buf, int size, const char *format, va_list args);
int wformat(wchar_t *buf, int size, const wchar_t *format, ...);

/* The "Times" report (with LOG_VERBOSE_TIMES), through log_tofile. */
void timers_report(void);

/* Text of the C library's current errno: the table for 1 to 42, else "Unknown error". */
const char *errno_text(void);
const char *errno_text_of(int err);
/* Logs "ERROR with %ws:[%d]'%ws'\n" with the system's message text and counts it. */
void log_syserror(DWORD code, const wchar_t *call);
/* Closes h; on failure logs "ERROR in %ws(): failed CloseHandle(%ws)\n". Returns the
   result of CloseHandle. */
int handle_close_checked(HANDLE h, const wchar_t *owner, const wchar_t *name);

#endif
