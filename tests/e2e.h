/* e2e.h: runs the real program in a working folder and collects what it left:
   the full 32-bit exit code (read on the Windows side, since Wine's own exit status
   keeps 8 bits), its standard output and its log file. */
#ifndef TOLVANE_TESTS_E2E_H
#define TOLVANE_TESTS_E2E_H

#include <windows.h>

#include <string>

#include "core/log.h"       /* logfile and verbose, which the log capture works with */
#include "core/settings.h"

struct e2e_result_t {
    unsigned long exit_code = 0xFFFFFFFF;  /* 0xFFFFFFFF also when it did not start */
    bool started = false;
    bool timed_out = false;                /* still running at the timeout: ended by the call */
    bool pipe_held = false;                /* a process it started held the output open after
                                              it ended: reading stopped, out may lack its end */
    std::string out;                       /* standard output and error */
    std::string log;                       /* the newest "*log.txt" of the log folder, or "" */
    std::wstring log_path;                 /* its path, or "" */
};

/* A fresh, empty working folder for one test: TESTS_WORK\name. */
std::wstring e2e_workdir(const std::wstring &name);
/* Runs "tolvane.exe args" in workdir and waits up to timeout_ms; the log is looked for
   in workdir\logdir (a relative log folder) or logdir itself when absolute. A program
   still running at the timeout is ended (timed_out, exit code 0xFFFFFFFF); the call
   returns at most a few seconds after the timeout even when a process the program
   started holds its output open. */
e2e_result_t e2e_run(const std::wstring &workdir, const std::wstring &args,
                     const std::wstring &logdir = L"logs", unsigned timeout_ms = 60000);
/* The same with the program file exe (a copy of the program elsewhere). */
e2e_result_t e2e_run_exe(const std::wstring &exe, const std::wstring &workdir, const std::wstring &args,
                         const std::wstring &logdir = L"logs", unsigned timeout_ms = 60000);

/* A run of the program that goes on while the test drives it (its windows): its
   standard output is collected as it comes. */
struct e2e_proc_t;
/* Starts "tolvane.exe args" in workdir; NULL when it did not start. */
e2e_proc_t *e2e_start(const std::wstring &workdir, const std::wstring &args);
/* The process and its id. */
HANDLE e2e_process(const e2e_proc_t *proc);
unsigned long e2e_pid(const e2e_proc_t *proc);
/* The output so far. */
std::string e2e_output(e2e_proc_t *proc);
/* Waits up to timeout_ms until the output from byte from on holds text; returns the
   position after it, or std::string::npos when it did not come (or the process ended
   without it). */
size_t e2e_waitout(e2e_proc_t *proc, const std::string &text, unsigned timeout_ms, size_t from = 0);
/* Waits up to timeout_ms for the end (then ends it), collects the exit code, the
   output and the log as e2e_run does, and frees proc. */
e2e_result_t e2e_finish(e2e_proc_t *proc, const std::wstring &workdir, const std::wstring &logdir = L"logs",
                        unsigned timeout_ms = 60000);

/* Small file helpers for tests. */
std::string file_read(const std::wstring &path);          /* "" when missing */
bool file_write(const std::wstring &path, const std::string &bytes);
bool file_exists(const std::wstring &path);
void tree_remove(const std::wstring &path);                /* deletes a folder and its contents;
                                                              links are removed, not entered */
std::string narrow(const std::wstring &w);                 /* ANSI code page */
std::wstring widen(const std::string &s);
std::string repeat(const std::string &s, int n);            /* s, n times */

/* Makes the 7z pack `pack` of everything in `folder` (paths inside the pack are
   relative to it) with Debian's 7zz, run under Wine as a Unix program; `switches`
   are 7zz's, e.g. L"-m0=LZMA2 -mf=BCJ -ms=on". A pack of that name is replaced.
   Waits up to 2 minutes; returns true when 7zz ended with 0 and the pack exists. */
bool sevenzip_make(const std::wstring &pack, const std::wstring &folder, const std::wstring &switches = L"");

/* Runs a shell script (no double quotes in it) as a Unix program in the Unix form of
   folder, for what a Windows program cannot make there: folder links, names that
   end in dots. Waits up to a minute; returns true when it ended with 0. */
bool unix_shell(const std::wstring &folder, const std::string &script);

/* The log capture of module tests: logcap_begin points the log file at a fresh
   temporary file, logcap_end closes it and returns what was written (CR LF read as LF).
   What log_error and log_console write depends on verbose, which the test sets. */
void logcap_begin(void);
std::string logcap_end(void);
/* What the running capture holds so far (CR LF read as LF); the capture goes on. */
std::string logcap_text(void);

#endif
