/* datetext.h: a driver date as text in the short date form of a locale, for the log
   and the window alike. */
#ifndef TOLVANE_DATETEXT_H
#define TOLVANE_DATETEXT_H

#include <wchar.h>
#include <windows.h>

/* date: day, month and year, as a driver date holds them. Writes the short date form of
   locale into text (cap characters, always terminated). Returns 1; 0 with an empty
   text for a year below 1000, a field out of range, a date that the system cannot
   format and a text that does not fit. */
int datetext_short(const int *date, wchar_t *text, int cap, LCID locale);

#endif
