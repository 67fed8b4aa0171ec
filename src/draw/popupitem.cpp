/* popupitem.cpp: the comparison and the alternatives-table popups. */
#include "draw/popupitem.h"

#include <string.h>
#include <wchar.h>
#include <setupapi.h>

#include "core/log.h"
#include "draw/box.h"
#include "draw/format.h"
#include "draw/popuptext.h"
#include "draw/uistate.h"
#include "draw/vault.h"
#include "matcher/rank.h"
#include "matcher/validity.h"

int popup_scrollx;

#define POPUP_INDENT 10         /* pixels lines under a heading are indented */
#define CLASS_TEXT 4096         /* characters of a device class's description */
#define ID_TEXT 1024            /* characters of a hardware ID or a section name */
#define DATE_TEXT 100           /* characters of a formatted date */

/* The theme's popup margins, clamped to drawable numbers. */
static int popup_ofsx(void) { return theme_clamp(POPUP_OFSX, 0, THEME_COORD_MAX); }
static int popup_ofsy(void) { return theme_clamp(POPUP_OFSY, 0, THEME_COORD_MAX); }

/* The item a hint names, when it is a device item of the list. */
static const listitem_t *hint_item(const manager_t *list, int index)
{
    if (!list || !list->items || !list->matcher || !list->matcher->state) return NULL;
    if (index < SLOT_COUNT || index >= list->items_heap.count) return NULL;
    const listitem_t *item = &list->items[index];
    return item->devresult && item->devresult->device ? item : NULL;
}

/* 1 when a ranks as the better side, 2 when b does, 0 when they are equal: a
   comparison's result as the popup colours it. */
static int side_of(int compared)
{
    return compared > 0 ? 1 : compared < 0 ? 2 : 0;
}

/* The strings of a multi-string of the state's text, walked without reading past the
   text. */
typedef struct idwalk_t {
    const wchar_t *p;           /* the next string, NULL at the end */
    const wchar_t *end;         /* the end of the state's text */
} idwalk_t;

static void idwalk_begin(idwalk_t *walk, const state_t *state, int offset)
{
    walk->p = walk->end = NULL;
    if (!state->text || offset <= 0 || offset >= state->text_heap.used) return;
    walk->p = (const wchar_t *)(state->text + offset);
    walk->end = (const wchar_t *)(state->text + state->text_heap.used - (state->text_heap.used - offset) % 2);
}

/* The next ID, NULL at the list's empty string or at a string the text does not end. */
static const wchar_t *idwalk_next(idwalk_t *walk)
{
    const wchar_t *s = walk->p;
    if (!s) return NULL;
    const wchar_t *q = s;
    while (q < walk->end && *q) q++;
    if (q >= walk->end || q == s) {
        walk->p = NULL;
        return NULL;
    }
    walk->p = q + 1;
    return s;
}

/* Draws the IDs of one list of the device, coloured where they equal the installed
   driver's or the candidate's ID; the first ID equal to just one of the two decides
   the marker (1 installed, 2 candidate). */
static void draw_ids(popuptext_t *cur, const state_t *state, int offset, const wchar_t *installed_id,
                     const wchar_t *cand_id, COLORREF normal, COLORREF match, int *marker)
{
    idwalk_t walk;
    idwalk_begin(&walk, state, offset);
    for (const wchar_t *id; (id = idwalk_next(&walk)) != NULL;) {
        int inst = installed_id && _wcsicmp(id, installed_id) == 0;
        int cand = cand_id && _wcsicmp(id, cand_id) == 0;
        if (!*marker && inst != cand) *marker = inst ? 1 : 2;
        popuptext_line(cur, inst || cand ? match : normal, L"%s", id);
    }
}

/* A text of the state upper-cased into out (cap characters, cut). */
static const wchar_t *upper_copy(wchar_t *out, int cap, const wchar_t *text)
{
    wformat(out, cap, L"%s", text);
    CharUpperW(out);
    return out;
}

