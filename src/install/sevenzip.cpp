/* sevenzip.cpp: the entry of the built-in archiver console: one run over one command
   line, the console's control handler installed only while it lasts, and the
   archiver's errors turned into its exit codes with its own messages. */
#include "install/sevenzip.h"

#include <windows.h>

#include <new>

#include "7zip/UI/Common/ArchiveCommandLine.h"
#include "7zip/UI/Common/ExitCode.h"
#include "7zip/UI/Console/ConsoleClose.h"
#include "Common/MyException.h"
#include "Common/StdOutStream.h"
#include "Windows/Error.h"

/* The console's main body; the dependency build changes it to take the command line
   (NULL: the process's own). */
int Main2(const wchar_t *command_line);

/* One empty function in each self-registering unit of the archiver library. */
extern "C" {
void link_anchor_crc(void);
void link_anchor_7z(void);
void link_anchor_bcj(void);
void link_anchor_bcj2(void);
void link_anchor_branch(void);
void link_anchor_copy(void);
void link_anchor_lzma(void);
void link_anchor_lzma2(void);
void link_anchor_delta(void);
void link_anchor_byteswap(void);
}

/* Where the console writes its messages; Main2 points it at standard error with
   "-so". The console's own entry, which defined it, is not part of the library. */
CStdOutStream *g_StdStream;

/* The console's texts for the errors it ends a run with. */
static const char *MSG_ERROR = "\n\nError:\n";
static const char *MSG_BREAK = "\nBreak signaled\n";
static const char *MSG_NOMEM = "\n\nERROR: Can't allocate required memory!\n";
static const char *MSG_UNKNOWN = "\n\nUnknown Error\n";
static const char *MSG_INTERNAL = "\n\nInternal Error #";

/* Main2 inside the console's list of errors; what it throws ends here. */
static int archiver_run(const wchar_t *command_line)
{
    CStdOutStream &out = *g_StdStream;
    /* The console refuses the Windows 9x family, the only one with the high bit set. */
    if (GetVersion() & 0x80000000u) {
        out << "Unsupported Windows version";
        return NExitCode::kFatalError;
    }
    try {
        /* Only while the run lasts: outside it a break gets the system's handling. */
        NConsoleClose::CCtrlHandlerSetter handler;
        return Main2(command_line);
    } catch (const std::bad_alloc &) {
        /* The console's own allocation failure type belongs to its operator new,
           which the program does not take over: plain new throws this. */
        *g_StdStream << MSG_NOMEM;
        return NExitCode::kMemoryError;
    } catch (const NConsoleClose::CCtrlBreakException &) {
        *g_StdStream << endl << MSG_BREAK;
        return NExitCode::kUserBreak;
    } catch (const CArchiveCommandLineException &e) {
        *g_StdStream << MSG_ERROR << (const char *)e << endl;
        return NExitCode::kUserError;
    } catch (const CSystemException &e) {
        if (e.ErrorCode == E_OUTOFMEMORY) {
            *g_StdStream << MSG_NOMEM;
            return NExitCode::kMemoryError;
        }
        if (e.ErrorCode == E_ABORT) {
            *g_StdStream << endl << MSG_BREAK;
            return NExitCode::kUserBreak;
        }
        *g_StdStream << endl << endl << "System error:" << endl
                     << (const wchar_t *)NWindows::NError::MyFormatMessageW(e.ErrorCode) << endl;
        return NExitCode::kFatalError;
    } catch (NExitCode::EEnum &code) {
        *g_StdStream << MSG_INTERNAL << (int)code << endl;
        return code;
    } catch (const UString &s) {
        *g_StdStream << MSG_ERROR << (const wchar_t *)s << endl;
        return NExitCode::kFatalError;
    } catch (const AString &s) {
        *g_StdStream << MSG_ERROR << (const char *)s << endl;
        return NExitCode::kFatalError;
    } catch (const char *s) {
        *g_StdStream << MSG_ERROR << s << endl;
        return NExitCode::kFatalError;
    } catch (int t) {
        *g_StdStream << MSG_INTERNAL << t << endl;
        return NExitCode::kFatalError;
    } catch (...) {
        *g_StdStream << MSG_UNKNOWN;
        return NExitCode::kFatalError;
    }
}

int main7z(const wchar_t *command_line)
{
    /* Main2 switches the ANSI file functions of the whole process to the OEM code
       page; the program calls the archiver again and again from its install thread
       while its other threads go on, so the mode it had comes back after each run. */
    BOOL ansi = AreFileApisANSI();
    g_StdStream = &g_StdOut;
    int res;
    try {
        res = archiver_run(command_line);
    } catch (...) {
        /* Only a failure while printing an error message gets here. */
        res = NExitCode::kFatalError;
    }
    g_StdOut.Flush();
    g_StdErr.Flush();
    if (ansi)
        SetFileApisToANSI();
    else
        SetFileApisToOEM();
    return res;
}

int main7z_noargs(void)
{
    return main7z(NULL);
}

void sevenzip_linkcodecs(void)
{
    link_anchor_crc();
    link_anchor_7z();
    link_anchor_bcj();
    link_anchor_bcj2();
    link_anchor_branch();
    link_anchor_copy();
    link_anchor_lzma();
    link_anchor_lzma2();
    link_anchor_delta();
    link_anchor_byteswap();
}
