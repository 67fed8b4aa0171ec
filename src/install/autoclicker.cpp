/* autoclicker.cpp: the prompt autoclicker's window walk, its rules and its F7 log.

   Threads: autoclicker_loop runs on a thread of its own for the length of one
   installation call (driver_install starts and joins it); autoclicker_logwindows runs
   on the GUI thread and may overlap a loop. Neither holds a lock: the walk reads only
   the system's windows, and every message it sends to them is bounded by
   AUTOCLICKER_SEND_MS, so a hung program can delay a walk but never stop it. */
#include "install/autoclicker.h"

#include <stdlib.h>
#include <tlhelp32.h>
#include <wchar.h>
#include <winternl.h>

#include "core/log.h"

const autoclicker_geometry_t autoclicker_rules[AUTOCLICKER_RULES] = {
    {396, -1, 390, 283, 107, 249, 132, 23},
    {500, 270, 500, 270, 47, 139, 448, 87},
    {500, 230, 500, 230, 47, 120, 448, 66},
    {500, 244, 500, 244, 47, 126, 448, 74},
    {-1, 212, -1, 212, -1, 118, 94, 23},
};

std::atomic<int> autoclicker_enabled;

unsigned __stdcall autoclicker_loop(void *unused)
{
    (void)unused;
    while (autoclicker_enabled) {
        EnumChildWindows(GetDesktopWindow(), autoclicker_enumproc, 0);
        Sleep(AUTOCLICKER_PERIOD_MS);
    }
    return 0;
}

int autoclicker_measure(autoclicker_geometry_t *g, HWND child)
{
    memset(g, 0, sizeof *g);
    HWND parent = GetParent(child);
    WINDOWINFO pi, ci;
    pi.cbSize = ci.cbSize = sizeof(WINDOWINFO);
    if (!parent || !GetWindowInfo(parent, &pi) || !GetWindowInfo(child, &ci)) return 0;
    g->parent_w = pi.rcWindow.right - pi.rcWindow.left;
    g->parent_h = pi.rcWindow.bottom - pi.rcWindow.top;
    g->parent_cw = pi.rcClient.right - pi.rcClient.left;
    g->parent_ch = pi.rcClient.bottom - pi.rcClient.top;
    g->child_x = ci.rcClient.left - pi.rcClient.left;
    g->child_y = ci.rcClient.top - pi.rcClient.top;
    g->child_w = ci.rcClient.right - ci.rcClient.left;
    g->child_h = ci.rcClient.bottom - ci.rcClient.top;
    return 1;
}

int autoclicker_rule_matches(const autoclicker_geometry_t *measured, const autoclicker_geometry_t *rule)
{
    const int *m = &measured->parent_w, *r = &rule->parent_w;
    for (int i = 0; i < 8; i++)
        if (r[i] != -1 && r[i] != m[i]) return 0;
    return 1;
}

/* The folder part of path (up to its last backslash) equals folder, ignoring case. */
static int autoclicker_infolder(const wchar_t *path, const wchar_t *folder)
{
    const wchar_t *slash = wcsrchr(path, L'\\');
    size_t n = wcslen(folder);
    return slash && (size_t)(slash - path) == n && !_wcsnicmp(path, folder, n);
}

/* The parent process of pid, or 0 when it is not found. */
static DWORD autoclicker_parentof(DWORD pid)
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W pe;
    pe.dwSize = sizeof pe;
    DWORD parent = 0;
    for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe))
        if (pe.th32ProcessID == pid) {
            parent = pe.th32ParentProcessID;
            break;
        }
    CloseHandle(snap);
    return parent;
}

/* Does the process run newdev.dll, the system's device-installation interface? Its
   command line names it (readable from Windows 8.1 on, also across bitness), or
   failing that its module list holds it (readable for a process of this bitness). */