void popup_compare(manager_t *list, HDC dc, const RECT *client, int index)
{
    const listitem_t *item = hint_item(list, index);
    if (!item) return;
    state_t *state = list->matcher->state;
    const device_t *device = item->devresult->device;
    const driver_t *driver = state_devicedriver(state, device);
    const candidate_t *cand = item->candidate;

    int date = 0, score = 0, version = 0;
    datever_t none;
    memset(&none, 0, sizeof none);
    const datever_t *inf = cand ? candidate_infdate(cand) : &none;
    if (driver && cand) {
        date = side_of(date_compare(&driver->datever, inf));
        uint32_t mine = score_installed(driver, state);
        score = mine < cand->score ? 1 : cand->score < mine ? 2 : 0;
        version = side_of(version_compare(&driver->datever, inf));
    }

    int ofsx = popup_ofsx(), ofsy = popup_ofsy();
    int half = client ? client->right / 2 : 0;
    COLORREF normal = (COLORREF)theme_num(POPUP_TEXT_COLOR);
    COLORREF better = (COLORREF)theme_num(POPUP_CMP_BETTER_COLOR);
    COLORREF invalid = (COLORREF)theme_num(POPUP_CMP_INVALID_COLOR);
    popuptext_t cur;
    popuptext_init(&cur, dc, ofsx, ofsy);
    int left = ofsx, left_in = ofsx + POPUP_INDENT;
    int right = ofsx + half, right_in = ofsx + POPUP_INDENT + half;
    wchar_t text[ID_TEXT], date_text[DATE_TEXT];

    popuptext_line(&cur, normal, L"%s", lang_text(STR_HINT_ANALYSIS));
    cur.x = left_in;
    popuptext_line(&cur, normal, L"$%04d", index);
    if (cand) {
        int column = candidate_catindex(cand, state);
        popuptext_line(&cur, candidate_signedforos(cand, state) ? better : invalid, L"%s(%d)%S",
                       lang_text(STR_HINT_SIGNATURE), column, candidate_infcatalog(cand, column));
        cur.x = left;
        popuptext_line(&cur, normal, L"%s", lang_text(STR_HINT_DRP));
        cur.x = left_in;
        popuptext_line(&cur, normal, L"%s\\%s", candidate_packdir(cand), candidate_packname(cand));
        popuptext_line(&cur, candidate_notebookrule(cand) ? normal : invalid, L"%S%S", candidate_infpath(cand),
                       candidate_infname(cand));
    }
    cur.x = left;
    popuptext_line(&cur, normal, L"%s", lang_text(STR_HINT_DEVICE));
    cur.x = left_in;
    popuptext_line(&cur, normal, L"%s", state_wtext(state, device->desc));
    popuptext_line(&cur, normal, L"%s%s", lang_text(STR_HINT_MANUF), state_wtext(state, device->manufacturer));
    wchar_t classname[CLASS_TEXT];
    GUID guid = device->devinfo.ClassGuid;
    if (!SetupDiGetClassDescriptionW(&guid, classname, CLASS_TEXT, NULL)) classname[0] = 0;
    classname[CLASS_TEXT - 1] = 0;
    popuptext_line(&cur, normal, L"%s", classname);
    popuptext_line(&cur, normal, L"%s", state_wtext(state, device->driverkey));
    static const int status_keys[6] = {STR_STATUS_NOTPRESENT, STR_STATUS_DISABLED, STR_STATUS_DEVPROBLEM,
                                       STR_STATUS_DRVPROBLEM, STR_STATUS_RUNNING, STR_STATUS_STOPPED};
    int si = device_statusindex(device);
    fillarg_t problem = fill_int((int)device->problem);
    format_fill(text, ID_TEXT, lang_text(status_keys[si >= 0 && si < 6 ? si : 0]), &problem, 1);
    popuptext_line(&cur, normal, L"%s", text);
    int left_y = cur.y;

    /* The right column: the device's IDs, those of the two drivers coloured. */
    cur.y = ofsy;
    wchar_t installed_id[ID_TEXT], cand_id[ID_TEXT];
    const wchar_t *inst_id = driver ? state_wtext(state, driver->matching_id) : NULL;
    const wchar_t *offer_id = NULL;
    if (cand) {
        wformat(cand_id, ID_TEXT, L"%S", candidate_hwid(cand));
        offer_id = cand_id;
    }
    int marker = 0;
    COLORREF match = (COLORREF)theme_num(POPUP_HWID_COLOR);
    if (device->hwids) {
        cur.x = right;
        popuptext_line(&cur, normal, L"%s", lang_text(STR_HINT_HARDWAREID));
        cur.x = right_in;
        draw_ids(&cur, state, device->hwids, inst_id, offer_id, normal, match, &marker);
    }
    if (device->compatids) {
        cur.x = right;
        popuptext_line(&cur, normal, L"%s", lang_text(STR_HINT_COMPID));
        cur.x = right_in;
        draw_ids(&cur, state, device->compatids, inst_id, offer_id, normal, match, &marker);
    }
    if (!driver || !cand) marker = 0;

    int y = (left_y > cur.y ? left_y : cur.y) + cur.line_height;
    int bottom = client ? client->bottom : 0, top = client ? client->top : 0;
    if (cand || driver) {
        MoveToEx(dc, 0, y - cur.line_height / 2, NULL);
        LineTo(dc, client ? client->right : 0, y - cur.line_height / 2);
    }
    if (device->hwids || cand) {
        MoveToEx(dc, half, top, NULL);
        LineTo(dc, half, bottom);
    }
    int end_y = y;

    if (driver) {
        cur.y = y;
        cur.x = left;
        popuptext_line(&cur, normal, L"%s", lang_text(STR_HINT_INSTDRV));
        cur.x = left_in;
        popuptext_line(&cur, normal, L"%s", state_wtext(state, driver->desc));
        popuptext_line(&cur, normal, L"%s%s", lang_text(STR_HINT_PROVIDER), state_wtext(state, driver->provider));
        format_date(&driver->datever.day, date_text, DATE_TEXT, state->locale);
        popuptext_line(&cur, date == 1 ? better : normal, L"%s%s", lang_text(STR_HINT_DATE), date_text);
        format_version(&driver->datever.v1, text, ID_TEXT);
        popuptext_line(&cur, version == 1 ? better : normal, L"%s", text);
        popuptext_line(&cur, marker == 1 ? better : normal, L"%s%s", lang_text(STR_HINT_ID),
                       upper_copy(installed_id, ID_TEXT, state_wtext(state, driver->matching_id)));
        popuptext_line(&cur, normal, L"%s%s", lang_text(STR_HINT_INF), state_wtext(state, driver->inf_name));
        popuptext_line(&cur, normal, L"%s%s%s", lang_text(STR_HINT_SECTION), state_wtext(state, driver->inf_section),
                       state_wtext(state, driver->inf_sectionext));
        popuptext_line(&cur, score == 1 ? better : normal, L"%s%08X", lang_text(STR_HINT_SCORE),
                       score_installed(driver, state));
        end_y = cur.y;
    }
    if (cand) {
        cur.y = y;
        cur.x = right;
        popuptext_line(&cur, normal, L"%s", lang_text(STR_HINT_AVAILDRV));
        cur.x = right_in;
        popuptext_line(&cur, normal, L"%S", candidate_desc(cand));
        popuptext_line(&cur, normal, L"%s%S", lang_text(STR_HINT_PROVIDER), candidate_manufname(cand));
        format_date(&inf->day, date_text, DATE_TEXT, state->locale);
        popuptext_line(&cur, date == 2 ? better : normal, L"%s%s", lang_text(STR_HINT_DATE), date_text);
        format_version(&inf->v1, text, ID_TEXT);
        popuptext_line(&cur, version == 2 ? better : normal, L"%s", text);
        popuptext_line(&cur, marker == 2 ? better : normal, L"%s%s", lang_text(STR_HINT_ID), cand_id);
        popuptext_line(&cur, normal, L"%s%S%S", lang_text(STR_HINT_INF), candidate_infpath(cand),
                       candidate_infname(cand));
        char section[ID_TEXT];
        popuptext_line(&cur, cand->decoration_score == 0 ? invalid : normal, L"%s%S", lang_text(STR_HINT_SECTION),
                       candidate_modelsection(cand, section, ID_TEXT));
        popuptext_line(&cur, score == 2 ? better : normal, L"%s%08X", lang_text(STR_HINT_SCORE), cand->score);
        end_y = cur.y;
    }

    int widest = cur.widest;
    if (!device->hwids && !cand) widest /= 2;
    popup_fitsize(2 * (widest + POPUP_INDENT + 2 * ofsx), end_y + ofsy);
}

