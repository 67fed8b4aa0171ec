/* autoclick_target.cpp: a prompt-shaped window (the second geometry of the
   autoclicker's rules) in a program of its own, for the autoclicker's tests. It ends
   when its window is closed, or after a minute, with the number of clicks that its
   button received as its exit code. */
#include <windows.h>

static int clicks;

static LRESULT CALLBACK target_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_COMMAND:
        if (HIWORD(wp) == BN_CLICKED) clicks++;
        return 0;
    case WM_TIMER:
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

int main(void)
{
    WNDCLASSW wc;
    ZeroMemory(&wc, sizeof wc);
    wc.lpfnWndProc = target_proc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"tolvane_autoclick_target";
    if (!RegisterClassW(&wc)) return 1000;
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"target", WS_POPUP, 600, 100, 500, 270, NULL, NULL,
                                wc.hInstance, NULL);
    if (!hwnd) return 1001;
    if (!CreateWindowExW(0, L"BUTTON", L"Install", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 47, 139, 448, 87, hwnd, NULL,
                         wc.hInstance, NULL))
        return 1002;
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    SetTimer(hwnd, 1, 60000, NULL);
    MSG m;
    while (GetMessageW(&m, NULL, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return clicks;
}
