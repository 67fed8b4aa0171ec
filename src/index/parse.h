/* parse.h: the INF parser, a cursor over one section of an INF text held in memory
   (narrow, ANSI). It hands out keys and their comma-separated values with quotes
   removed, lines continued by a final backslash joined and %key% references replaced
   from the [strings] table of the pack being filled, and reads dates, versions and
   feature-score bytes from tokens. Marked and UTF-16 texts are converted first. */
#ifndef TOLVANE_PARSE_H
#define TOLVANE_PARSE_H

#include <stdint.h>

#include "core/heap.h"
#include "core/datever.h"

struct driverpack_t;

#define PARSE_BUFSIZE 4096         /* expansion buffer, terminator included */
#define PARSE_HEAPSIZE (64 * 1024) /* first size of the expansion heap */

/* One section of an INF text. */
typedef struct parse_section_t {
    int32_t start;              /* byte offset of the first character after the header's "]" */
    int32_t end;                /* byte offset one past the section's last character */
} parse_section_t;

/* A cursor; owned by one parse on one thread, never shared. */
typedef struct parse_info_t {
    char *pos;                  /* next character to read */
    char *end;                  /* one past the last character of the section */
    char *begin;                /* first character of the section (never read before it) */
    char *tok_start;            /* current key or value; valid until parse_destroy */
    char *tok_end;              /* end of the token, exclusive */
    heap_t heap;                /* ID_PARSE: the current token when it was expanded or
                                   joined; emptied as the next token is read */
    char *heap_base;            /* owner base of heap */
    int64_t claimed;            /* bytes the heap took for tokens over the cursor's life */
    struct driverpack_t *pack;  /* its ID_STRINGS table supplies the [strings] values */
    int borrowed;               /* 1 when the token is a stored [strings] value itself,
                                   which later references read: never changed */
    char buf[PARSE_BUFSIZE];    /* scratch for building one expanded or joined token */
} parse_info_t;

/* Create and free. */

/* Stores the pack; the expansion heap (PARSE_HEAPSIZE) is made when a token first
   needs it. A heap that cannot be made is logged by heap_t, and expansions then fall
   back to the unexpanded token. */
void parse_create(parse_info_t *parse, struct driverpack_t *pack);
/* Logs "Parse_used %d\n" with the bytes the heap took for tokens when it took any,
   then frees it. */
void parse_destroy(parse_info_t *parse);

/* Reading. Tokens point into the INF text, into the pack's [strings] values or into
   the cursor's heap; a token is valid until the cursor's next parse_nextkey or
   parse_nextvalue, which reuse the heap, so that it never holds more than one token
   however many a line or a file expands. */

/* Places the cursor on a section of text (which must stay writable). */
void parse_entersection(parse_info_t *parse, char *text, const parse_section_t *section);
/* 1 when a key was found (the token), the position then just after its "="; 0 at
   the section end. */
int parse_nextkey(parse_info_t *parse);
/* 1 when a further value of the current line was read (the token); 0 at the line's end.
   Quoted parts lose their quotes ("" inside them is one quote) and join the text
   around them; a backslash that ends a line continues the line. A value of more
   than one piece is copied into the heap (cut at PARSE_BUFSIZE - 1 bytes). */
int parse_nextvalue(parse_info_t *parse);
/* The current token; its length is returned. */
int parse_token(const parse_info_t *parse, char **start, char **end);
/* Makes the current token one the caller may change in place (case): a stored
   [strings] value is first copied into the heap (cut at PARSE_BUFSIZE - 1 bytes
   when there is no memory for it). Returns the token's length. */
int parse_writabletoken(parse_info_t *parse);
/* Expands %key% references in the current token (the readers call it). */
void parse_expandvars(parse_info_t *parse);
/* Advances over blanks, tabs and backslashes, never past the section end. */
void parse_skipblanks(parse_info_t *parse);

/* Readers of a span [*pos, end). */

/* Reads a decimal number (atoi rules) at *pos, then steps past the leading digits
   and one separator. 0 when the span is exhausted. */
int parse_number(const char **pos, const char *end);
/* Month, day and year (a year below 100 gets 1900 added) into the record. */
void parse_datefield(const char *start, const char *end, datever_t *dv);
/* The four version parts into the record. */
void parse_versionfield(const char *start, const char *end, datever_t *dv);
/* The feature-score byte of a "featurescore" value (0x00FE reads FE). */
int parse_hexbyte(const char *start, const char *end);

/* Marked and UTF-16 INF text. */

/* What utf16_test finds. */
enum {
    INFTEXT_ANSI = 0,           /* the ANSI code page: parsed as it stands */
    INFTEXT_UTF16LE,            /* FF FE mark (first byte FF, fourth 0), or none and second byte 0 */
    INFTEXT_UTF16BE,            /* FE FF mark and third byte 0, or no mark and first byte 0 */
    INFTEXT_UTF8                /* EF BB BF mark */
};
/* INFTEXT_ANSI, or the kind of a text that must be converted first: a UTF-8 mark
   (3 bytes or more), or UTF-16 in a text longer than 4 bytes. */
int utf16_test(const char *text, int size);
/* The bytes that text (size bytes, of a kind utf16_test found) takes in the ANSI
   code page, its NUL not counted; -1 when the conversion fails ("Error:%d\n"). */
int utf16_ansisize(const char *text, int size);
/* Converts it (the mark skipped) into out (cap bytes; a NUL is added after the
   text). Returns the bytes produced; 0 when the conversion failed or out is too
   small ("Error:%d\n" logged), out then holding an empty text. */
int utf16_toansi(char *out, int cap, const char *text, int size);

#endif
