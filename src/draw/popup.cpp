/* popup.cpp: the system-information, about and download-status popups. */
#include "draw/popup.h"

#include <math.h>
#include <string.h>

#include "core/log.h"
#include "draw/box.h"
#include "draw/format.h"
#include "draw/popuptext.h"
#include "draw/shown.h"
#include "draw/vault.h"
#include "state/sysinfo.h"
#include "update/updstatus.h"

#define POPUP_INDENT 10         /* pixels lines under a heading are indented */

void format_bytes_rate(wchar_t *text, int cap, int64_t count, int persec)
{
    format_bytes(text, cap, count);
    if (!persec || cap < 1) return;
    size_t n = wcslen(text);
    if ((int)n < cap - 1) wcsncat(text, lang_text(STR_UPD_SEC), cap - 1 - n);
}

void format_duration(wchar_t *text, int cap, uint32_t ms)
{
    uint32_t seconds = ms / 1000, minutes = seconds / 60, hours = minutes / 60, days = hours / 24;
    wformat(text, cap, L"\x221E");
    if (seconds % 60)
        wformat(text, cap, L"%d %s", (int)(seconds % 60), lang_text(STR_UPD_TSEC));
    if (minutes % 60)
        wformat(text, cap, L"%d %s %d %s", (int)(minutes % 60), lang_text(STR_UPD_TMIN),
                (int)(seconds % 60), lang_text(STR_UPD_TSEC));
    if (hours % 24)
        wformat(text, cap, L"%d %s %d %s", (int)(hours % 24), lang_text(STR_UPD_THOUR),
                (int)(minutes % 60), lang_text(STR_UPD_TMIN));
    if (days)
        wformat(text, cap, L"%d %s %d %s", (int)days, lang_text(STR_UPD_TDAY), (int)(hours % 24),
                lang_text(STR_UPD_THOUR));
}

/* The theme's popup margins, clamped to drawable numbers. */
static int popup_ofsx(void) { return theme_clamp(POPUP_OFSX, 0, THEME_COORD_MAX); }
static int popup_ofsy(void) { return theme_clamp(POPUP_OFSY, 0, THEME_COORD_MAX); }

/* Battery flags as their texts, in bit order; "unknown" after them for 255. */
static void battery_flagtext(wchar_t *text, int cap, int flags)
{
    static const struct { int bit, key; } names[] = {
        {1, STR_SYSINF_HIGH}, {2, STR_SYSINF_LOW}, {4, STR_SYSINF_CRITICAL},
        {8, STR_SYSINF_CHARGING}, {128, STR_SYSINF_NOBATTERY},
    };
    text[0] = 0;
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++) {
        if (!(flags & names[i].bit)) continue;
        size_t n = wcslen(text);
        if ((int)n < cap - 1) wcsncat(text, lang_text(names[i].key), cap - 1 - n);
    }
    if (flags == 255) {
        size_t n = wcslen(text);
        if ((int)n < cap - 1) wcsncat(text, lang_text(STR_SYSINF_UNKNOWN), cap - 1 - n);
    }
}

