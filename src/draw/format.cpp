/* format.cpp: the checked pattern filler and the text formatters. */
#include "draw/format.h"

#include <string.h>

#include "core/datetext.h"
#include "core/log.h"
#include "draw/listpaint.h"
#include "draw/vault.h"
#include "gui/manager.h"
#include "matcher/matcher.h"

/* Longest conversion the filler accepts, "%" and the letter included. */
#define CONV_MAX 16

/* Appends text to the cap characters of out, cutting what does not fit. */
static void text_append(wchar_t *out, int cap, const wchar_t *text)
{
    int n = (int)wcslen(out);
    while (*text && n < cap - 1) out[n++] = *text++;
    out[n] = 0;
}

/* Copies text into out, cut to cap characters. */
static void text_copy(wchar_t *out, int cap, const wchar_t *text)
{
    if (cap < 1) return;
    out[0] = 0;
    text_append(out, cap, text);
}

/* Copies a pattern that is written as it stands, cut to cap characters, with "%%"
   as the "%" it stands for, so that a refused pattern reads as its author meant. */
static void text_copyliteral(wchar_t *out, int cap, const wchar_t *pattern)
{
    if (cap < 1) return;
    int n = 0;
    for (const wchar_t *p = pattern; *p && n < cap - 1; p++) {
        out[n++] = *p;
        if (p[0] == L'%' && p[1] == L'%') p++;
    }
    out[n] = 0;
}

/* Reads the conversion that starts at p (on its "%"): flags, width, precision, letter.
   Returns its length and sets *letter; 0 when it is not of that plain form, and when
   '#' comes with a letter other than x or X, or '+' or ' ' with one other than d or i:
   what the runtime makes of those is not one to rely on. */
static int conv_read(const wchar_t *p, wchar_t *letter)
{
    int i = 1, alternate = 0, sign = 0;
    for (; p[i] && wcschr(L"-+ #0", p[i]); i++) {
        if (p[i] == L'#') alternate = 1;
        if (p[i] == L'+' || p[i] == L' ') sign = 1;
    }
    for (int digits = 0; p[i] >= L'0' && p[i] <= L'9'; i++)
        if (++digits > 3) return 0;
    if (p[i] == L'.') {
        i++;
        for (int digits = 0; p[i] >= L'0' && p[i] <= L'9'; i++)
            if (++digits > 3) return 0;
    }
    if (!p[i] || i + 1 > CONV_MAX) return 0;
    if (alternate && p[i] != L'x' && p[i] != L'X') return 0;
    if (sign && p[i] != L'd' && p[i] != L'i') return 0;
    *letter = p[i];
    return i + 1;
}

/* 1 when the conversion letter reads an argument of this kind and nothing else. */
static int conv_fits(wchar_t letter, int kind)
{
    if (kind == FILL_INT) return letter && wcschr(L"diuxX", letter) != NULL;
    if (kind == FILL_TEXT) return letter == L's';
    return 0;
}

/* 1 when the conversions of pattern are exactly args, in order and kind. */
static int pattern_matches(const wchar_t *pattern, const fillarg_t *args, int count)
{
    int used = 0;
    for (const wchar_t *p = pattern; *p; p++) {
        if (*p != L'%') continue;
        if (p[1] == L'%') {
            p++;
            continue;
        }
        wchar_t letter = 0;
        int n = conv_read(p, &letter);
        if (n == 0 || used >= count || !conv_fits(letter, args[used].kind)) return 0;
        used++;
        p += n - 1;
    }
    return used == count;
}

int format_fill(wchar_t *text, int cap, const wchar_t *pattern, const fillarg_t *args, int count)
{
    if (cap < 1) return 0;
    if (!pattern) pattern = L"";
    if (!pattern_matches(pattern, args, count)) {
        text_copyliteral(text, cap, pattern);
        return 0;
    }
    int n = 0, used = 0;
    text[0] = 0;
    for (const wchar_t *p = pattern; *p && n < cap - 1;) {
        if (*p != L'%') {
            text[n++] = *p++;
            continue;
        }
        if (p[1] == L'%') {
            text[n++] = L'%';
            p += 2;
            continue;
        }
        /* One checked conversion, formatted alone with its one argument. */
        wchar_t letter = 0, conv[CONV_MAX + 1];
        int len = conv_read(p, &letter);
        memcpy(conv, p, len * sizeof(wchar_t));
        conv[len] = 0;
        const fillarg_t *arg = &args[used++];
        if (arg->kind == FILL_INT)
            n += wformat(text + n, cap - n, conv, arg->number);
        else
            n += wformat(text + n, cap - n, conv, arg->text ? arg->text : L"");
        p += len;
    }
    text[n] = 0;
    return 1;
}

