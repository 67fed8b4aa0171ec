/* format.h: the text helpers that the list, the popups and the log share: the checked
   filler of language patterns, byte counts, status texts, dates and versions. Every
   helper writes into the caller's buffer of cap characters, always terminated, and
   cuts what does not fit. */
#ifndef TOLVANE_FORMAT_H
#define TOLVANE_FORMAT_H

#include <wchar.h>
#include <windows.h>

/* Kinds of a pattern argument. */
#define FILL_INT  1             /* a 32-bit int, for %d %i %u %x %X */
#define FILL_TEXT 2             /* a wide text, for %s */

/* One argument of a language pattern. */
typedef struct fillarg_t {
    int kind;                   /* FILL_INT or FILL_TEXT */
    int number;                 /* the value of a FILL_INT */
    const wchar_t *text;        /* the value of a FILL_TEXT; NULL prints as empty */
} fillarg_t;

inline fillarg_t fill_int(int number)
{
    fillarg_t arg = {FILL_INT, number, NULL};
    return arg;
}

inline fillarg_t fill_text(const wchar_t *text)
{
    fillarg_t arg = {FILL_TEXT, 0, text};
    return arg;
}

struct listitem_t;

/* One date and score pair of a candidate's status bits: its status text and its list
   item style. The pairs are tested in table order. */
typedef struct statuspair_t {
    int bits;                   /* a date bit and a score bit (CAND_*): both must be set */
    int text;                   /* its language key */
    int box;                    /* its item style (BOX_STYLE_*) */
} statuspair_t;

#define STATUS_PAIRS 9          /* newer, same date, older, each better, same, worse */
extern const statuspair_t status_pairs[STATUS_PAIRS];

/* Fills a language pattern: only when its conversions are exactly the count arguments,
   in their order and of their kinds (flags, a width and a precision of up to three
   digits allowed, '#' only with x and X, '+' and ' ' only with d and i; "%%" prints
   "%"), are they filled in. Any other pattern ("%n", "%S", "%*d", a missing or an
   extra conversion) is written as it stands, but for "%%" written as "%". Returns 1
   when filled, 0 when written as it stands (or cap is below 1). */
int format_fill(wchar_t *text, int cap, const wchar_t *pattern, const fillarg_t *args, int count);

/* A byte count with the unit texts: "%d %s" below 1 KiB (negative counts included),
   then "%.03f %s" in KB, MB and GB; from 2^40 on the text is left as it was. */
void format_bytes(wchar_t *text, int cap, long long size);
/* The status text of an item (the pieces of its candidate's status, or of its device
   result's status); empty for neither. Returns text. */
const wchar_t *format_status(wchar_t *text, int cap, const struct listitem_t *item);
/* date: day, month and year, as a driver date holds them. The short date form of
   locale (the shown state's); STR_HINT_UNKNOWN for a year below 1000 and for a date
   the system cannot convert. */
void format_date(const int *date, wchar_t *text, int cap, LCID locale);
/* version: the four parts of a driver version. STR_HINT_VERSION and "%d.%d.%d.%d", or
   STR_HINT_VERSION and STR_HINT_UNKNOWN when the first part is negative. */
void format_version(const int *version, wchar_t *text, int cap);

#endif
