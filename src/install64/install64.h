/* install64.h: the x86-64 helper "install64.exe", which installs one driver where the
   system refuses the installation call to a 32-bit process (0xE0000235 on 64-bit
   Windows). This header is shared by the helper and by the program that runs it, so
   that the two read the one result layout below. */
#ifndef TOLVANE_INSTALL64_H
#define TOLVANE_INSTALL64_H

/* Command line: the program name, the hardware ID and the full path of the INF file,
   the last two each in double quotes. Output: progress lines on standard output.

   Result of one installation (driver_install's result, the helper's exit code and the
   exit code of "-install" alike):
     1                 installed
     0                 failed without a system error (or the helper had not exactly
                       two arguments and no error was pending)
     INSTALL64_ERROR1  failed with system error 1 (ERROR_INVALID_FUNCTION): moved to
                       the range of application-defined codes (bit 29) so that a
                       failure can never read as the 1 of an installation
     anything else     failed with that system error, as the system gave it (the
                       errors of the driver-installation API have bit 31 set)
   Exit code of the helper: the result, plus INSTALL64_REBOOT when the driver installed
   and the system asked for a restart. A failure never carries INSTALL64_REBOOT, so an
   error code keeps its own bit 31. */
#define INSTALL64_OK      1u
#define INSTALL64_ERROR1  0x20000001u
#define INSTALL64_REBOOT  0x80000000u

/* The result of an installation call that returned ok (non-zero on success) and left
   err as the system's last error. */
static inline unsigned install64_result(int ok, unsigned err)
{
    if (ok) return INSTALL64_OK;
    return err == 1 ? INSTALL64_ERROR1 : err;
}

/* The helper's exit code for result and the call's restart flag. */
static inline unsigned install64_exitcode(unsigned result, int restart)
{
    return (result == INSTALL64_OK && restart) ? (INSTALL64_OK | INSTALL64_REBOOT) : result;
}

/* Reads a helper exit code back: returns the result; sets *restart only when the
   driver installed (a failure leaves it as it was). */
static inline unsigned install64_read(unsigned code, int *restart)
{
    if ((code & ~INSTALL64_REBOOT) == INSTALL64_OK) {
        *restart = (code & INSTALL64_REBOOT) ? 1 : 0;
        return INSTALL64_OK;
    }
    return code;
}

#endif
