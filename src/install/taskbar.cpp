/* taskbar.cpp: the taskbar button's progress. */
#include "install/taskbar.h"

#include <objbase.h>
#include <shobjidl.h>

void taskbar_setprogress(HWND hwnd, int state, int value, int total)
{
    HRESULT init = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    ITaskbarList3 *list = NULL;
    if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, NULL, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                   (void **)&list)) &&
        list) {
        if (SUCCEEDED(list->HrInit())) {
            list->SetProgressValue(hwnd, (ULONGLONG)(LONGLONG)value, (ULONGLONG)(LONGLONG)total);
            list->SetProgressState(hwnd, (TBPFLAG)state);
        }
        list->Release();
    }
    /* A thread already in a single-threaded apartment (the GUI thread paints the list)
       refuses the multithreaded one: only an initialisation of ours is undone. */
    if (SUCCEEDED(init)) CoUninitialize();
}