void format_bytes(wchar_t *text, int cap, long long size)
{
    if (size < 1024)
        wformat(text, cap, L"%d %s", (int)size, lang_text(STR_UPD_BYTES));
    else if (size < 1048576)
        wformat(text, cap, L"%.03f %s", size / 1024.0, lang_text(STR_UPD_KB));
    else if (size < (1LL << 30))
        wformat(text, cap, L"%.03f %s", size / 1048576.0, lang_text(STR_UPD_MB));
    else if (size < (1LL << 40))
        wformat(text, cap, L"%.03f %s", size / 1073741824.0, lang_text(STR_UPD_GB));
}

const statuspair_t status_pairs[STATUS_PAIRS] = {
    {CAND_NEWER | CAND_BETTER, STR_STATUS_BETTER_NEW, BOX_STYLE_BN},
    {CAND_NEWER | CAND_SAME, STR_STATUS_SAME_NEW, BOX_STYLE_SN},
    {CAND_NEWER | CAND_WORSE, STR_STATUS_WORSE_NEW, BOX_STYLE_WN},
    {CAND_CURRENT | CAND_BETTER, STR_STATUS_BETTER_CUR, BOX_STYLE_BC},
    {CAND_CURRENT | CAND_SAME, STR_STATUS_SAME_CUR, BOX_STYLE_SC},
    {CAND_CURRENT | CAND_WORSE, STR_STATUS_WORSE_CUR, BOX_STYLE_WC},
    {CAND_OLDER | CAND_BETTER, STR_STATUS_BETTER_OLD, BOX_STYLE_BO},
    {CAND_OLDER | CAND_SAME, STR_STATUS_SAME_OLD, BOX_STYLE_SO},
    {CAND_OLDER | CAND_WORSE, STR_STATUS_WORSE_OLD, BOX_STYLE_WO},
};

const wchar_t *format_status(wchar_t *text, int cap, const listitem_t *item)
{
    if (cap < 1) return text;
    text[0] = 0;
    if (const candidate_t *cand = item->candidate) {
        int status = cand->status;
        if (status & CAND_INVALID) {
            text_append(text, cap, lang_text(STR_STATUS_INVALID));
        } else if (status & CAND_MISSING) {
            text_append(text, cap, lang_text(STR_STATUS_MISSING));
        } else {
            for (int i = 0; i < STATUS_PAIRS; i++)
                if ((status & status_pairs[i].bits) == status_pairs[i].bits)
                    text_append(text, cap, lang_text(status_pairs[i].text));
        }
        if (status & CAND_DUP) text_append(text, cap, lang_text(STR_STATUS_DUP));
        if (cand->validity <= VALIDITY_ACCEPTED) text_append(text, cap, lang_text(STR_STATUS_NOTSIGNED));
        if (candidate_isremote(cand)) text_append(text, cap, lang_text(STR_UPD_WEBSTATUS));
        return text;
    }
    int devres = item->devresult ? item->devresult->status : 0;
    if (devres == DEVRES_STANDARD)
        text_append(text, cap, lang_text(STR_STATUS_NF_STANDARD));
    else if (devres == DEVRES_UNKNOWN)
        text_append(text, cap, lang_text(STR_STATUS_NF_UNKNOWN));
    else if (devres == DEVRES_MISSING)
        text_append(text, cap, lang_text(STR_STATUS_NF_MISSING));
    return text;
}

void format_date(const int *date, wchar_t *text, int cap, LCID locale)
{
    if (cap < 1) return;
    if (!datetext_short(date, text, cap, locale)) text_copy(text, cap, lang_text(STR_HINT_UNKNOWN));
}

void format_version(const int *version, wchar_t *text, int cap)
{
    if (version[0] < 0)
        wformat(text, cap, L"%s%s", lang_text(STR_HINT_VERSION), lang_text(STR_HINT_UNKNOWN));
    else
        wformat(text, cap, L"%s%d.%d.%d.%d", lang_text(STR_HINT_VERSION), version[0], version[1],
                version[2], version[3]);
}
