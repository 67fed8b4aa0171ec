/* panel.cpp: the panel table, its hit tests and its painter. */
#include "draw/panel.h"

#include <string.h>

#include "core/log.h"
#include "core/settings.h"
#include "draw/box.h"
#include "draw/canvas.h"
#include "draw/coords.h"
#include "draw/format.h"
#include "draw/shown.h"
#include "draw/uistate.h"
#include "draw/vault.h"
#include "state/sysinfo.h"

#define KEYS_PER_BLOCK 18       /* theme keys of one panel block */
#define SEL_COLOR 0x00FF00      /* the keyboard focus rectangle */

/* The rows of each panel: header {type, zone, 0, row count}, then the rows. */
static panelitem_t rows_sysinfo[] = {
    {PANELROW_HEADER, 0, 3, 0},
    {PANELROW_TEXT, STR_SHOW_SYSINFO, 0, 0}, {PANELROW_TEXT, STR_EMPTY, 0, 0}, {PANELROW_TEXT, STR_EMPTY, 0, 0},
};
static panelitem_t rows_install[] = {
    {PANELROW_HEADER, 0, 3, 0},
    {PANELROW_HIDDEN, STR_INSTALL, PANELCMD_INSTALL, 0},
    {PANELROW_HIDDEN, STR_SELECT_ALL, PANELCMD_SELECTALL, 0},
    {PANELROW_HIDDEN, STR_SELECT_NONE, PANELCMD_SELECTNONE, 0},
};
static panelitem_t rows_langtheme[] = {
    {PANELROW_HEADER, 5, 5, 0},
    {PANELROW_TEXT, STR_LANG, 0, 0}, {PANELROW_TEXT, STR_EMPTY, 0, 0},
    {PANELROW_TEXT, STR_THEME, 0, 0}, {PANELROW_TEXT, STR_EMPTY, 0, 0},
    {PANELROW_CHECK, STR_EXPERT, PANELCMD_EXPERT, 0},
};
/* The compact layout: each label has its combo box beside it. */
static panelitem_t rows_langtheme_compact[] = {
    {PANELROW_HEADER, 0, 3, 0},
    {PANELROW_TEXT, STR_LANG, 0, 0}, {PANELROW_TEXT, STR_THEME, 0, 0},
    {PANELROW_CHECK, STR_EXPERT, PANELCMD_EXPERT, 0},
};
static panelitem_t rows_actions[] = {
    {PANELROW_EXPERT, 6, 4, 0},
    {PANELROW_BUTTON, STR_OPENLOGS, PANELCMD_OPENLOGS, 0}, {PANELROW_BUTTON, STR_SNAPSHOT, PANELCMD_SNAPSHOT, 0},
    {PANELROW_BUTTON, STR_EXTRACT, PANELCMD_EXTRACT, 0}, {PANELROW_BUTTON, STR_DRVDIR, PANELCMD_DRVDIR, 0},
};
static panelitem_t rows_found[] = {
    {PANELROW_EXPERT, 7, 7, 0},
    {PANELROW_TEXT, STR_SHOW_FOUND, 0, 0},
    {PANELROW_CHECK, STR_SHOW_MISSING, 1, 0}, {PANELROW_CHECK, STR_SHOW_NEWER, 2, 0},
    {PANELROW_CHECK, STR_SHOW_CURRENT, 3, 0}, {PANELROW_CHECK, STR_SHOW_OLD, 4, 0},
    {PANELROW_CHECK, STR_SHOW_BETTER, 5, 0}, {PANELROW_CHECK, STR_SHOW_WORSE_RANK, 6, 0},
};
static panelitem_t rows_notfound[] = {
    {PANELROW_EXPERT, 8, 4, 0},
    {PANELROW_TEXT, STR_SHOW_NOTFOUND, 0, 0},
    {PANELROW_CHECK, STR_SHOW_NF_MISSING, 7, 0}, {PANELROW_CHECK, STR_SHOW_NF_UNKNOWN, 8, 0},
    {PANELROW_CHECK, STR_SHOW_NF_STANDARD, 9, 0},
};
static panelitem_t rows_special[] = {
    {PANELROW_EXPERT, 9, 3, 0},
    {PANELROW_CHECK, STR_SHOW_ONE, 10, 0}, {PANELROW_CHECK, STR_SHOW_DUP, 11, 0},
    {PANELROW_CHECK, STR_SHOW_INVALID, 12, 0},
};
static panelitem_t rows_revision[] = {{PANELROW_HEADER, 0, 1, 0}, {PANELROW_TEXT, STR_EMPTY, 0, 0}};
static panelitem_t rows_btn_install[] = {{PANELROW_HEADER, 2, 1, 0}, {PANELROW_BUTTON, STR_INSTALL, PANELCMD_INSTALL, 0}};
static panelitem_t rows_btn_all[] = {{PANELROW_HEADER, 2, 1, 0}, {PANELROW_BUTTON, STR_SELECT_ALL, PANELCMD_SELECTALL, 0}};
static panelitem_t rows_btn_none[] = {{PANELROW_HEADER, 2, 1, 0}, {PANELROW_BUTTON, STR_SELECT_NONE, PANELCMD_SELECTNONE, 0}};
static panelitem_t rows_options[] = {
    {PANELROW_HEADER, 10, 3, 0},
    {PANELROW_TEXT, STR_OPTIONS, 0, 0},
    {PANELROW_CHECK, STR_RESTOREPOINT, PANELCMD_RESTOREPOINT, 0}, {PANELROW_CHECK, STR_REBOOT, PANELCMD_REBOOT, 0},
};
static panelitem_t rows_logo[] = {{PANELROW_HEADER, 0, 1, 0}, {PANELROW_TEXT, STR_EMPTY, 0, 0}};