void popup_systeminfo(HDC dc)
{
    int ofsx = popup_ofsx(), ofsy = popup_ofsy();
    state_t *state = shown_state();
    if (!state) {
        popup_fitsize(2 * ofsx + POPUP_INDENT, 2 * ofsy);
        return;
    }
    COLORREF normal = (COLORREF)theme_num(POPUP_TEXT_COLOR);
    popuptext_t cur;
    popuptext_init(&cur, dc, ofsx, ofsy);
    int indent = ofsx + POPUP_INDENT;
    const OSVERSIONINFOEXW *ver = &state->version;

    cur.x = ofsx;
    popuptext_line(&cur, normal, L"%s", lang_text(STR_SYSINF_WINDOWS));
    cur.x = indent;
    popuptext_label(&cur, lang_text(STR_SYSINF_VERSION), L"%s (%d.%d.%d)", state_winvertext(state),
                    (int)ver->dwMajorVersion, (int)ver->dwMinorVersion, (int)ver->dwBuildNumber);
    /* A snapshot's version block is outside input: its text is read to its end only. */
    wchar_t csd[129];
    memcpy(csd, ver->szCSDVersion, sizeof ver->szCSDVersion);
    csd[128] = 0;
    popuptext_label(&cur, lang_text(STR_SYSINF_UPDATE), L"%s", csd);
    popuptext_label(&cur, lang_text(STR_SYSINF_CPU_ARCH), L"%s",
                    lang_text(state->is64 ? STR_SYSINF_64BIT : STR_SYSINF_32BIT));
    popuptext_label(&cur, lang_text(STR_SYSINF_LOCALE), L"%X", (unsigned)state->locale);

    cur.x = ofsx;
    popuptext_line(&cur, normal, L"%s", lang_text(STR_SYSINF_ENVIRONMENT));
    cur.x = indent;
    popuptext_label(&cur, lang_text(STR_SYSINF_WINDIR), L"%s", state_wtext(state, state->inf_dir));
    popuptext_label(&cur, lang_text(STR_SYSINF_TEMP), L"%s", state_wtext(state, state->temp_dir));

    cur.x = ofsx;
    popuptext_line(&cur, normal, L"%s", lang_text(STR_SYSINF_MOTHERBOARD));
    cur.x = indent;
    popuptext_label(&cur, lang_text(STR_SYSINF_PRODUCT), L"%s", state_productname(state));
    popuptext_label(&cur, lang_text(STR_SYSINF_MODEL), L"%s", state_modelname(state));
    popuptext_label(&cur, lang_text(STR_SYSINF_MANUF), L"%s", state_makername(state));
    popuptext_label(&cur, lang_text(STR_SYSINF_TYPE), L"%s[%d]",
                    lang_text(laptop_detected ? STR_SYSINF_LAPTOP : STR_SYSINF_DESKTOP), (int)state->chassis);

    const SYSTEM_POWER_STATUS *battery = state_batteryrecord(state);
    cur.x = ofsx;
    popuptext_line(&cur, normal, L"%s", lang_text(STR_SYSINF_BATTERY));
    cur.x = indent;
    int ac = battery->ACLineStatus;
    popuptext_label(&cur, lang_text(STR_SYSINF_AC_STATUS), L"%s",
                    lang_text(ac == 0 ? STR_SYSINF_OFFLINE : ac == 1 ? STR_SYSINF_ONLINE : STR_SYSINF_UNKNOWN));
    wchar_t flags[1024];
    battery_flagtext(flags, 1024, battery->BatteryFlag);
    popuptext_label(&cur, lang_text(STR_SYSINF_FLAGS), L"%s", flags);
    if (battery->BatteryLifePercent != 255)
        popuptext_label(&cur, lang_text(STR_SYSINF_CHARGED), L"%d%%", (int)battery->BatteryLifePercent);
    if (battery->BatteryLifeTime != 0xFFFFFFFF)
        popuptext_label(&cur, lang_text(STR_SYSINF_LIFETIME), L"%d %s", (int)(battery->BatteryLifeTime / 60),
                        lang_text(STR_SYSINF_MINS));
    if (battery->BatteryFullLifeTime != 0xFFFFFFFF)
        popuptext_label(&cur, lang_text(STR_SYSINF_FULLLIFETIME), L"%d %s",
                        (int)(battery->BatteryFullLifeTime / 60), lang_text(STR_SYSINF_MINS));

    cur.x = ofsx;
    popuptext_line(&cur, normal, L"%s", lang_text(STR_SYSINF_MONITORS));
    cur.x = indent;
    int widest = cur.widest;
    cur.widest = 0;
    for (int i = 0, n = state_monitorcount(state); i < n; i++) {
        int v = 0, h = 0;
        state_monitorsize(state, i, &v, &h);
        double diagonal = sqrt((double)v * v + (double)h * h) / 2.54;
        /* A monitor without a height reads as ratio 0 rather than a division by zero. */
        double ratio = v ? (double)h / v : 0.0;
        popuptext_line(&cur, normal, L"%d%s x %d%s (%.1f %s) %.3f %s", v, lang_text(STR_SYSINF_CM), h,
                       lang_text(STR_SYSINF_CM), diagonal, lang_text(STR_SYSINF_INCH), ratio,
                       aspect_iswide(v, h) ? lang_text(STR_SYSINF_WIDE) : L"");
    }
    int monitors = cur.widest;

    cur.y += cur.line_height;
    cur.x = ofsx;
    cur.widest = 0;
    popuptext_line(&cur, (COLORREF)theme_num(POPUP_CMP_BETTER_COLOR), L"%s", lang_text(STR_SYSINF_MISC));
    int last = cur.widest;

    int content = widest + popuptext_valueofs();
    if (monitors > content) content = monitors;
    if (last > content) content = last;
    popup_fitsize(2 * ofsx + POPUP_INDENT + content, cur.y + ofsy);
}

