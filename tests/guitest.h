/* guitest.h: the program's real windows in the test process. A scene of devices built
   in memory (listtest.h) is the shown scan set; the built-in theme and English are
   loaded by the main window as at start-up; the test's message loop is the program's
   own (gui_dispatch), and input goes through SendInput as a user's would. Each test
   runs in a process of its own and holds the desktop alone (CTest's lock). */
#ifndef TOLVANE_TESTS_GUITEST_H
#define TOLVANE_TESTS_GUITEST_H

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "core/sysutil.h"
#include "draw/canvas.h"
#include "draw/coords.h"
#include "draw/panel.h"
#include "draw/uistate.h"
#include "draw/vault.h"
#include "e2e.h"
#include "gui/fieldwnd.h"
#include "gui/gesture.h"
#include "gui/gui.h"
#include "gui/mainwnd.h"
#include "gui/menus.h"
#include "gui/wndops.h"
#include "listtest.h"
#include "matcher/rescan.h"

/* The spine's console mode, which the expert-mode toggle reads. */
int console_showmode = SW_HIDE;

inline tcand_t gcand(int status, int validity = VALIDITY_CONFIRMED)
{
    tcand_t t;
    t.status = status;
    t.validity = validity;
    return t;
}

inline tdev_t gdev(const std::wstring &desc, std::vector<tcand_t> cands)
{
    tdev_t t;
    t.desc = desc;
    t.cands = cands;
    return t;
}

/* n devices, each with a newer better driver and an older alternative. */
inline std::vector<tdev_t> gdevices(int n)
{
    std::vector<tdev_t> devs;
    for (int i = 0; i < n; i++)
        devs.push_back(gdev(L"Device " + std::to_wstring(i),
                            {gcand(CAND_NEWER | CAND_BETTER), gcand(CAND_OLDER | CAND_WORSE)}));
    return devs;
}

/* Runs the program's loop for ms milliseconds; true when WM_QUIT came. */
inline bool pump(unsigned ms)
{
    bool quit = false;
    DWORD end = GetTickCount() + ms;
    for (;;) {
        MSG m;
        while (PeekMessageW(&m, NULL, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) quit = true;
            else gui_dispatch(&m);
        }
        DWORD now = GetTickCount();
        if ((int)(end - now) <= 0) break;
        MsgWaitForMultipleObjectsEx(0, NULL, end - now, QS_ALLINPUT, MWMO_ALERTABLE | MWMO_INPUTAVAILABLE);
    }
    return quit;
}

/* Pumps until done() holds, at most ms; true when it did. done() is asked once a
   round (it may consume what it looks at). */
inline bool pump_until(const std::function<bool()> &done, unsigned ms = 5000)
{
    DWORD end = GetTickCount() + ms;
    for (;;) {
        if (done()) return true;
        if ((int)(end - GetTickCount()) <= 0) return false;
        pump(20);
    }
}

/* Real input. Points are client points of window. */
inline void input_mouse(DWORD flags, DWORD data = 0)
{
    INPUT in;
    memset(&in, 0, sizeof in);
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    in.mi.mouseData = data;
    SendInput(1, &in, sizeof in);
}

inline void mouse_to(HWND window, int x, int y)
{
    POINT p = {x, y};
    ClientToScreen(window, &p);
    SetCursorPos(p.x, p.y);
    /* A move of the input itself, so that the window sees WM_MOUSEMOVE at once. */
    input_mouse(MOUSEEVENTF_MOVE);
    pump(30);
}

inline void key(WORD vk, bool up)
{
    INPUT in;
    memset(&in, 0, sizeof in);
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &in, sizeof in);
}

/* Presses and releases vk, with Ctrl or Shift held around it when asked. */
inline void key_press(WORD vk, WORD held = 0)
{
    if (held) key(held, false);
    key(vk, false);
    pump(30);
    key(vk, true);
    if (held) key(held, true);
    pump(60);
}