panel_t panels[PANEL_COUNT] = {
    {rows_sysinfo, 0}, {rows_install, 1}, {rows_langtheme, 2}, {rows_actions, 3},
    {rows_found, 4}, {rows_notfound, 5}, {rows_special, 6}, {rows_revision, 7},
    {rows_btn_install, 8}, {rows_btn_all, 9}, {rows_btn_none, 10}, {rows_options, 11},
    {rows_logo, 12},
};

/* Panels 0, 7, 8, 9 and 10 by their role. */
#define PANEL_SYSINFO  0
#define PANEL_REVISION 7
#define PANEL_BTN_FIRST 8       /* the three button panels 8 to 10 */
#define PANEL_BTN_LAST 10

/* The theme key of field f (0 OFSX, 1 OFSY, 2 WX, 3 WY, 4 the frame box's first key,
   6 its outline width) of panel i's block. */
static int panel_key(int i, int f)
{
    return PANEL1_OFSX + KEYS_PER_BLOCK * panels[i].block + f;
}

static int valid(int i)
{
    return i >= 0 && i < PANEL_COUNT;
}

int panel_x(int i)
{
    return valid(i) ? main_absx(theme_coord(panel_key(i, 0))) : 0;
}

int panel_y(int i)
{
    return valid(i) ? main_absy(theme_coord(panel_key(i, 1))) : 0;
}

int panel_wx(int i)
{
    if (!valid(i)) return 0;
    int wx = theme_coord(panel_key(i, 2));
    return wx >= 0 ? wx : wx + main_width - theme_coord(panel_key(i, 0));
}

int panel_wy(int i)
{
    if (!valid(i)) return 0;
    int wy = theme_coord(panel_key(i, 3));
    return wy >= 0 ? wy : wy + main_height - theme_coord(panel_key(i, 1));
}

/* The row height of panel i: a negative theme value gives no rows. */
static int row_height(int i)
{
    return theme_clamp(panel_key(i, 3), 0, THEME_COORD_MAX);
}

static int row_count(int i)
{
    return panels[i].items[0].action;
}

static int row_clickable(const panelitem_t *row)
{
    return row->type == PANELROW_CHECK || row->type == PANELROW_BUTTON;
}

/* The keyboard answer of panel i, whose zone has the focus. */
static int keyboard_row(int i)
{
    int zone = panels[i].items[0].text;
    if (zone < 0 || zone >= KBD_ZONES) return PANELHIT_OUTSIDE;
    int *focus = &kbd_focus[zone];
    if (zone == 2) {
        if (*focus > 2) *focus = 2;
        return panels[i].block == PANEL_BTN_FIRST + *focus ? 1 : 0;
    }
    int count = row_count(i);
    if (*focus > count) *focus = count;
    if (*focus < 0) *focus = 0;
    while (*focus <= count && !row_clickable(&panels[i].items[*focus])) (*focus)++;
    if (*focus > count) {
        *focus = count;
        return PANELHIT_BELOW;
    }
    return *focus;
}

/* The row under (x, y) by geometry alone. */
static int geometry_row(int i, int x, int y)
{
    int h = row_height(i);
    if (h == 0) return PANELHIT_NOROWS;
    if (panels[i].items[0].type == PANELROW_EXPERT && !expertmode) return PANELHIT_EXPERT;
    int ofsx = theme_coord(PNLITEM_OFSX), ofsy = theme_coord(PNLITEM_OFSY);
    long long dy = (long long)y - ((long long)panel_y(i) + ofsy);
    long long dx = (long long)x - ((long long)panel_x(i) + ofsx);
    if (dx < 0 || dy < 0) return PANELHIT_OUTSIDE;
    if (dx > (long long)panel_wx(i) - 2 * ofsx) return PANELHIT_OUTSIDE;
    long long row = dy / h + 1;
    return row > row_count(i) ? PANELHIT_BELOW : (int)row;
}

