/* canvas.cpp: double-buffered painting, check boxes and the placement of the hint popup. */
#include "draw/canvas.h"

#include <string.h>

#include "core/log.h"
#include "core/settings.h"
#include "draw/image.h"
#include "draw/popuptext.h"
#include "draw/uistate.h"
#include "draw/vault.h"

canvas_t canvas_main, canvas_field, canvas_popup;
int popup_kind = HINTKIND_NONE;
int popup_id = -1;

int canvas_init(canvas_t *canvas)
{
    memset(canvas, 0, sizeof *canvas);
    canvas->memdc = CreateCompatibleDC(NULL);
    if (!canvas->memdc) {
        log_error("ERROR in canvas_init(): failed CreateCompatibleDC\n");
        return 0;
    }
    if (!SetBkMode(canvas->memdc, TRANSPARENT)) log_error("ERROR in canvas_init(): failed SetBkMode\n");
    canvas->oldfont = GetCurrentObject(canvas->memdc, OBJ_FONT);
    canvas->oldpen = GetCurrentObject(canvas->memdc, OBJ_PEN);
    canvas->oldbrush = GetCurrentObject(canvas->memdc, OBJ_BRUSH);
    return 1;
}

void canvas_free(canvas_t *canvas)
{
    if (canvas->memdc) {
        if (canvas->bitmap && canvas->oldbitmap) SelectObject(canvas->memdc, canvas->oldbitmap);
        if (!DeleteDC(canvas->memdc)) log_error("ERROR in canvas_free(): failed DeleteDC\n");
    }
    if (canvas->bitmap && !DeleteObject(canvas->bitmap))
        log_error("ERROR in canvas_free(): failed DeleteObject\n");
    memset(canvas, 0, sizeof *canvas);
}

HDC canvas_begin(canvas_t *canvas, HWND window, int width, int height)
{
    canvas->window = window;
    canvas->paintdc = BeginPaint(window, &canvas->ps);
    if (!canvas->paintdc) log_error("ERROR in canvas_begin(): failed BeginPaint\n");
    if (!canvas->memdc) return NULL;
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    if (width != canvas->width || height != canvas->height || !canvas->bitmap) {
        if (canvas->bitmap) {
            if (!SelectObject(canvas->memdc, canvas->oldbitmap))
                log_error("ERROR in canvas_begin(): failed SelectObject(oldbitmap)\n");
            if (!DeleteObject(canvas->bitmap)) log_error("ERROR in canvas_begin(): failed DeleteObject\n");
            canvas->bitmap = NULL;
            canvas->width = canvas->height = 0;
        }
        /* Compatible with the window's DC: the memory DC alone would give one bit a pixel. */
        HDC screen = canvas->paintdc ? canvas->paintdc : GetDC(NULL);
        canvas->bitmap = CreateCompatibleBitmap(screen, width, height);
        if (screen != canvas->paintdc) ReleaseDC(NULL, screen);
        if (!canvas->bitmap) {
            log_error("ERROR in canvas_begin(): failed CreateCompatibleBitmap\n");
        } else {
            canvas->oldbitmap = SelectObject(canvas->memdc, canvas->bitmap);
            if (!canvas->oldbitmap) log_error("ERROR in canvas_begin(): failed SelectObject(bitmap)\n");
            canvas->width = width;
            canvas->height = height;
        }
    }
    canvas->clip = CreateRectRgnIndirect(&canvas->ps.rcPaint);
    SetStretchBltMode(canvas->memdc, HALFTONE);
    /* Without a region the paint goes on unclipped. */
    if (canvas->clip && SelectClipRgn(canvas->memdc, canvas->clip) == ERROR)
        log_error("ERROR in canvas_begin(): failed SelectClipRgn\n");
    return canvas->memdc;
}