/* The row colour of a candidate: invalid, better or newer, worse or older, else plain. */
static COLORREF row_colour(const candidate_t *cand)
{
    if (cand->validity == VALIDITY_REJECTED) return (COLORREF)theme_num(POPUP_LST_INVALID_COLOR);
    if (cand->status & (CAND_BETTER | CAND_NEWER)) return (COLORREF)theme_num(POPUP_LST_BETTER_COLOR);
    if (cand->status & (CAND_WORSE | CAND_OLDER)) return (COLORREF)theme_num(POPUP_LST_WORSE_COLOR);
    return (COLORREF)theme_num(POPUP_TEXT_COLOR);
}

/* A table column that a row leaves empty: x moves by its width. */
static void col_skip(popuptext_t *cur, int count)
{
    for (int i = 0; i < count; i++) {
        if (cur->column >= 0 && cur->column < POPUP_COLUMNS) cur->x += cur->widths[cur->column];
        cur->column++;
    }
}

void popup_altrow(const state_t *state, const candidate_t *cand, int *widths, HDC dc, int y, int draw, int row)
{
    popuptext_t cur;
    popuptext_init(&cur, dc, popup_ofsx() + popup_scrollx, y);
    cur.widths = widths;
    cur.draw = draw;
    cur.colour = row_colour(cand);
    wchar_t date[DATE_TEXT];
    const datever_t *inf = candidate_infdate(cand);
    format_date(&inf->day, date, DATE_TEXT, state ? state->locale : GetUserDefaultLCID());
    char section[ID_TEXT];
    popuptext_col(&cur, L"$%04d", row);
    popuptext_col(&cur, L"| %d", cand->validity);
    popuptext_col(&cur, L"| %08X", cand->score);
    popuptext_col(&cur, L"| %s", date);
    popuptext_col(&cur, L"| %3d", cand->decoration_score);
    popuptext_col(&cur, L"| %d", cand->marker_score);
    popuptext_col(&cur, L"| %3X", cand->status);
    popuptext_col(&cur, L"| %S", candidate_modelsection(cand, section, ID_TEXT));
    popuptext_col(&cur, L"| %s\\%s", candidate_packdir(cand), candidate_packname(cand));
    popuptext_col(&cur, L"| %08X", candidate_infchecksum(cand));
    popuptext_col(&cur, L"| %S%S", candidate_infpath(cand), candidate_infname(cand));
    popuptext_col(&cur, L"| %S", candidate_manufname(cand));
    popuptext_col(&cur, L"| %d.%d.%d.%d", inf->v1, inf->v2, inf->v3, inf->v4);
    popuptext_col(&cur, L"| %S", candidate_hwid(cand));
    /* The model line's description is narrow pack text like the other cells. */
    popuptext_col(&cur, L"| %S", candidate_desc(cand));
}

