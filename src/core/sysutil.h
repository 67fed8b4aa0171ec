/* sysutil.h: running programs through the shell, the write-protection test, folder
   creation, checked class unregistration and the root-drive check, which looks at
   the current drive's root for signs of autorun malware. */
#ifndef TOLVANE_SYSUTIL_H
#define TOLVANE_SYSUTIL_H

#include <wchar.h>
#include <windows.h>

/* Warnings raised by the root-drive check; the item list shows each as its fixed
   item of the same number while the value is 1. Written on the GUI thread only. */
#define ROOTDRIVE_AUTORUN  1   /* an autorun.inf that opens something */
#define ROOTDRIVE_RECYCLER 2   /* a RECYCLER folder on a removable drive */
#define ROOTDRIVE_HIDDEN   3   /* hidden folders on a removable drive */
extern int rootdrive_warning[4];  /* index 1 to 3; never lowered by a check */

/* Runs a program with parameters and show command, or opens the document named by
   parameters when program is "open"; with wait, returns the process exit code.
   Returns 0 when nothing could be started or without wait. */
DWORD shell_run(const wchar_t *program, const wchar_t *params, int show, int wait);
/* The full path of a program of the system folder ("cmd.exe"), so that a run never
   picks a file of that name from the working folder. Returns 1; 0 with "" when the
   path does not fit in cap characters. */
int sysprogram_path(const wchar_t *name, wchar_t *out, int cap);
/* 1 unless the volume of path (its drive when path[1] is ':', else the current drive;
   NULL: the current drive) is read-only. A volume whose flags cannot be read counts as
   writable: the write that follows then reports its own failure. */
int volume_writable(const wchar_t *path);
/* Creates every missing folder of path; each failed level is logged, the loop goes on. */
void mkdir_r(const wchar_t *path);
/* mkdir_r unless path is a bare drive ("X:"); on a read-only volume only logs. */
void mkdir_checked(const wchar_t *path);
/* 1 when path is a drive letter and ':' and nothing more. */
int path_isbaredrive(const wchar_t *path);
/* The folder for the program's temporary files (cap characters, terminator included,
   no final backslash): TEMP, else the system's temporary folder, so that a missing
   TEMP never puts them at the root of a drive. Returns 1; 0 with "" when neither fits. */
int tempdir_get(wchar_t *out, int cap);
/* UnregisterClassW; on failure logs and returns 0. */
int class_unregister_checked(const wchar_t *cls, HINSTANCE inst, const wchar_t *owner, const wchar_t *label);

/* The root-drive check of the current drive; the arguments are those of a folder-watch
   callback and only the changed name is used. */
void rootdrive_check(const wchar_t *name, int action, void *user);
/* The same check over root (a folder path ending in '\') as a drive of type drive_type
   (GetDriveTypeW's values), raising into warn[1..3]; returns how many were raised. */
int rootdrive_scan(const wchar_t *root, UINT drive_type, int *warn);

#endif
