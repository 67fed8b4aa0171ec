/* popuptext.cpp: the popup painters' text cursor and the size feedback. */
#include "draw/popuptext.h"

#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

#include "draw/box.h"
#include "draw/vault.h"

int popup_width = 1, popup_height = 1;

void popuptext_init(popuptext_t *cur, HDC dc, int x, int y)
{
    cur->dc = dc;
    cur->x = x;
    cur->y = y;
    cur->line_height = theme_clamp(POPUP_WY, 0, THEME_COORD_MAX);
    cur->widest = 0;
    cur->colour = (COLORREF)theme_num(POPUP_TEXT_COLOR);
    cur->column = 0;
    cur->widths = NULL;
    cur->draw = 1;
}

int popuptext_valueofs(void)
{
    /* FONT_SIZE from a theme file is clamped so the offset stays a drawable number. */
    return (int)(theme_clamp(FONT_SIZE, 0, 1000) * 9.5);
}

/* Formats into text (POPUPTEXT_MAX characters and the terminator), cutting what does
   not fit; the formats are the program's own, language texts only their arguments. */
static int vformat(wchar_t *text, const wchar_t *format, va_list args)
{
    int n = _vsnwprintf(text, POPUPTEXT_MAX, format, args);
    text[POPUPTEXT_MAX] = 0;
    if (n < 0 || n > POPUPTEXT_MAX) n = (int)wcslen(text);
    return n;
}

int textout_measure(HDC dc, int x, int y, const wchar_t *text, COLORREF colour, int *widest, int draw)
{
    int n = (int)wcslen(text);
    SIZE size = {0, 0};
    GetTextExtentPoint32W(dc, text, n, &size);
    if (widest && size.cx > *widest) *widest = size.cx;
    if (draw) {
        SetTextColor(dc, colour);
        TextOutW(dc, x, y, text, n);
    }
    return size.cx;
}

/* Draws text at (x, cur->y) one line under the other at its line feeds (language texts
   may hold them: "\n"), raising widest by each; returns how many lines it took. */
static int lines_out(popuptext_t *cur, int x, wchar_t *text, COLORREF colour)
{
    int lines = 0;
    for (wchar_t *line = text;; lines++) {
        wchar_t *end = wcschr(line, L'\n');
        if (end) *end = 0;
        textout_measure(cur->dc, x, cur->y + lines * cur->line_height, line, colour, &cur->widest, 1);
        if (!end) return lines + 1;
        line = end + 1;
    }
}

void popuptext_line(popuptext_t *cur, COLORREF colour, const wchar_t *format, ...)
{
    wchar_t text[POPUPTEXT_MAX + 1];
    va_list args;
    va_start(args, format);
    vformat(text, format, args);
    va_end(args);
    cur->y += lines_out(cur, cur->x, text, colour) * cur->line_height;
}

void popuptext_label(popuptext_t *cur, const wchar_t *label, const wchar_t *format, ...)
{
    wchar_t text[POPUPTEXT_MAX + 1];
    va_list args;
    va_start(args, format);
    vformat(text, format, args);
    va_end(args);
    textout_measure(cur->dc, cur->x, cur->y, label ? label : L"", cur->colour, &cur->widest, 1);
    cur->y += lines_out(cur, cur->x + popuptext_valueofs(), text, cur->colour) * cur->line_height;
}

void popuptext_col(popuptext_t *cur, const wchar_t *format, ...)
{
    wchar_t text[POPUPTEXT_MAX + 1];
    va_list args;
    va_start(args, format);
    vformat(text, format, args);
    va_end(args);
    int width = textout_measure(cur->dc, cur->x, cur->y, text, cur->colour, NULL, cur->draw);
    /* Beyond the table's columns a cell still draws, at its own width. */
    if (cur->widths && cur->column >= 0 && cur->column < POPUP_COLUMNS) {
        if (width > cur->widths[cur->column]) cur->widths[cur->column] = width;
        width = cur->widths[cur->column];
    }
    cur->x += width;
    cur->column++;
}

void popup_fitsize(int width, int height)
{
    if (width == popup_width && height == popup_height) return;
    popup_width = width;
    popup_height = height;
    /* A fresh mouse move makes the handler place the popup with the new size. */
    POINT p;
    if (GetCursorPos(&p)) {
        SetCursorPos(p.x + 1, p.y);
        SetCursorPos(p.x, p.y);
    }
}
