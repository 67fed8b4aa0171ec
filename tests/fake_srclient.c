/* fake_srclient.c: a "SrClient.dll" that is not the system's, for the test that the
   program never loads one that lies elsewhere. */
#include <windows.h>
#include <srrestoreptapi.h>

__declspec(dllexport) WINBOOL __stdcall SRSetRestorePointW(PRESTOREPOINTINFOW info, PSTATEMGRSTATUS status)
{
    (void)info;
    status->nStatus = 4242;
    return TRUE;
}
