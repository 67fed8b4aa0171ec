/* wmi.h: the board and computer identification and the chassis type, read through
   the WMI COM interfaces of "ROOT\CIMV2". Its failure lines and the connection line
   go to standard output, not to the log. */
#ifndef TOLVANE_WMI_H
#define TOLVANE_WMI_H

#include <stdint.h>
#include <wchar.h>
#include <windows.h>

#define WMI_TEXT 4096           /* characters of each identification text, terminator included */

/* 1 once the process has set up COM security (or found it set up already): the system
   takes that call once per process, so it is never repeated. Written by the thread
   of the board query; one query runs at a time. */
extern int wmi_security_done;
/* The process's COM security set-up (CoInitializeSecurity with the query's settings);
   a seam for tests of its refusals, which Wine never gives. */
extern HRESULT (*wmi_initsecurity)(void);

/* Fills the five texts (WMI_TEXT characters each, emptied first) from Win32_BaseBoard
   and Win32_ComputerSystem, and *chassis from Win32_SystemEnclosure (the last of its
   chassis types; 0 when it has none). Returns 1 when all three queries ran; 0 when a
   step failed (printed): the texts copied until then stay. */
int wmi_sysinfo(wchar_t *board_maker, wchar_t *board_model, wchar_t *board_product,
                wchar_t *cs_maker, wchar_t *cs_model, int32_t *chassis);

#endif
