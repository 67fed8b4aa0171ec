/* gui_screens.cpp: starts the real program over the sample packs on a display of its
   own, drives it through the states a person should look at (the licence dialog, the
   main window with the built-in theme, a hint, the comparison and alternatives
   popups, the item menu, expert mode with every panel) and writes what the screen
   shows in each into a BMP file (scripts/screens.sh runs it).
   Usage: gui_screens.exe <output folder> */
#include <windows.h>

#include <stdio.h>

#include <string>

#include "drawtest.h"
#include "guidrive.h"

/* Writes the screen's rectangle r (screen coordinates) into out\name.bmp; 0 on
   success. */
static int shot(const std::wstring &out, const wchar_t *name, RECT r)
{
    dib_t dib;
    if (!dib_create(&dib, r.right - r.left, r.bottom - r.top, 0xFFFFFF)) return 1;
    HDC screen = GetDC(NULL);
    BitBlt(dib.dc, 0, 0, dib.width, dib.height, screen, r.left, r.top, SRCCOPY);
    ReleaseDC(NULL, screen);
    std::wstring path = out + L"\\" + name + L".bmp";
    int rc = dib_savebmp(&dib, path) ? 0 : 1;
    wprintf(L"%ls %ls\n", rc ? L"FAILED" : L"wrote", path.c_str());
    dib_free(&dib);
    return rc;
}

static int shot_window(const std::wstring &out, const wchar_t *name, HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    return shot(out, name, r);
}

/* The main window with a margin around it: popups and menus may stand out of it. */
static int shot_around(const std::wstring &out, const wchar_t *name, HWND main)
{
    RECT r;
    GetWindowRect(main, &r);
    /* A visible hint popup is taken whole, also where it reaches past the margin. */
    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    HWND popup = find_window(pid, L"classPopup", NULL, 200);
    RECT pr;
    if (popup && IsWindowVisible(popup) && GetWindowRect(popup, &pr)) {
        RECT both;
        UnionRect(&both, &r, &pr);
        r = both;
    }
    RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    r.left = r.left - 120 > 0 ? r.left - 120 : 0;
    r.top = r.top - 120 > 0 ? r.top - 120 : 0;
    r.right = r.right + 120 < screen.right ? r.right + 120 : screen.right;
    r.bottom = r.bottom + 120 < screen.bottom ? r.bottom + 120 : screen.bottom;
    return shot(out, name, r);
}

/* Moves the mouse over client point p of window and lets it rest there. */
static void hover(HWND window, POINT p, DWORD ms)
{
    ClientToScreen(window, &p);
    SetCursorPos(p.x - 3, p.y);
    send_mouse(MOUSEEVENTF_MOVE);
    Sleep(100);
    SetCursorPos(p.x, p.y);
    send_mouse(MOUSEEVENTF_MOVE);
    Sleep(ms);
}

static void mouse_away(void)
{
    SetCursorPos(1, 1);
    send_mouse(MOUSEEVENTF_MOVE);
    Sleep(400);
}

int wmain(int argc, wchar_t **argv)
{
    if (argc < 2) {
        fwprintf(stderr, L"usage: gui_screens.exe <output folder>\n");
        return 2;
    }
    std::wstring out = argv[1];
    layout_t at;
    guirun_t run(sample_work(L"gui_screens", false));
    if (!run.proc) {
        fwprintf(stderr, L"the program did not start\n");
        return 1;
    }
    int failed = 0;
    HWND dlg = find_window(e2e_pid(run.proc), L"#32770", L"Tolvane License");
    if (!dlg) {
        fwprintf(stderr, L"no licence dialog\n");
        return 1;
    }
    Sleep(700);
    failed |= shot_window(out, L"licence_dialog", dlg);
    HWND accept = GetDlgItem(dlg, IDOK);
    RECT b;
    GetClientRect(accept, &b);
    click_at(accept, b.right / 2, b.bottom / 2);
    if (!run.up()) {
        fwprintf(stderr, L"the main window did not show the list\n");
        run.close();
        return 1;
    }
    mouse_away();
    Sleep(1000);
    failed |= shot_window(out, L"main_window", run.main);

    /* A driver item: its hint after the hint delay, then the two popups of the keys. */
    POINT item = at.item(2);
    hover(run.field, item, 1500);
    failed |= shot_around(out, L"hint_popup", run.main);
    send_key(VK_CONTROL, false);
    hover(run.field, item, 800);
    failed |= shot_around(out, L"comparison_popup", run.main);
    send_key(VK_CONTROL, true);
    mouse_away();
    send_key(VK_SPACE, false);
    hover(run.field, item, 800);
    failed |= shot_around(out, L"alternatives_popup", run.main);
    send_key(VK_SPACE, true);
    mouse_away();

    /* The item menu of a right click. */
    hover(run.field, item, 200);
    send_mouse(MOUSEEVENTF_RIGHTDOWN);
    Sleep(60);
    send_mouse(MOUSEEVENTF_RIGHTUP);
    Sleep(800);
    failed |= shot_around(out, L"item_menu", run.main);
    press(VK_ESCAPE);
    mouse_away();

    /* Expert mode: the check box in the language and theme panel. */
    RECT c = run.client();
    POINT expert = at.panel(2, 5, c.right, c.bottom);
    click_at(run.main, expert.x, expert.y);
    mouse_away();
    Sleep(600);
    failed |= shot_window(out, L"expert_mode", run.main);

    e2e_result_t r = run.close();
    if (r.exit_code != 0) fwprintf(stderr, L"the program ended with %lu\n", (unsigned long)r.exit_code);
    return failed || r.exit_code != 0;
}