void popup_abouttext(HDC dc)
{
    int ofsx = popup_ofsx(), ofsy = popup_ofsy(), wx = theme_clamp(POPUP_WX, 0, THEME_COORD_MAX);
    COLORREF normal = (COLORREF)theme_num(POPUP_TEXT_COLOR);
    popuptext_t cur;
    popuptext_init(&cur, dc, ofsx, ofsy);
    popuptext_line(&cur, normal, L"Tolvane %s", lang_text(STR_ABOUT_VER));
    cur.y += cur.line_height;
    /* The licence is a language text: drawn as it stands, an "&" included. */
    RECT rect = {ofsx, cur.y, wx - 2 * ofsx, 500};
    SetTextColor(dc, normal);
    DrawTextW(dc, lang_text(STR_ABOUT_LICENSE), -1, &rect, DT_WORDBREAK | DT_NOPREFIX);
    cur.y += 3 * cur.line_height;
    popuptext_line(&cur, normal, L"%s%s", lang_text(STR_ABOUT_DEV_TITLE), lang_text(STR_ABOUT_DEV_LIST));
    popuptext_line(&cur, normal, L"%s%s", lang_text(STR_ABOUT_TESTERS_TITLE),
                   lang_text(STR_ABOUT_TESTERS_LIST));
    /* STR_ABOUT_SIZE is a language number: a file cannot make the popup endless. */
    int lines = lang_num(STR_ABOUT_SIZE);
    if (lines < 0) lines = 0;
    if (lines > 1000) lines = 1000;
    popup_fitsize(wx, cur.y + lines * cur.line_height + ofsy);
}

/* Fills a language pattern of the download popup; a pattern asking for other
   arguments is shown as it stands. */
static const wchar_t *fill(wchar_t *text, int cap, int key, const fillarg_t *args, int count)
{
    format_fill(text, cap, lang_text(key), args, count);
    return text;
}

void popup_downloadstatus(HDC dc)
{
    /* The download thread rewrites the block meanwhile: draw from one copy. */
    static update_status_t status;
    update_status_get(&status);
    status.error_text[UPDATE_ERRTEXT - 1] = 0;

    int ofsx = popup_ofsx(), ofsy = popup_ofsy();
    popuptext_t cur;
    popuptext_init(&cur, dc, ofsx, ofsy);
    wchar_t a[64], b[64], text[POPUPTEXT_MAX];

    wcscpy(a, L"");
    wcscpy(b, L"");
    format_bytes(a, 64, status.bytes_done);
    format_bytes(b, 64, status.bytes_wanted);
    long long percent = status.bytes_wanted ? status.bytes_done * 100 / status.bytes_wanted : 0;
    fillarg_t downloaded[3] = {fill_text(a), fill_text(b), fill_int((int)percent)};
    popuptext_label(&cur, lang_text(STR_DWN_DOWNLOADED), L"%s",
                    fill(text, POPUPTEXT_MAX, STR_DWN_DOWNLOADED_F, downloaded, 3));
    wcscpy(a, L"");
    format_bytes(a, 64, status.bytes_uploaded);
    popuptext_label(&cur, lang_text(STR_DWN_UPLOADED), L"%s", a);
    format_duration(a, 64, (uint32_t)status.elapsed_ms);
    popuptext_label(&cur, lang_text(STR_DWN_ELAPSED), L"%s", a);
    format_duration(a, 64, (uint32_t)status.remaining_ms);
    popuptext_label(&cur, lang_text(STR_DWN_REMAINING), L"%s", a);

    cur.y += cur.line_height;
    if (status.state_text) popuptext_label(&cur, lang_text(STR_DWN_STATUS), L"%s", status.state_text);
    if (status.error_text[0]) {
        COLORREF normal = cur.colour;
        cur.colour = (COLORREF)theme_num(POPUP_CMP_INVALID_COLOR);
        popuptext_label(&cur, lang_text(STR_DWN_ERROR), L"%s", status.error_text);
        cur.colour = normal;
    }
    wcscpy(a, L"");
    format_bytes_rate(a, 64, (uint32_t)status.download_rate, 1);
    popuptext_label(&cur, lang_text(STR_DWN_DOWNLOADSPEED), L"%s", a);
    wcscpy(a, L"");
    format_bytes_rate(a, 64, (uint32_t)status.upload_rate, 1);
    popuptext_label(&cur, lang_text(STR_DWN_UPLOADSPEED), L"%s", a);

    cur.y += cur.line_height;
    fillarg_t seeds[2] = {fill_int(status.seeds_connected), fill_int(status.seeds_known)};
    popuptext_label(&cur, lang_text(STR_DWN_SEEDS), L"%s", fill(text, POPUPTEXT_MAX, STR_DWN_SEEDS_F, seeds, 2));
    fillarg_t peers[2] = {fill_int(status.peers_connected), fill_int(status.peers_known)};
    popuptext_label(&cur, lang_text(STR_DWN_PEERS), L"%s", fill(text, POPUPTEXT_MAX, STR_DWN_SEEDS_F, peers, 2));
    wcscpy(a, L"");
    wcscpy(b, L"");
    format_bytes(a, 64, status.bytes_redundant);
    format_bytes(b, 64, status.bytes_failed);
    fillarg_t wasted[2] = {fill_text(a), fill_text(b)};
    popuptext_label(&cur, lang_text(STR_DWN_WASTED), L"%s", fill(text, POPUPTEXT_MAX, STR_DWN_WASTED_F, wasted, 2));

    popup_fitsize(popuptext_valueofs() + cur.widest + 2 * ofsx + POPUP_INDENT, cur.y + ofsy);
}
