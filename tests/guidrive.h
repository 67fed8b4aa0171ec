/* guidrive.h: the real program with its windows, driven from the Windows side as a
   user would: its windows found by class, real clicks and keys through SendInput at
   the places the built-in theme gives the items and panel rows, and what the screen
   shows read back. For the window tests and the screenshots. */
#ifndef TOLVANE_TESTS_GUIDRIVE_H
#define TOLVANE_TESTS_GUIDRIVE_H

#include <windows.h>
#include <shlobj.h>

#include <string>

#include "draw/coords.h"
#include "draw/panel.h"
#include "draw/vault.h"
#include "e2e.h"
#include "gui/manager.h"


const unsigned STEP_MS = 30000;     /* what one step of the program may take under Wine */

inline bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

struct findwnd_t {
    unsigned long pid;          /* the process whose window is wanted */
    const wchar_t *cls, *title; /* its class and title (NULL: any title) */
    HWND found;                 /* NULL until found */
};

inline BOOL CALLBACK findwnd_one(HWND w, LPARAM lp)
{
    findwnd_t *c = (findwnd_t *)lp;
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    wchar_t name[128];
    if (owner != c->pid || !IsWindowVisible(w) || !GetClassNameW(w, name, 128) || wcscmp(name, c->cls)) return TRUE;
    if (c->title) {
        GetWindowTextW(w, name, 128);
        if (wcscmp(name, c->title)) return TRUE;
    }
    c->found = w;
    return FALSE;
}

/* The top-level window of process pid with that class (and title, when given). */
inline HWND find_window(unsigned long pid, const wchar_t *cls, const wchar_t *title = NULL, unsigned timeout_ms = STEP_MS)
{
    findwnd_t ctx = {pid, cls, title, NULL};
    DWORD start = GetTickCount();
    while (!ctx.found && GetTickCount() - start < timeout_ms) {
        EnumWindows(findwnd_one, (LPARAM)&ctx);
        if (!ctx.found) Sleep(50);
    }
    return ctx.found;
}

inline void send_mouse(DWORD flags)
{
    INPUT in;
    memset(&in, 0, sizeof in);
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof in);
}

inline void send_key(WORD vk, bool up)
{
    INPUT in;
    memset(&in, 0, sizeof in);
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &in, sizeof in);
}

/* A real left click at client point (x, y) of window, its top-level window first
   brought to the front. */
inline void click_at(HWND window, int x, int y)
{
    SetForegroundWindow(GetAncestor(window, GA_ROOT));
    POINT p = {x, y};
    ClientToScreen(window, &p);
    SetCursorPos(p.x, p.y);
    send_mouse(MOUSEEVENTF_MOVE);
    Sleep(150);
    send_mouse(MOUSEEVENTF_LEFTDOWN);
    Sleep(60);
    send_mouse(MOUSEEVENTF_LEFTUP);
    Sleep(250);
}

/* A key pressed and released, with Ctrl held around it when ctrl. */
inline void press(WORD vk, bool ctrl = false)
{
    if (ctrl) send_key(VK_CONTROL, false);
    Sleep(30);
    send_key(vk, false);
    Sleep(60);
    send_key(vk, true);
    Sleep(30);
    if (ctrl) send_key(VK_CONTROL, true);
    Sleep(200);
}

/* The screen's pixels (32-bit rows) over client rectangle r of window: what a person
   sees there. "" when they cannot be read. */