static int autoclicker_runsnewdev(HANDLE process, DWORD pid)
{
    typedef LONG(NTAPI * queryfn_t)(HANDLE, int, void *, ULONG, ULONG *);
    queryfn_t query = (queryfn_t)(void *)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess");
    const int PROCESS_COMMANDLINE_INFORMATION = 60;
    ULONG size = 0;
    if (query) {
        const ULONG cap = 65536;
        UNICODE_STRING *buf = (UNICODE_STRING *)malloc(cap);
        int found = -1;
        if (buf && query(process, PROCESS_COMMANDLINE_INFORMATION, buf, cap, &size) >= 0 &&
            (unsigned char *)buf->Buffer >= (unsigned char *)(buf + 1) &&
            (unsigned char *)buf->Buffer + buf->Length <= (unsigned char *)buf + cap) {
            /* The text lies inside the buffer, unterminated: search a copy. */
            size_t chars = buf->Length / sizeof(wchar_t);
            wchar_t *line = (wchar_t *)calloc(chars + 1, sizeof(wchar_t));
            if (line) {
                memcpy(line, buf->Buffer, chars * sizeof(wchar_t));
                _wcslwr(line);
                found = wcsstr(line, L"newdev") != NULL;
                free(line);
            }
        }
        free(buf);
        if (found >= 0) return found;
    }
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid);
    if (snap == INVALID_HANDLE_VALUE) return 0;
    MODULEENTRY32W me;
    me.dwSize = sizeof me;
    int found = 0;
    for (BOOL ok = Module32FirstW(snap, &me); ok && !found; ok = Module32NextW(snap, &me))
        if (!_wcsicmp(me.szModule, L"newdev.dll")) found = 1;
    CloseHandle(snap);
    return found;
}

int autoclicker_process_allowed(DWORD pid)
{
    if (pid == GetCurrentProcessId()) return 1;
    HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!p) p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!p) return 0;
    wchar_t image[MAX_PATH * 4];
    DWORD n = MAX_PATH * 4;
    int allowed = 0;
    if (QueryFullProcessImageNameW(p, 0, image, &n)) {
        /* The helper: a program of that name that this process started. Known by its
           name, not its path: the system names the image by its long path, TEMP may
           hold short names, and opening the file would race its removal. */
        const wchar_t *name = wcsrchr(image, L'\\');
        name = name ? name + 1 : image;
        if (!_wcsicmp(name, L"install64.exe") && autoclicker_parentof(pid) == GetCurrentProcessId()) {
            allowed = 1;
        } else {
            /* The programs of the system folder, as the 32-bit and the 64-bit side of the
               system name it. */
            wchar_t sys[MAX_PATH], wow[MAX_PATH];
            UINT sn = GetSystemDirectoryW(sys, MAX_PATH);
            UINT wn = GetSystemWow64DirectoryW(wow, MAX_PATH);
            int insys = (sn > 0 && sn < MAX_PATH && autoclicker_infolder(image, sys)) ||
                        (wn > 0 && wn < MAX_PATH && autoclicker_infolder(image, wow));
            if (insys && (!_wcsicmp(name, L"drvinst.exe") || !_wcsicmp(name, L"newdev.exe")))
                allowed = 1;
            else if (insys && !_wcsicmp(name, L"rundll32.exe"))
                allowed = autoclicker_runsnewdev(p, pid);
        }
    }
    CloseHandle(p);
    return allowed;
}

/* Both windows belong to processes whose prompts may be clicked. */
static int autoclicker_mayclick(HWND window, HWND parent)
{
    DWORD wp = 0, pp = 0;
    GetWindowThreadProcessId(window, &wp);
    GetWindowThreadProcessId(parent, &pp);
    if (!wp || !pp || !autoclicker_process_allowed(wp)) return 0;
    return pp == wp || autoclicker_process_allowed(pp);
}

