/* strutil.h: small string helpers of every module. Narrow text is single-byte text
   in the user's code page (the C library's locale, set when the log starts); wide
   text is UTF-16. Helpers that change text in place take the buffer's capacity. */
#ifndef TOLVANE_STRUTIL_H
#define TOLVANE_STRUTIL_H

#include <ctype.h>
#include <wchar.h>

#define EXPANDENV_MAX 32767   /* characters of an expansion, terminator included */

/* Case mapping of n bytes in place, each taken as unsigned char, with the C
   library's toupper / tolower. */
void mem_toupper(char *bytes, int n);
void mem_tolower(char *bytes, int n);
/* One byte as mem_tolower and mem_toupper map it. ASCII maps alike in every code
   page, so it is done here: INF text is mostly ASCII, and a call into the C library
   per byte was a good part of the cost of indexing. */
inline char byte_tolower(char c)
{
    unsigned char u = (unsigned char)c;
    if (u < 0x80) return (char)(u >= 'A' && u <= 'Z' ? u + 32 : u);
    return (char)tolower(u);
}
inline char byte_toupper(char c)
{
    unsigned char u = (unsigned char)c;
    if (u < 0x80) return (char)(u >= 'a' && u <= 'z' ? u - 32 : u);
    return (char)toupper(u);
}

/* Returns a new lower-cased copy (the caller frees it); NULL when out of memory
   ("No mem %d\n" logged). */
char *strdup_lower(const char *text);
/* Returns a new copy of n bytes and a zero byte (the caller frees it); NULL when n
   is negative or memory is out (logged). */
char *memdupz(const void *bytes, int n);

/* Replaces the first occurrence of pattern, found without regard to case, by
   replacement, in text (capacity characters, terminator included); what follows the
   occurrence is kept. replacement must not lie inside text. Returns 1; 0 when the
   pattern is empty or absent, or when the result would not fit (logged), the text
   then being unchanged. */
int wstrreplace(wchar_t *text, int capacity, const wchar_t *pattern, const wchar_t *replacement);
/* Expands environment variables in path (capacity characters) in place. Returns 1;
   0 when the expansion fails, exceeds EXPANDENV_MAX or does not fit (logged), the
   path then being unchanged. */
int expandenv(wchar_t *path, int capacity);

/* Returns the first character that is not a blank, tab, line feed, vertical tab,
   form feed or carriage return (the terminator at the latest). */
const wchar_t *wskip_blanks(const wchar_t *text);
inline wchar_t *wskip_blanks(wchar_t *text)
{
    return const_cast<wchar_t *>(wskip_blanks(const_cast<const wchar_t *>(text)));
}
/* Turns wide text into narrow text in the same buffer, keeping the low byte of each
   character. Returns the bytes written, terminator included. */
int wnarrow_inplace(wchar_t *text);

/* The code page in which the C runtime converts between wide and narrow text: that of
   its current locale (the user's default once the log has started); in the "C"
   locale, which has none, the ANSI code page. */
unsigned crt_codepage(void);

#endif