void popup_alttable(manager_t *list, HDC dc, const RECT *client, int index)
{
    const listitem_t *hovered = hint_item(list, index);
    if (!hovered) return;
    state_t *state = list->matcher->state;
    const listitem_t *items = list->items;
    int group = hovered->group, n = list->items_heap.count;
    /* A device's items stand together in the list. */
    int first = index, last = index;
    while (first > 0 && items[first - 1].group == group) first--;
    while (last + 1 < n && items[last + 1].group == group) last++;

    int ofsx = popup_ofsx(), ofsy = popup_ofsy();
    COLORREF normal = (COLORREF)theme_num(POPUP_TEXT_COLOR);
    int widths[POPUP_COLUMNS];
    memset(widths, 0, sizeof widths);
    int y = ofsy;
    for (int i = first; i <= last; i++)
        if (items[i].candidate) popup_altrow(state, items[i].candidate, widths, dc, y, 0, i);

    popuptext_t head;
    popuptext_init(&head, dc, POPUP_INDENT, y);
    popuptext_line(&head, normal, L"%s", lang_text(STR_HINT_INSTDRV));
    y = head.y;

    const driver_t *driver = state_devicedriver(state, hovered->devresult->device);
    if (driver) {
        popuptext_t cur;
        popuptext_init(&cur, dc, ofsx + popup_scrollx, y);
        cur.widths = widths;
        wchar_t date[DATE_TEXT], id[ID_TEXT];
        format_date(&driver->datever.day, date, DATE_TEXT, state->locale);
        popuptext_col(&cur, L"$%04d", index);
        col_skip(&cur, 1);
        popuptext_col(&cur, L"| %08X", score_installed(driver, state));
        popuptext_col(&cur, L"| %s", date);
        col_skip(&cur, 6);
        popuptext_col(&cur, L"| %s%s", state_wtext(state, state->inf_dir), state_wtext(state, driver->inf_name));
        popuptext_col(&cur, L"| %s", state_wtext(state, driver->provider));
        const datever_t *v = &driver->datever;
        if (v->v1 < 0) popuptext_col(&cur, L"| %s", lang_text(STR_HINT_UNKNOWN));
        else popuptext_col(&cur, L"| %d.%d.%d.%d", v->v1, v->v2, v->v3, v->v4);
        popuptext_col(&cur, L"| %s", upper_copy(id, ID_TEXT, state_wtext(state, driver->matching_id)));
        popuptext_col(&cur, L"| %s", state_wtext(state, driver->desc));
        y += cur.line_height;
    }

    head.y = y + head.line_height;
    popuptext_line(&head, normal, L"%s", lang_text(STR_HINT_AVAILDRVS));
    y = head.y;

    int line = head.line_height;
    for (int i = first; i <= last; i++) {
        const listitem_t *item = &items[i];
        if (!item->candidate || item->kind == LISTITEM_PACKHEADER) continue;
        if (i == index) {
            HGDIOBJ old = SelectObject(dc, GetStockObject(DC_BRUSH));
            SetDCBrushColor(dc, RGB(255, 255, 255));
            Rectangle(dc, popup_scrollx + ofsx, y, popup_scrollx + (client ? client->right : 0) - ofsx, y + line);
            if (old) SelectObject(dc, old);
        }
        popup_altrow(state, item->candidate, widths, dc, y, 1, i);
        y += line;
    }

    long long sum = 0;
    for (int i = 0; i < POPUP_COLUMNS; i++) sum += widths[i];
    POINT origin = {0, 0};
    if (hPopupWnd) ClientToScreen(hPopupWnd, &origin);
    RECT desktop;
    if (!GetWindowRect(GetDesktopWindow(), &desktop)) SetRect(&desktop, 0, 0, 0, 0);
    if (origin.x + sum + 3LL * ofsx > desktop.right) {
        int width = 0;
        textout_measure(dc, ofsx, y + line, lang_text(STR_HINT_SCROLL), normal, &width, 1);
        y += 2 * line;
        if (width > sum) sum = width;
    }
    if (sum > 16 * THEME_COORD_MAX) sum = 16 * THEME_COORD_MAX;
    popup_fitsize((int)sum + 3 * ofsx, y + ofsy);
}