int panel_hittest(int i, int x, int y)
{
    if (!valid(i)) return PANELHIT_OUTSIDE;
    if (kbd_zone && kbd_zone == panels[i].items[0].text) return keyboard_row(i);
    return geometry_row(i, x, y);
}

int panels_hittest(int x, int y, int *panel)
{
    for (int i = 0; i < PANEL_COUNT; i++) {
        int zone = panels[i].items[0].text;
        int row;
        if (kbd_zone && kbd_zone == zone) {
            row = keyboard_row(i);
            if (zone == 2 && row != 1) continue;
        } else {
            row = geometry_row(i, x, y);
        }
        if (row < 0 || row > row_count(i) || panels[i].items[row].type == PANELROW_HIDDEN) continue;
        *panel = i;
        return row;
    }
    *panel = -1;
    return -1;
}

void panel_invalidate(int i)
{
    if (!valid(i) || !hMain) return;
    int x = panel_x(i), y = panel_y(i);
    RECT rect = {x, y, x + panel_wx(i),
                 y + (row_height(i) + 1) * row_count(i) + 2 * theme_coord(PNLITEM_OFSY)};
    InvalidateRect(hMain, &rect, FALSE);
}

#define COLUMN_GAP 4            /* pixels kept free before the next column */

/* Text from outside input (the scanned system, a snapshot), cut with an ellipsis so
   that it ends COLUMN_GAP pixels before next, where the next column starts. */
static void text_cut(HDC dc, int x, int y, int next, const wchar_t *text)
{
    int right = next - COLUMN_GAP;
    if (right <= x) return;
    RECT rect = {x, y, right, y + 2 * theme_clamp(FONT_SIZE, 1, 1000) + 4};
    DrawTextW(dc, text, -1, &rect, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_LEFT | DT_TOP);
}

static void text_out(HDC dc, int x, int y, const wchar_t *text)
{
    TextOutW(dc, x, y, text, (int)wcslen(text));
}

/* The lines of the system-information panel beside and under its title, columns
   every 15 font sizes; each is cut at the next column (the last at the panel edge). */
static void sysinfo_lines(HDC dc, int row, int x, int y, int right)
{
    int fs = theme_clamp(FONT_SIZE, 0, 1000);
    if (row == 1) {
        text_cut(dc, x + 15 * fs, y, x + 30 * fs, lang_text(STR_SYSINF_MOTHERBOARD));
        text_cut(dc, x + 30 * fs, y, right + COLUMN_GAP, lang_text(STR_SYSINF_ENVIRONMENT));
        return;
    }
    state_t *state = shown_state();
    if (!state) return;
    right += COLUMN_GAP;            /* the last column may reach the panel's edge */
    int c0 = x + 10, c1 = c0 + 15 * fs, c2 = c0 + 30 * fs, c3 = c0 + 40 * fs;
    wchar_t text[512];
    if (row == 2) {
        wformat(text, 512, L"%s (%d-bit)", state_winvertext(state), state->is64 ? 64 : 32);
        text_cut(dc, c0, y, c1, text);
        text_cut(dc, c1, y, c2, state_productname(state));
        text_cut(dc, c2, y, c3, lang_text(STR_SYSINF_WINDIR));
        text_cut(dc, c3, y, right, state_wtext(state, state->inf_dir));
    } else if (row == 3) {
        /* A narrow panel hides the second column: show the board where it would be. */
        if (15 * fs + 9 < panel_wx(PANEL_SYSINFO)) {
            wchar_t csd[129];
            memcpy(csd, state->version.szCSDVersion, sizeof state->version.szCSDVersion);
            csd[128] = 0;
            text_cut(dc, c0, y, c1, csd);
        } else {
            text_cut(dc, c0, y, c1, state_productname(state));
        }
        wformat(text, 512, L"%s: %s", lang_text(STR_SYSINF_TYPE),
                lang_text(laptop_detected ? STR_SYSINF_LAPTOP : STR_SYSINF_DESKTOP));
        text_cut(dc, c1, y, c2, text);
        text_cut(dc, c2, y, c3, lang_text(STR_SYSINF_TEMP));
        text_cut(dc, c3, y, right, state_wtext(state, state->temp_dir));
    }
}

/* The revision line: the release and its date in the shown system's short form. */
static void revision_line(HDC dc, int x, int y)
{
    static const int released[3] = {17, 3, 2015};
    state_t *state = shown_state();
    wchar_t date[100], text[140];
    format_date(released, date, 100, state ? state->locale : GetUserDefaultLCID());
    wformat(text, 140, L"Z169 (%s)", date);
    text_out(dc, x, y, text);
}