inline std::string screen_grab(HWND window, RECT r)
{
    POINT p = {r.left, r.top};
    ClientToScreen(window, &p);
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return "";
    HDC screen = GetDC(NULL);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi;
    memset(&bi, 0, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void *bits = NULL;
    HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    std::string out;
    if (bmp) {
        HGDIOBJ old = SelectObject(mem, bmp);
        if (BitBlt(mem, 0, 0, w, h, screen, p.x, p.y, SRCCOPY)) {
            GdiFlush();
            out.assign((const char *)bits, (size_t)w * h * 4);
        }
        SelectObject(mem, old);
        DeleteObject(bmp);
    }
    DeleteDC(mem);
    ReleaseDC(NULL, screen);
    return out;
}

/* Where things are, from the built-in theme as the program lays them out. */
struct layout_t {
    layout_t()
    {
        vaults_create();
        vault_loadfromres(&theme_vault, RES_THEME_METALLIC);
    }
    ~layout_t() { vaults_destroy(); }
    /* Client point of the list window over the body of the n-th visible item (0 the
       restore-point bar), each in a group of its own and nothing scrolled. */
    POINT item(int n) const
    {
        POINT p = {theme_num(DRVITEM_OFSX) + 200,
                   theme_num(DRVITEM_OFSY) + n * theme_num(DRVITEM_DIST_Y0) + theme_num(DRVITEM_WY) / 2};
        return p;
    }
    /* The list window's client rectangle inside the n-th visible item's check box:
       what it shows there does not follow the mouse (the item's bar has a hover form). */
    RECT item_checkbox(int n) const
    {
        POINT c = item(n);
        int x = theme_num(DRVITEM_OFSX) + theme_num(ITEM_CHECKBOX_OFS_X);
        int y = c.y - theme_num(DRVITEM_WY) / 2 + theme_num(ITEM_CHECKBOX_OFS_Y);
        int size = theme_num(ITEM_CHECKBOX_SIZE);
        RECT r = {x + 3, y + 3, x + size - 3, y + size - 3};
        return r;
    }
    /* Client point of the main window over row of panel p, for a main window whose
       client area is w x h. */
    POINT panel(int p, int row, int w, int h) const
    {
        main_width = w;
        main_height = h;
        POINT pt = {panel_x(p) + theme_num(PNLITEM_OFSX) + 10,
                    panel_y(p) + theme_num(PNLITEM_OFSY) + (row - 1) * panel_wy(p) + panel_wy(p) / 2};
        return pt;
    }
};

/* One run of the program with its windows. */
struct guirun_t {
    std::wstring dir;
    e2e_proc_t *proc = NULL;
    HWND main = NULL, field = NULL;
    size_t seen = 0;            /* output already waited past */

    explicit guirun_t(const std::wstring &work, const std::wstring &args = L"") : dir(work)
    {
        /* No driver of the prefix's devices changes: the other tests list them. */
        proc = e2e_start(dir, L"-nostamp -disableinstall " + args);
    }
    ~guirun_t()
    {
        if (proc) e2e_finish(proc, dir);
    }
    /* Waits for text in the output after what was waited for before. */
    bool wait(const std::string &text, unsigned ms = STEP_MS)
    {
        size_t at = e2e_waitout(proc, text, ms, seen);
        if (at == std::string::npos) return false;
        seen = at;
        return true;
    }
    /* The main window and its list once the first pass is shown. */
    bool up()
    {
        main = find_window(e2e_pid(proc), L"classMain");
        field = main ? FindWindowExW(main, NULL, L"classField", NULL) : NULL;
        return field && wait("*** FINISH ***");
    }
    RECT client() const
    {
        RECT r;
        GetClientRect(main, &r);
        return r;
    }
    /* The pixels of the screen over the client rectangle r of window, once the mouse
       has left the main window (no hover form) and two looks in a row agree (no
       animation). */
    std::string pixels(HWND window, RECT r) const
    {
        SetCursorPos(1, 1);
        send_mouse(MOUSEEVENTF_MOVE);
        std::string last, now;
        DWORD start = GetTickCount();
        do {
            Sleep(200);
            last = now;
            now = screen_grab(window, r);
        } while ((now.empty() || now != last) && GetTickCount() - start < 5000);
        return now;
    }
    /* The screen's pixels over the whole list window. */
    std::string list_pixels() const
    {
        RECT r;
        GetClientRect(field, &r);
        return pixels(field, r);
    }
    e2e_result_t close()
    {
        PostMessageW(main, WM_CLOSE, 0, 0);
        e2e_result_t r = e2e_finish(proc, dir);
        proc = NULL;
        return r;
    }
};

/* A working folder with the sample packs, the licence accepted unless not asked. */
inline std::wstring sample_work(const std::wstring &name, bool accepted = true)
{
    std::wstring dir = e2e_workdir(name);
    CreateDirectoryW((dir + L"\\drivers").c_str(), NULL);
    for (const wchar_t *pack : {L"DP_Samples_Wine_1.7z", L"DP_Samples_Old_1.7z", L"DP_Samples_Other_1.7z"})
        CopyFileW((std::wstring(TESTS_SAMPLES) + L"\\" + pack).c_str(), (dir + L"\\drivers\\" + pack).c_str(), FALSE);
    if (accepted) file_write(dir + L"\\settings.cfg", "-license\r\n");
    return dir;
}

/* The last list print of a log. */
inline std::string last_listprint(const std::string &log)
{
    size_t a = log.rfind("{manager_print");
    size_t b = a == std::string::npos ? a : log.find("}manager_print", a);
    return b == std::string::npos ? "" : log.substr(a, b - a);
}

/* Drops paths on the main window of process pid as the shell would: the DROPFILES
   block in the program's memory, WM_DROPFILES posted with it. */
inline bool drop_on(HWND main, unsigned long pid, const std::wstring &path)
{
    std::string block(sizeof(DROPFILES), '\0');
    DROPFILES df;
    memset(&df, 0, sizeof df);
    df.pFiles = sizeof df;
    df.fWide = TRUE;
    memcpy(&block[0], &df, sizeof df);
    block.append((const char *)path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    block.append(2, '\0');
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return false;
    void *remote = VirtualAllocEx(process, NULL, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    bool ok = remote && WriteProcessMemory(process, remote, block.data(), block.size(), NULL) &&
              PostMessageW(main, WM_DROPFILES, (WPARAM)remote, 0);
    CloseHandle(process);
    return ok;
}

#endif