/* Sends msg and waits at most AUTOCLICKER_SEND_MS, not at all for a hung window. */
static void autoclicker_send(HWND window, UINT msg, WPARAM wp, LPARAM lp)
{
    DWORD_PTR answer;
    SendMessageTimeoutW(window, msg, wp, lp, SMTO_ABORTIFHUNG, AUTOCLICKER_SEND_MS, &answer);
}

/* Clicks window for rule when the match holds for AUTOCLICKER_SETTLE_MS. */
static void autoclicker_click(HWND window, const autoclicker_geometry_t *rule)
{
    HWND parent = GetParent(window);
    if (!parent || !autoclicker_mayclick(window, parent)) return;
    /* Bringing a window to the top waits for its program: one that does not answer at
       once cannot take a click either. */
    DWORD_PTR answer;
    if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, AUTOCLICKER_SEND_MS, &answer)) return;
    autoclicker_geometry_t g;
    WINDOWINFO pi;
    pi.cbSize = sizeof pi;
    SwitchToThisWindow(window, FALSE);
    if (!autoclicker_measure(&g, window) || !GetWindowInfo(parent, &pi)) return;
    SetCursorPos(pi.rcClient.left + g.child_x + g.child_w / 2, pi.rcClient.top + g.child_y + g.child_h / 2);
    Sleep(AUTOCLICKER_SETTLE_MS);
    /* A prompt that went away or changed in the meantime is not the one that matched. */
    if (!IsWindow(window) || GetParent(window) != parent) return;
    if (!autoclicker_measure(&g, window) || !autoclicker_rule_matches(&g, rule)) return;
    if (!GetWindowInfo(parent, &pi)) return;
    SetCursorPos(pi.rcClient.left + g.child_x + g.child_w / 2, pi.rcClient.top + g.child_y + g.child_h / 2);
    LPARAM point = MAKELPARAM(g.child_x + g.child_w / 2, g.child_y + g.child_h / 2);
    autoclicker_send(parent, WM_LBUTTONDOWN, 0, point);
    autoclicker_send(parent, WM_LBUTTONUP, 0, point);
    SetActiveWindow(window);
    autoclicker_send(window, BM_CLICK, 0, 0);
    log_console("Autoclicker fired\n");
}

BOOL CALLBACK autoclicker_enumproc(HWND window, LPARAM flags)
{
    if (flags & AUTOCLICKER_LOGONLY) {
        wchar_t text[4096], cls[4096], real[4096];
        text[0] = cls[0] = real[0] = 0;
        GetWindowTextW(window, text, 4096);
        GetClassNameW(window, cls, 4096);
        RealGetWindowClassW(window, real, 4096);
        log_tofile("Window %06X,%06X '%ws'\n", (unsigned)(UINT_PTR)window, (unsigned)(UINT_PTR)GetParent(window),
                   text);
        log_tofile("Class: '%ws'\n", cls);
        log_tofile("RealClass: '%ws'\n", real);
        log_tofile("\n");
    }
    if (!(flags & AUTOCLICKER_CHILD)) {
        EnumChildWindows(window, autoclicker_enumproc, flags | AUTOCLICKER_CHILD);
        return TRUE;
    }
    autoclicker_geometry_t g;
    if (!autoclicker_measure(&g, window)) return TRUE;
    if (flags & AUTOCLICKER_LOGONLY) {
        log_tofile("* MainWindow (%d,%d) (%d,%d)\n", g.parent_w, g.parent_h, g.parent_cw, g.parent_ch);
        log_tofile("* Child (%d,%d,%d,%d)\n", g.child_x, g.child_y, g.child_w, g.child_h);
        log_tofile("\n");
        return TRUE;
    }
    for (int i = 0; i < AUTOCLICKER_RULES; i++)
        if (autoclicker_rule_matches(&g, &autoclicker_rules[i])) autoclicker_click(window, &autoclicker_rules[i]);
    return TRUE;
}

void autoclicker_logwindows(int flags)
{
    EnumChildWindows(GetDesktopWindow(), autoclicker_enumproc, flags);
}