/* A left click at (x, y) of window, Shift held when shift. */
inline void click(HWND window, int x, int y, bool shift = false)
{
    mouse_to(window, x, y);
    if (shift) key(VK_SHIFT, false);
    input_mouse(MOUSEEVENTF_LEFTDOWN);
    pump(30);
    input_mouse(MOUSEEVENTF_LEFTUP);
    if (shift) key(VK_SHIFT, true);
    pump(80);
}

/* The list window's client point of item i's body (its text), scrolled as now. */
inline POINT item_point(int i)
{
    const listitem_t *item = &manager_cur->items[i];
    int scroll = i >= SLOT_RESTORE ? getscrollpos() : 0;
    POINT p = {field_absx(theme_num(DRVITEM_OFSX)) + 200,
               listitem_y(item) - theme_num(DRVITEM_DIST_Y0) - scroll + theme_num(DRVITEM_WY) / 2};
    return p;
}

/* The main window's client point of the middle of row of panel p. */
inline POINT panel_point(int p, int row)
{
    POINT pt = {panel_x(p) + theme_num(PNLITEM_OFSX) + 20,
                panel_y(p) + theme_num(PNLITEM_OFSY) + (row - 1) * panel_wy(p) + panel_wy(p) / 2};
    return pt;
}

/* The index of the first visible driver item (kind first) from slot 12 on; -1. */
inline int first_driver(int after = SLOT_COUNT - 1)
{
    for (int i = after + 1; i < manager_cur->items_heap.count; i++) {
        const listitem_t *item = &manager_cur->items[i];
        if (item->shown && item->candidate && item->kind == LISTITEM_FIRST) return i;
    }
    return -1;
}

inline int checked_items()
{
    int n = 0;
    for (int i = SLOT_COUNT; i < manager_cur->items_heap.count; i++) n += manager_cur->items[i].checked;
    return n;
}

/* What the window's commands asked the shell for, instead of running it. */
struct shellcall_t {
    std::wstring program, params;
    int show;
};
inline std::vector<shellcall_t> &shell_calls()
{
    static std::vector<shellcall_t> calls;
    return calls;
}
inline DWORD shell_record(const wchar_t *program, const wchar_t *params, int show, int wait)
{
    (void)wait;
    shell_calls().push_back({program, params ? params : L"", show});
    return 0;
}

/* True when no item of the shown list moves. */
inline bool at_rest()
{
    for (int i = 0; i < manager_cur->items_heap.count; i++)
        if (manager_cur->items[i].pos != manager_cur->items[i].target) return false;
    return true;
}

/* The windows over a scene, for one test. */
struct guienv_t {
    listscene_t scene;
    std::wstring work;

    explicit guienv_t(const std::vector<tdev_t> &devs, int report = 0) : scene(devs)
    {
        test_settings(report);
        work = e2e_workdir(L"gui_" + std::to_wstring(GetCurrentProcessId()));
        wcscpy(data_dir, work.c_str());
        vaults_create();
        vault_loadfromres(&lang_vault, RES_LANG_ENGLISH);
        rescan_createlock();
        manager_create(&managers[0], &scene.matcher);
        manager_create(&managers[1], &scene.matcher);
        manager_cur = &managers[0];
        manager_parity = 0;
        install_state = INSTALL_IDLE;
        install_flags = 0;
        gui_shellrun = shell_record;
        shell_calls().clear();
        gui_connect();
        gui_registerclasses(GetModuleHandleW(NULL));
        gui_createmain(SW_SHOW);
        SetForegroundWindow(hMain);
        /* The slide-in of the first layout. */
        pump_until(at_rest, 2000);
    }
    ~guienv_t()
    {
        if (hMain) {
            install_state = INSTALL_IDLE;
            DestroyWindow(hMain);
        }
        pump(50);
        gui_unregisterclasses(GetModuleHandleW(NULL));
        gui_disconnect();
        manager_free(&managers[0]);
        manager_free(&managers[1]);
        manager_cur = &managers[0];
        rescan_deletelock();
        vaults_destroy();
        gui_shellrun = shell_run;
        settings_reset();
    }
    guienv_t(const guienv_t &) = delete;
    guienv_t &operator=(const guienv_t &) = delete;
};

#endif
