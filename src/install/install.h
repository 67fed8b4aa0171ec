/* install.h: the installer's run over the checked drivers of the shown list. For now
   it holds the extraction progress that the built-in archiver reports while it
   runs; the install thread, its states and the progress of the list's items come
   with the thread itself. */
#ifndef TOLVANE_INSTALL_H
#define TOLVANE_INSTALL_H

#include <windows.h>

#include <atomic>

/* The archiver's completed and total values of the current archiver run, in the
   archiver's own unit (bytes to unpack). Written by the archiver's hooks on the
   thread that runs the archiver, read by any thread; each is read and written whole
   (a plain 64-bit access is two on this 32-bit target). */
extern std::atomic<unsigned long long> extract_bytesdone;
extern std::atomic<unsigned long long> extract_bytestotal;

/* The archiver's total hook: extract_bytesdone = 0, extract_bytestotal = total. */
void extract_progress_total(unsigned long long total);
/* The archiver's progress hook: S_OK to go on, E_ABORT to stop the archiver's run
   (it then ends with 255). In the one-shot "-7z" run it only returns S_OK. */
HRESULT extract_progress_done(unsigned long long done);

#endif
