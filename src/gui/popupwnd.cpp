/* popupwnd.cpp: the hint popup and the licence dialog. */
#include "gui/popupwnd.h"

#include <stdlib.h>
#include <string.h>

#include "core/log.h"
#include "core/resource.h"
#include "draw/box.h"
#include "draw/canvas.h"
#include "draw/image.h"
#include "draw/popup.h"
#include "draw/popupitem.h"
#include "draw/popuptext.h"
#include "draw/uistate.h"
#include "draw/vault.h"
#include "gui/listview.h"

/* The text of a text hint: the language text of popup_id, empty when unset. */
static const wchar_t *hint_text(void)
{
    return lang_text(popup_id);
}

static void popup_paint(HWND hwnd)
{
    RECT client;
    GetClientRect(hwnd, &client);
    HDC dc = canvas_begin(&canvas_popup, hwnd, client.right, client.bottom);
    if (!dc) {
        canvas_end(&canvas_popup);
        return;
    }
    box_draw(dc, 0, 0, client.right, client.bottom, BOX_POPUP);
    HGDIOBJ old = hGuiFont ? SelectObject(dc, hGuiFont) : NULL;
    switch (popup_kind) {
    case HINTKIND_TEXT: {
        RECT r = client;
        r.left += theme_num(POPUP_OFSX);
        r.right -= theme_num(POPUP_OFSX);
        r.top += theme_num(POPUP_OFSY);
        r.bottom -= theme_num(POPUP_OFSY);
        SetTextColor(dc, (COLORREF)theme_num(POPUP_TEXT_COLOR));
        DrawTextW(dc, hint_text(), -1, &r, DT_WORDBREAK | DT_NOPREFIX);
        break;
    }
    case HINTKIND_SYSINFO: popup_systeminfo(dc); break;
    case HINTKIND_COMPARE: popup_compare(manager_cur, dc, &client, popup_id); break;
    case HINTKIND_ALTERNATIVES: popup_alttable(manager_cur, dc, &client, popup_id); break;
    case HINTKIND_ABOUT: popup_abouttext(dc); break;
    case HINTKIND_DOWNLOAD: popup_downloadstatus(dc); break;
    default: break;
    }
    if (old) SelectObject(dc, old);
    canvas_end(&canvas_popup);
}

/* A text hint is as large as its text, wrapped at POPUP_WX. */
static void popup_fittext(HWND hwnd, WINDOWPOS *pos)
{
    HDC dc = GetDC(hwnd);
    if (!dc) return;
    RECT r = {0, 0, theme_num(POPUP_WX), popup_height};
    HGDIOBJ old = hGuiFont ? SelectObject(dc, hGuiFont) : NULL;
    DrawTextW(dc, hint_text(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    if (old) SelectObject(dc, old);
    AdjustWindowRectEx(&r, WS_POPUP | WS_VISIBLE | WS_BORDER | WS_SYSMENU, FALSE, 0);
    int ofsx = theme_num(POPUP_OFSX), ofsy = theme_num(POPUP_OFSY);
    popup_fitsize(r.right - r.left + 2 * ofsx, r.bottom - r.top + 2 * ofsy);
    /* The adjusted rectangle's right and bottom edges, not its width and height. */
    pos->cx = r.right + 2 * ofsx;
    pos->cy = r.bottom + 2 * ofsy;
    ReleaseDC(hwnd, dc);
}

LRESULT CALLBACK popupwnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_CREATE: canvas_init(&canvas_popup); return 0;
    case WM_DESTROY: canvas_free(&canvas_popup); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: popup_paint(hwnd); return 0;
    case WM_WINDOWPOSCHANGING:
        if (popup_kind == HINTKIND_TEXT && !(((WINDOWPOS *)lp)->flags & SWP_NOSIZE)) popup_fittext(hwnd, (WINDOWPOS *)lp);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

/* Moves a child of dialog by dy and makes it dh higher, in the dialog's client
   coordinates. */
static void child_shift(HWND dialog, int id, int dy, int dh)
{
    HWND child = GetDlgItem(dialog, id);
    if (!child) return;
    RECT r;
    GetWindowRect(child, &r);
    POINT a = {r.left, r.top}, b = {r.right, r.bottom};
    ScreenToClient(dialog, &a);
    ScreenToClient(dialog, &b);
    MoveWindow(child, a.x, a.y + dy, b.x - a.x, b.y - a.y + dh, TRUE);
}

/* A dialog higher than the work area is shortened to it, 10 pixels from each edge:
   the text box loses the height and the buttons move up with its end. */
static void license_fit(HWND hwnd)
{
    RECT work, r;
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) || !GetWindowRect(hwnd, &r)) return;
    int height = r.bottom - r.top;
    if (height <= work.bottom) return;
    int d = (work.bottom - 20) - height;
    MoveWindow(hwnd, r.left, 10, r.right - r.left, work.bottom - 20, TRUE);
    child_shift(hwnd, IDC_LICENSE_TEXT, 0, d);
    child_shift(hwnd, IDOK, d, 0);
    child_shift(hwnd, IDCANCEL, d, 0);
}

INT_PTR CALLBACK licensedlg_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    (void)lp;
    switch (msg) {
    case WM_INITDIALOG: {
        HWND edit = GetDlgItem(hwnd, IDC_LICENSE_TEXT);
        const void *bytes;
        int size;
        if (get_resource(RES_LICENSE, &bytes, &size)) {
            /* Exactly the resource's bytes: it has no terminating zero. */
            char *text = (char *)malloc((size_t)size + 1);
            if (text) {
                memcpy(text, bytes, size);
                text[size] = 0;
                SetWindowTextA(edit, text);
                free(text);
            }
        }
        SendMessageW(edit, EM_SETREADONLY, 1, 0);
        /* Read from the top, not selected as a whole. */
        PostMessageW(edit, EM_SETSEL, 0, 0);
        license_fit(hwnd);
        return TRUE;
    }
    case WM_WINDOWPOSCHANGED:
        license_fit(hwnd);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
            EndDialog(hwnd, LOWORD(wp));
            return TRUE;
        }
        break;
    }
    return FALSE;
}

int license_ask(void)
{
    INT_PTR r = DialogBoxParamW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(DLG_LICENSE), NULL, licensedlg_proc, 0);
    if (r == -1) log_error("ERROR in gui(): failed DialogBox(%d)\n", DLG_LICENSE);
    return r == IDOK;
}
