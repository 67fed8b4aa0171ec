/* prestart.h: the actions that run before any scan: the command-line help window
   ("-?"), the installed-ID check ("-HWIDInstalled:") that answers by exit code, and
   the installed-ID file ("-save-installed-id") that successful installations append to. */
#ifndef TOLVANE_PRESTART_H
#define TOLVANE_PRESTART_H

#include <wchar.h>
#include <windows.h>

#define INSTALLEDID_DEFAULT L"%temp%\\VNX2\\InstalledID.txt"
#define INSTALLEDID_MINLEN 17   /* shortest value: the short form VID_xxxx&PID_xxxx */

typedef struct {
    int help;               /* a word contained "-?" */
    int save;               /* "-save-installed-id" given */
    wchar_t file[4096];     /* the installed-ID file; also holds the "-cfg:" name */
    int check;              /* a valid "-HWIDInstalled:" given */
    wchar_t hwid[4096];     /* the ID to look for */
    wchar_t checkfile[4096]; /* the file that the check reads: never started afresh */
} installedid_t;

extern installedid_t installedid_opts;   /* one per process, filled by the option parser */

void installedid_clear(void);
/* For a word beginning with "-save-installed-id" (any case). */
void installedid_parse_save(const wchar_t *word);
/* For a word beginning with "-HWIDInstalled:" (any case); a value shorter than 17
   characters sets exit code 24 and ends the run. */
void installedid_parse_check(const wchar_t *word);
/* Runs the pre-start actions; may set runmode to RUNMODE_STOP and exit_code. The
   installed-ID file is started afresh only when it is not the check's file and holds
   nothing but lines of hardware IDs; otherwise it is left alone, the save flag is
   cleared (no ID is appended to it) and the refusal is logged. */
void installedid_run(installedid_t *block);
/* Appends hwid as a line to the installed-ID file when the save flag is set. */
void installedid_append(const wchar_t *hwid);

INT_PTR CALLBACK help_dlgproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

#endif
