/* settings.h: the option variables, the option flag word and the run mode; reading
   options files and command lines; the settings block of the log; "settings.cfg".
   All option values are process-wide. The texts and numbers are written on the GUI
   thread (start-up and the window), snapshot_name also by the rescan worker with
   "-snplist:"; other threads only read them. optflags and exit_code are atomic: the
   indexing, the worker, the install thread and the download thread set and clear
   bits of optflags too, and the install thread writes exit_code after each run. */
#ifndef TOLVANE_SETTINGS_H
#define TOLVANE_SETTINGS_H

#include <stdio.h>
#include <wchar.h>

#include <atomic>

#define OPT_TEXT 4096         /* characters of every text option, terminator included */
#define ARGS_TEXT 32768       /* characters of a joined options-file text */

/* Option flag word optflags. */
#define OPT_REINDEX           0x1
#define OPT_COMPRESSINDEX     0x2
#define OPT_INDEX_HR          0x4
#define OPT_NOGUI             0x10
#define OPT_CHECKUPDATES      0x20
#define OPT_DISABLEINSTALL    0x40
#define OPT_AUTOINSTALL       0x80
#define OPT_FAILSAFE          0x100
#define OPT_AUTOCLOSE         0x200
#define OPT_NORESTOREPNT      0x400
#define OPT_NOLOGFILE         0x800
#define OPT_NOSNAPSHOT        0x1000
#define OPT_NOSTAMP           0x2000
#define OPT_PRESERVECFG       0x8000
#define OPT_EXTRACTDIR        0x10000
#define OPT_KEEPUNPACKEDINDEX 0x20000
#define OPT_KEEPTEMPFILES     0x40000
#define OPT_SHOWDRPNAMES1     0x80000
#define OPT_PATHMODE          0x100000
#define OPT_SHOWCONSOLE       0x200000
#define OPT_DELEXTRAINFS      0x400000
#define OPT_SHOWDRPNAMES2     0x800000
#define OPT_ONLYUPDATES       0x1000000
#define OPT_AUTOUPDATE        0x2000000
#define OPT_FILTERSP          0x4000000
#define OPT_OLDSTYLE          0x8000000

/* Run modes. */
#define RUNMODE_LIVE     0    /* scan the running system */
#define RUNMODE_SNAPSHOT 2    /* load snapshot_name instead of scanning */
#define RUNMODE_STOP     3    /* a one-shot option ran: end the run at start-up */

extern wchar_t drp_dir[OPT_TEXT];          /* driver-pack folder, "drivers" */
extern wchar_t index_dir[OPT_TEXT];        /* index folder, "indexes\VNX" */
extern wchar_t output_dir[OPT_TEXT];       /* text-index folder, "indexes\VNX\txt" */
extern wchar_t data_dir[OPT_TEXT];         /* languages and themes, "tools\VNX" */
extern wchar_t log_dir[OPT_TEXT];          /* logs and snapshots, "logs" (unexpanded) */
extern wchar_t log_dir_expanded[OPT_TEXT]; /* log_dir expanded; the log's fallback replaces it */
extern wchar_t finish_cmd[OPT_TEXT];
extern wchar_t finishrb_cmd[OPT_TEXT];
extern wchar_t finish_upd_cmd[OPT_TEXT];
extern wchar_t lang[OPT_TEXT];
extern wchar_t theme[OPT_TEXT];            /* "(default)" */
extern wchar_t extractdir[OPT_TEXT];
extern wchar_t drpext_dir[OPT_TEXT];       /* custom driver folder ("-PATH", the GUI) */
extern wchar_t hwid_opt[OPT_TEXT];         /* "-hwid:", read by nothing */
extern wchar_t snapshot_name[OPT_TEXT];    /* "untitled.snp" */
extern FILE *snplist_file;                 /* "-snplist:" list, or NULL */
extern int expertmode, hintdelay, port, downlimit, uplimit, filters, verbose;
extern int license;                        /* 1 once the licence agreement was accepted ("-license") */
extern int emul_arch;                      /* 0, 32 or 64 */
extern int emul_osversion;                 /* 0 or major*10+minor */
extern std::atomic<unsigned> optflags;     /* OPT_* */
extern int runmode;                        /* RUNMODE_* */
extern std::atomic<unsigned> exit_code;    /* the process exit code */

/* Runs that an option asks for in place of the program's own: the parser records the
   run and its words and ends the parse (runmode RUNMODE_STOP); start-up runs it and
   ends with its exit code, before any log file exists. */
#define ONESHOT_NONE    0
#define ONESHOT_7Z      1     /* "-7z": the built-in archiver */
#define ONESHOT_INSTALL 2     /* "-install": one driver for one hardware ID */

typedef struct oneshot_t {
    int kind;                 /* ONESHOT_* */
    wchar_t *args;            /* ONESHOT_7Z: the archiver's words as the command line
                                 wrote them, "" when none; NULL otherwise */
    wchar_t *hwid;            /* ONESHOT_INSTALL: the hardware ID; NULL otherwise */
    wchar_t *inf;             /* ONESHOT_INSTALL: the INF file; NULL otherwise */
} oneshot_t;

extern oneshot_t oneshot;     /* the recorded run; the texts are the parser's (malloc) */

/* Restores every option to its default and forgets a recorded one-shot run (start-up
   state; tests use it between cases). */
void settings_reset(void);

/* Returns 1 when a word of the command line from word 1 on begins with "-cfg:" (any
   case, "/" read as "-") and copies the rest of that word into file (OPT_TEXT). */
int args_findcfg(const wchar_t *cmdline, wchar_t *file);
/* Reads an options file into one text of words (ARGS_TEXT characters); on failure to
   open logs "Failed to open '%ws'\n" and yields an empty text. Returns 1 when read. */
int args_loadfile(const wchar_t *file, wchar_t *text);
/* The archiver's words of "-7z" in a command line: what follows the word "-7z" or
   "/7z" (the first from word 1 on) and one blank, as written; "" when there is none. */
const wchar_t *args_find7z(const wchar_t *cmdline);
/* 0 when the file cannot be opened; else loads and parses it from word 0 and returns 1. */
int settings_readfile(const wchar_t *file);
/* Parses the words of text from word index first (0 for a file, 1 for a command line). */
void settings_parseargs(const wchar_t *text, int first);
/* Logs the settings block through log_console. */
void settings_print(void);
/* Writes "settings.cfg" in the working directory (not with OPT_PRESERVECFG). */
void settings_save(void);

#endif