void panel_paint(HDC dc, int i)
{
    if (!valid(i)) return;
    int w = panel_wx(i);
    if (w < 0) return;
    POINT cursor = {-4 * THEME_COORD_MAX, -4 * THEME_COORD_MAX};
    if (hMain && GetCursorPos(&cursor)) ScreenToClient(hMain, &cursor);
    int hover = panel_hittest(i, cursor.x, cursor.y);
    int h = row_height(i), count = row_count(i);
    if (h == 0 || count < 0) return;

    int x = panel_x(i), y = panel_y(i);
    int ofsx = theme_coord(PNLITEM_OFSX), ofsy = theme_coord(PNLITEM_OFSY), wy = theme_coord(PNLITEM_WY);
    int fs = theme_clamp(FONT_SIZE, 0, 1000);
    COLORREF text_colour = (COLORREF)theme_num(CHKBOX_TEXT_COLOR);
    int button_panel = i >= PANEL_BTN_FIRST && i <= PANEL_BTN_LAST;

    /* The frame's clip is laid over the caller's and the caller's comes back at the end. */
    HRGN saved = CreateRectRgn(0, 0, 0, 0);
    int had_clip = saved && GetClipRgn(dc, saved) == 1;
    int clipped = 0;

    int yr = y;
    for (int r = 0; r <= count; r++) {
        const panelitem_t *row = &panels[i].items[r];
        if (row->type == PANELROW_HEADER || row->type == PANELROW_EXPERT) {
            if (row->type == PANELROW_EXPERT && !expertmode) break;
            if (button_panel) continue;
            int yf = yr + (r ? wy : 0);
            int frame = BOX_PANEL + 2 + 2 * panels[i].block;
            int bottom = yf + 2 * ofsy + count * h;
            box_draw(dc, x, yf, x + w, bottom, frame);
            HRGN region = CreateRectRgn(x, yf, x + w, bottom);
            if (region) {
                ExtSelectClipRgn(dc, region, had_clip ? RGN_AND : RGN_COPY);
                DeleteObject(region);
                clipped = 1;
            }
            continue;
        }
        if (row->type == PANELROW_HIDDEN) continue;
        int ry = yr + ofsy;
        int hovered = hover == r;
        if (row->type == PANELROW_TEXT) {
            SetTextColor(dc, text_colour);
            if (i == PANEL_REVISION && r == 1) revision_line(dc, x + ofsx, ry);
            else text_out(dc, x + ofsx, ry, lang_text(row->text));
            if (i == PANEL_SYSINFO) sysinfo_lines(dc, r, x + ofsx, ry, x + w);
        } else if (row->type == PANELROW_CHECK) {
            int size = theme_clamp(CHKBOX_SIZE, 2, 1000) - 2;
            checkbox_paint(dc, x + ofsx, ry, size, size, row->checked, hovered);
            SetTextColor(dc, hovered ? (COLORREF)theme_num(CHKBOX_TEXT_COLOR_H) : text_colour);
            text_out(dc, x + theme_coord(CHKBOX_TEXT_OFSX) + ofsx, ry, lang_text(row->text));
            if (hovered && kbd_zone) drawrectsel(dc, x + ofsx, ry, x + w - ofsx, ry + h, SEL_COLOR, 1);
        } else if (row->type == PANELROW_BUTTON) {
            int box = BOX_BUTTON;
            if (button_panel && theme_num(panel_key(i, 6)) < 0) box = BOX_PANEL + 2 + 2 * panels[i].block;
            box_draw(dc, x + ofsx, ry, x + w - ofsx, ry + h - 1, box + (hovered ? 1 : 0));
            SetTextColor(dc, text_colour);
            int tx = x + ofsx + h / 2, ty = ry + (h - fs - 2) / 2;
            if (i == PANEL_BTN_FIRST) {
                wchar_t text[512];
                wformat(text, 512, L"%s (%d)", lang_text(STR_INSTALL), shown_checkedcount());
                text_out(dc, tx, ty, text);
            } else {
                text_out(dc, tx, ty, lang_text(row->text));
            }
        }
        yr += wy;
    }
    if (clipped) SelectClipRgn(dc, had_clip ? saved : NULL);
    if (saved) DeleteObject(saved);
}

void panels_applyfilters(int filters)
{
    for (int i = 0; i < 7; i++)
        for (int r = 1; r <= row_count(i); r++) {
            panelitem_t *row = &panels[i].items[r];
            if (row->action >= 1 && row->action <= 12) row->checked = (filters >> row->action) & 1;
        }
}

void panels_setexpert(int on)
{
    rows_langtheme[5].checked = on ? 1 : 0;
    rows_langtheme_compact[3].checked = on ? 1 : 0;
}

void panels_chooselayout(void)
{
    panels[2].items = theme_num(PANEL_LIST_OFSX) ? rows_langtheme_compact : rows_langtheme;
}
