/* datetext.cpp: driver dates in the short date form of a locale. */
#include "core/datetext.h"

#include <string.h>

int datetext_short(const int *date, wchar_t *text, int cap, LCID locale)
{
    if (cap < 1) return 0;
    text[0] = 0;
    int day = date[0], month = date[1], year = date[2];
    /* Driver dates come from INF files: the system time holds 16-bit fields, so a value
       out of range must not wrap into another valid date. */
    if (year < 1000 || year > 30827 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
    SYSTEMTIME st;
    memset(&st, 0, sizeof st);
    st.wYear = (WORD)year;
    st.wMonth = (WORD)month;
    st.wDay = (WORD)day;
    /* The round trip fills the weekday. File times start in 1601: earlier dates go to
       the date formatting as they are, and it checks them itself. */
    FILETIME ft;
    SYSTEMTIME normal;
    if (SystemTimeToFileTime(&st, &ft) && FileTimeToSystemTime(&ft, &normal)) st = normal;
    if (GetDateFormatW(locale, DATE_SHORTDATE, &st, NULL, text, cap)) return 1;
    text[0] = 0;
    return 0;
}
