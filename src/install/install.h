/* install.h: the installer's run over the checked drivers of the shown list: for now
   the state of the current job and the progress that the built-in archiver reports.
   The windows belong to the GUI thread: the install thread asks for every change in
   them (restore-point box, animation timer, scroll target) with posted messages. */
#ifndef TOLVANE_INSTALL_H
#define TOLVANE_INSTALL_H

#include <windows.h>

#include <atomic>

/* Installation states. */
#define INSTALL_IDLE     0      /* no installation or extraction job */
#define INSTALL_RUNNING  1      /* a job runs ("-install" too) */
#define INSTALL_STOPPING 2      /* a stop was requested; the job ends at its next check */
#define INSTALL_FINISHED 3      /* the last job completed */

/* The state of the current job: set by the job's thread (the install thread, or
   start-up for "-install"), a stop requested by the window; read by every thread. */
extern std::atomic<int> install_state;
/* A driver of this process asked for a restart; written by the thread that installs. */
extern int install_needreboot;

/* The archiver's completed and total values of the current archiver run, in the
   archiver's own unit (bytes to unpack). Written by the archiver's hooks on the
   thread that runs the archiver, read by any thread; each is read and written whole
   (a plain 64-bit access is two on this 32-bit target). */
extern std::atomic<unsigned long long> extract_bytesdone;
extern std::atomic<unsigned long long> extract_bytestotal;

/* The archiver's total hook: extract_bytesdone = 0, extract_bytestotal = total. */
void extract_progress_total(unsigned long long total);
/* The archiver's progress hook: S_OK to go on, E_ABORT to stop the archiver's run
   (it then ends with 255). Without a job (the one-shot "-7z" run) it only returns S_OK. */
HRESULT extract_progress_done(unsigned long long done);

#endif