void canvas_end(canvas_t *canvas)
{
    const RECT *r = &canvas->ps.rcPaint;
    int ok = 1;
    if (canvas->paintdc && canvas->memdc)
        ok = BitBlt(canvas->paintdc, r->left, r->top, r->right - r->left, r->bottom - r->top,
                    canvas->memdc, r->left, r->top, SRCCOPY);
    if (canvas->memdc) {
        SelectClipRgn(canvas->memdc, NULL);
        /* A theme reload deletes the font the painters selected: keep none of theirs. */
        if (canvas->oldfont) SelectObject(canvas->memdc, canvas->oldfont);
        if (canvas->oldpen) SelectObject(canvas->memdc, canvas->oldpen);
        if (canvas->oldbrush) SelectObject(canvas->memdc, canvas->oldbrush);
    }
    if (!ok) log_error("ERROR in canvas_end(): failed BitBlt\n");
    if (canvas->clip && !DeleteObject(canvas->clip)) log_error("ERROR in canvas_end(): failed DeleteObject\n");
    canvas->clip = NULL;
    if (canvas->window) EndPaint(canvas->window, &canvas->ps);
    canvas->paintdc = NULL;
}

void checkbox_paint(HDC dc, int x, int y, int width, int height, int checked, int hover)
{
    const image_t *icon = &theme_icons[checked ? (hover ? ICON_CHECKED_H : ICON_CHECKED)
                                               : (hover ? ICON_UNCHECKED_H : ICON_UNCHECKED)];
    if (!icon->bitmap || !icon->dc) {
        RECT rect = {x, y, x + width, y + height};
        DrawFrameControl(dc, &rect, DFC_BUTTON, DFCS_BUTTONCHECK | (checked ? DFCS_CHECKED : 0));
        return;
    }
    if (x + width <= 0 || y + height <= 0) return;
    if (icon->has_alpha) {
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(dc, x, y, width, height, icon->dc, 0, 0, icon->width, icon->height, blend);
    } else if (width == icon->width && height == icon->height) {
        BitBlt(dc, x, y, width, height, icon->dc, 0, 0, SRCCOPY);
    } else {
        StretchBlt(dc, x, y, width, height, icon->dc, 0, 0, icon->width, icon->height, SRCCOPY);
    }
}

void popup_place(int id, int kind, int x, int y, HWND window)
{
    if ((kind == HINTKIND_COMPARE || kind == HINTKIND_ALTERNATIVES) && id < 0) kind = HINTKIND_NONE;
    if (kind == HINTKIND_TEXT)
        kind = id == STR_EMPTY || id == STR_EMPTY_H || !lang_text(id)[0] ? HINTKIND_NONE : HINTKIND_TEXT;

    POINT p = {x, y};
    if (window) ClientToScreen(window, &p);
    int changed = id != popup_id || kind != popup_kind;
    popup_id = id;
    popup_kind = kind;

    if (kind == HINTKIND_NONE) {
        if (hPopupWnd) ShowWindow(hPopupWnd, SW_HIDE);
        return;
    }
    MONITORINFO info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    HMONITOR monitor = MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST);
    if (!monitor || !GetMonitorInfoW(monitor, &info))
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &info.rcWork, 0);
    const RECT *work = &info.rcWork;
    x = p.x;
    y = p.y;
    if (x + popup_width > work->right - 15) x = work->right - 15 - popup_width;
    int left = x <= 4 ? 15 : x + 10;
    if (y + popup_height >= work->bottom - 19) y = y - popup_height - 30;
    int top = y <= 4 ? 25 : y + 20;

    if (hPopupWnd) {
        SetWindowPos(hPopupWnd, NULL, left, top, popup_width, popup_height,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_DRAWFRAME);
        if (changed) InvalidateRect(hPopupWnd, NULL, FALSE);
    }
    if (window) {
        TRACKMOUSEEVENT track;
        memset(&track, 0, sizeof track);
        track.cbSize = sizeof track;
        track.dwFlags = TME_HOVER | TME_LEAVE;
        track.hwndTrack = window;
        track.dwHoverTime = key_ctrl || key_space ? 1 : (DWORD)hintdelay;
        TrackMouseEvent(&track);
    }
}
