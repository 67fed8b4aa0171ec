/* gui.cpp: window classes, licence and first run, the message loop and the keyboard. */
#include "gui/gui.h"

#include <string.h>

#include "core/log.h"
#include "core/resid.h"
#include "core/settings.h"
#include "core/sysutil.h"
#include "draw/canvas.h"
#include "draw/panel.h"
#include "draw/uistate.h"
#include "draw/vault.h"
#include "gui/fieldwnd.h"
#include "gui/listview.h"
#include "gui/mainwnd.h"
#include "gui/popupwnd.h"
#include "gui/wndops.h"
#include "update/download.h"

static int class_register(HINSTANCE inst, const wchar_t *name, WNDPROC proc, int icon)
{
    WNDCLASSEXW wc;
    memset(&wc, 0, sizeof wc);
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = inst;
    wc.hIcon = icon ? LoadIconW(inst, MAKEINTRESOURCEW(ICON_PROGRAM)) : NULL;
    wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = name;
    if (RegisterClassExW(&wc)) return 1;
    log_error("ERROR in gui(): failed to register '%ws' class\n", name);
    return 0;
}

int gui_registerclasses(HINSTANCE inst)
{
    if (!class_register(inst, CLASS_MAIN, mainwnd_proc, 1)) return 0;
    if (!class_register(inst, CLASS_POPUP, popupwnd_proc, 0)) {
        class_unregister_checked(CLASS_MAIN, inst, L"gui", CLASS_MAIN);
        return 0;
    }
    if (!class_register(inst, CLASS_FIELD, fieldwnd_proc, 0)) {
        class_unregister_checked(CLASS_MAIN, inst, L"gui", CLASS_MAIN);
        class_unregister_checked(CLASS_POPUP, inst, L"gui", CLASS_POPUP);
        return 0;
    }
    return 1;
}

void gui_unregisterclasses(HINSTANCE inst)
{
    class_unregister_checked(CLASS_MAIN, inst, L"gui", CLASS_MAIN);
    class_unregister_checked(CLASS_POPUP, inst, L"gui", CLASS_POPUP);
    class_unregister_checked(CLASS_FIELD, inst, L"gui", CLASS_FIELD);
}

void gui_firstrun(void)
{
    const state_t *state = manager_cur && manager_cur->matcher ? manager_cur->matcher->state : NULL;
    /* The main window's combo box does not exist yet: only the store is listed. */
    int index = lang_list(hLangCombo, L"langs", state ? state->locale : GetUserDefaultLCID());
    log_console("lang %d\n", index);
    lang_load(index);
    optflags |= OPT_CHECKUPDATES;
    downloadthread_start();
    if (downloadmangar_event && volume_writable(L"update")) SetEvent(downloadmangar_event);
}

HWND gui_createmain(int show)
{
    HWND main = CreateWindowExW(WS_EX_LAYERED, CLASS_MAIN, MAINWND_TITLE, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                CW_USEDEFAULT, CW_USEDEFAULT, theme_num(MAINWND_WX), theme_num(MAINWND_WY), NULL,
                                NULL, GetModuleHandleW(NULL), NULL);
    if (!main) {
        log_error("ERROR in gui(): failed to create '%ws' window\n", CLASS_MAIN);
        return NULL;
    }
    hMain = main;
    /* An unattended "-autoinstall" run keeps its window hidden. */
    ShowWindow(main, (optflags & OPT_NOGUI) ? SW_HIDE : show);
    return main;
}

/* Hides the hint (the Ctrl or Space that made it appear at once was released). */
static void hint_hide(void)
{
    popup_place(-1, HINTKIND_NONE, 0, 0, hField);
}

static void focus_step(int delta)
{
    int zone = kbd_zone >= 0 && kbd_zone < KBD_ZONES ? kbd_zone : 0;
    if (delta < 0 && kbd_focus[zone] <= 0) return;
    kbd_focus[zone] += delta;
    repaintmain();
    redrawfield();
}

void gui_keyboard(const MSG *msg)
{
    int first = !(msg->lParam & (1 << 30));
    WPARAM key = msg->wParam;
    if (msg->message == WM_KEYDOWN) {
        switch (key) {
        case VK_CONTROL:
            if (!first) break;
            cursor_nudge();
            key_ctrl = 1;
            break;
        case VK_SPACE:
            if (first) {
                cursor_nudge();
                key_space = 1;
            }
            /* The press at (0, 0) goes through the panels' keyboard focus. */
            SendMessageW(hMain, WM_LBUTTONDOWN, 0, 0);
            SendMessageW(hMain, WM_LBUTTONUP, 0, 0);
            break;
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT:
            if (first) key_shift = key_space = 1;
            break;
        case VK_TAB: navigate_focus(key_shift ? -1 : 1); break;
        case VK_UP: focus_step(-1); break;
        case VK_DOWN: focus_step(1); break;
        }
    } else if (msg->message == WM_KEYUP) {
        switch (key) {
        case VK_CONTROL:
            hint_hide();
            key_ctrl = 0;
            break;
        case VK_SPACE:
            hint_hide();
            key_space = 0;
            break;
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT:
            key_shift = key_space = 0;
            break;
        }
    }
}

void gui_dispatch(const MSG *msg)
{
    gui_keyboard(msg);
    /* Alt alone never opens the window's system menu. */
    if (msg->message == WM_SYSKEYDOWN && msg->wParam == VK_MENU) return;
    TranslateMessage(msg);
    DispatchMessageW(msg);
}

void gui_runloop(void)
{
    for (;;) {
        /* Alertable: the folder watches' completion routines run in this wait. */
        DWORD r = MsgWaitForMultipleObjectsEx(0, NULL, INFINITE, 0xFF, MWMO_ALERTABLE);
        if (r == WAIT_IO_COMPLETION) continue;
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return;
            gui_dispatch(&msg);
        }
    }
}

void navigate_focus(int step)
{
    for (int tries = 0; tries < KBD_ZONES; tries++) {
        kbd_zone += step;
        if (kbd_zone <= 0) kbd_zone = 10;
        if (kbd_zone >= 11) kbd_zone = 1;
        if (!expertmode && kbd_zone >= 6 && kbd_zone <= 9) continue;
        if (kbd_zone == 10 && panel_wy(11) == 0) continue;
        break;
    }
    SetFocus(kbd_zone == 3 ? hLangCombo : kbd_zone == 4 ? hThemeCombo : hMain);
    redrawfield();
    repaintmain();
}

void gui(int show)
{
    HINSTANCE inst = GetModuleHandleW(NULL);
    gui_connect();
    if (!gui_registerclasses(inst)) {
        gui_disconnect();
        return;
    }
    /* A hidden unattended run shows nothing, the agreement neither. */
    if (!license && !(optflags & OPT_NOGUI)) {
        if (!license_ask()) {
            log_console("License declined\n");
            gui_unregisterclasses(inst);
            gui_disconnect();
            return;
        }
        license = 1;
        gui_firstrun();
    }
    if (gui_createmain(show)) gui_runloop();
    gui_unregisterclasses(inst);
    gui_disconnect();
}
