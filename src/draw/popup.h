/* popup.h: the contents of the hint popup that need no item list: the system
   information of the shown scan set, the about text and the download status. Each
   painter draws into the popup canvas (the GUI font already selected) with the
   primitives of popuptext.h and ends by handing its measured size to the popup. */
#ifndef TOLVANE_POPUP_H
#define TOLVANE_POPUP_H

#include <stdint.h>
#include <wchar.h>
#include <windows.h>

/* Painters, called while the popup paints; each ends with popup_fitsize. */

/* HINTKIND_SYSINFO: Windows, environment, board, battery and monitors of the shown
   state; an empty popup when there is none. */
void popup_systeminfo(HDC dc);
/* HINTKIND_ABOUT. */
void popup_abouttext(HDC dc);
/* HINTKIND_DOWNLOAD: from a copy of update_laststatus taken first. */
void popup_downloadstatus(HDC dc);

/* Text helpers (cap characters, always terminated). */

/* A byte count as format_bytes writes it, then STR_UPD_SEC when persec is set. Counts
   from 2^40 on leave the number as text was. */
void format_bytes_rate(wchar_t *text, int cap, int64_t count, int persec);
/* The largest non-zero unit of a duration and the next smaller one ("1 min 5 s");
   "\x221E" (infinity) under one second. */
void format_duration(wchar_t *text, int cap, uint32_t ms);

#endif
