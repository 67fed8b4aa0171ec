/* parse.cpp: the INF cursor, %key% expansion, and the date, version and
   feature-score readers. Every read is bounded by the section end: INF files are
   outside input and need not end with a line break or a NUL. */
#include "index/parse.h"

#include <ctype.h>
#include <string.h>
#include <windows.h>

#include "core/hash.h"
#include "core/log.h"
#include "core/strutil.h"
#include "index/driverpack.h"

void parse_create(parse_info_t *parse, driverpack_t *pack)
{
    parse->pos = parse->end = parse->begin = NULL;
    parse->tok_start = parse->tok_end = NULL;
    parse->pack = pack;
    parse->buf[0] = 0;
    heap_create(&parse->heap, ID_PARSE, &parse->heap_base, PARSE_HEAPSIZE, 1);
}

void parse_destroy(parse_info_t *parse)
{
    if (parse->heap.used) log_tofile("Parse_used %d\n", parse->heap.used);
    heap_destroy(&parse->heap);
}

void parse_entersection(parse_info_t *parse, char *text, const parse_section_t *section)
{
    parse->begin = parse->pos = text + section->start;
    parse->end = text + section->end;
    parse->tok_start = parse->tok_end = parse->pos;
}

int parse_token(const parse_info_t *parse, char **start, char **end)
{
    if (start) *start = parse->tok_start;
    if (end) *end = parse->tok_end;
    return (int)(parse->tok_end - parse->tok_start);
}

void parse_skipblanks(parse_info_t *parse)
{
    while (parse->pos < parse->end &&
           (*parse->pos == ' ' || *parse->pos == '\t' || *parse->pos == '\\'))
        parse->pos++;
}

/* Moves to the next carriage return or line feed (or the section end). */
static void skip_toeol(parse_info_t *parse)
{
    while (parse->pos < parse->end && *parse->pos != '\r' && *parse->pos != '\n') parse->pos++;
}

/* End of a token less trailing blanks and tabs, never before its start. */
static char *trim_end(char *start, char *end)
{
    while (end > start && (end[-1] == ' ' || end[-1] == '\t')) end--;
    return end;
}

int parse_nextkey(parse_info_t *parse)
{
    parse->tok_start = parse->tok_end = parse->pos;
    for (;;) {
        while (parse->pos < parse->end) {
            char c = *parse->pos;
            if (c == ' ' || c == '\t' || c == '\\' || c == '\r' || c == '\n' || c == 0x1A)
                parse->pos++;
            else if (c == ';')
                skip_toeol(parse);
            else
                break;
        }
        if (parse->pos >= parse->end) return 0;

        char *start = parse->pos;
        while (parse->pos < parse->end && *parse->pos != '=' && *parse->pos != '\r' &&
               *parse->pos != '\n' && *parse->pos != ';')
            parse->pos++;
        if (parse->pos >= parse->end) return 0;
        if (*parse->pos == ';') {
            /* The rest of the line is a comment; the key starts again on the next line. */
            skip_toeol(parse);
            continue;
        }
        if (*parse->pos != '=') continue;  /* a line without "=" */

        char *end = trim_end(start, parse->pos);
        parse->pos++;
        if (start < end && *start == '"') {
            /* "Name" = x: both quotes go; a lone quote leaves an empty key. */
            start++;
            end = end - 1 > start ? end - 1 : start;
        }
        parse->tok_start = start;
        parse->tok_end = end;
        parse_expandvars(parse);
        return 1;
    }
}

int parse_nextvalue(parse_info_t *parse)
{
    char *p = parse->pos;
    parse->tok_start = parse->tok_end = p;
    /* Values follow only the "=" of a key or a ","; anything else ended the line. */
    if (p <= parse->begin || p > parse->end || (p[-1] != ',' && p[-1] != '=')) return 0;
    parse_skipblanks(parse);
    p = parse->pos;
    if (p >= parse->end) return 0;

    if (*p == '"') {
        char *start = p + 1, *q = start;
        while (q < parse->end && *q != '"' && *q != '\r' && *q != '\n') q++;
        parse->tok_start = start;
        parse->tok_end = q;
        if (q < parse->end && *q == '"') {
            /* Past the quote and the separator that follows it, never past the end. */
            parse->pos = q + 2 <= parse->end ? q + 2 : parse->end;
        } else {
            parse->pos = q;
        }
        parse_expandvars(parse);
        return 1;
    }

    char *q = p;
    while (q < parse->end && *q != '\r' && *q != '\n' && *q != ';' && *q != ',') q++;
    parse->tok_start = p;
    parse->tok_end = trim_end(p, q);
    if (q < parse->end && *q == ',') {
        parse->pos = q + 1;
        parse_expandvars(parse);
        return 1;
    }
    /* A line end, a comment or the section end (a last line without a line break,
       whose value is kept): the next call returns 0. */
    parse->pos = q;
    if (parse->tok_end == parse->tok_start) return 0;
    parse_expandvars(parse);
    return 1;
}

/* Looks a reference key up in the pack's strings; lower-cases it in place first.
   Returns the stored value or NULL. */
static const char *lookup_string(parse_info_t *parse, char *key, int len)
{
    /* An empty key ("%%") is never a reference. */
    if (len <= 0 || !parse->pack) return NULL;
    mem_tolower(key, len);
    int found = 0;
    int value = hash_lookup(&parse->pack->strings, key, len, &found);
    return found ? (const char *)(intptr_t)value : NULL;
}

void parse_expandvars(parse_info_t *parse)
{
    char *s = parse->tok_start, *e = parse->tok_end;
    if (!s || e <= s || !memchr(s, '%', (size_t)(e - s))) return;

    if (*s == '%') {
        int len = (int)(e - s) - 1;
        if (e[-1] == '%' && e - 1 > s) len--;
        const char *value = lookup_string(parse, s + 1, len);
        if (value) {
            /* The stored value itself: no copy. */
            parse->tok_start = (char *)value;
            parse->tok_end = (char *)value + strlen(value);
            return;
        }
    }

    /* General form; a result longer than the buffer is cut. */
    char *buf = parse->buf;
    const int room = PARSE_BUFSIZE - 1;
    int n = 0, replaced = 0;
    char *p = s;
    while (p < e && n < room) {
        if (*p == '%') {
            char *close = (char *)memchr(p + 1, '%', (size_t)(e - p - 1));
            const char *value = close ? lookup_string(parse, p + 1, (int)(close - p - 1)) : NULL;
            if (value) {
                int len = (int)strlen(value);
                if (len > room - n) len = room - n;
                memcpy(buf + n, value, (size_t)len);
                n += len;
                replaced++;
                p = close + 1;
                continue;
            }
        }
        buf[n++] = *p++;
    }
    if (!replaced) return;
    buf[n] = 0;
    int offset = heap_claim(&parse->heap, n + 1);
    if (offset < 0) return;  /* no memory (logged): the token stays unexpanded */
    memcpy(parse->heap_base + offset, buf, (size_t)n + 1);
    parse->tok_start = parse->heap_base + offset;
    parse->tok_end = parse->tok_start + n;
}

int parse_number(const char **pos, const char *end)
{
    const char *p = *pos;
    if (!p || p >= end) return 0;
    /* atoi over a span that need not end with a NUL. */
    const char *q = p;
    while (q < end && isspace((unsigned char)*q)) q++;
    int neg = 0;
    if (q < end && (*q == '+' || *q == '-')) {
        neg = *q == '-';
        q++;
    }
    uint32_t v = 0;
    while (q < end && *q >= '0' && *q <= '9') v = v * 10 + (uint32_t)(*q++ - '0');
    int result = (int)(neg ? 0u - v : v);

    while (p < end && *p >= '0' && *p <= '9') p++;
    if (p < end) p++;  /* the separator */
    *pos = p;
    return result;
}

void parse_datefield(const char *start, const char *end, datever_t *dv)
{
    const char *p = start;
    while (p < end && !(*p >= '0' && *p <= '9')) p++;
    dv->month = parse_number(&p, end);
    dv->day = parse_number(&p, end);
    dv->year = parse_number(&p, end);
    if (dv->year < 100) dv->year += 1900;
}

void parse_versionfield(const char *start, const char *end, datever_t *dv)
{
    const char *p = start;
    dv->v1 = parse_number(&p, end);
    dv->v2 = parse_number(&p, end);
    dv->v3 = parse_number(&p, end);
    dv->v4 = parse_number(&p, end);
}

static int hexdigit(char c)
{
    int u = toupper((unsigned char)c);
    return u <= '9' ? u - 0x30 : u - 0x37;
}

int parse_hexbyte(const char *start, const char *end)
{
    const char *p = start;
    while (p < end && (*p == '0' || *p == 'x')) p++;
    if (p >= end) return 0;
    if (p + 1 >= end) return hexdigit(p[0]) & 0xFF;
    return (hexdigit(p[0]) * 16 + hexdigit(p[1])) & 0xFF;
}

int utf16_test(const char *text, int size)
{
    if (!text || size <= 4) return 0;
    return ((unsigned char)text[0] == 0xFF && text[3] == 0) || text[0] == 0;
}

int utf16_toansi(char *out, int cap, const char *text, int size)
{
    if (cap <= 0) return 0;
    out[0] = 0;
    const char *src = text;
    int units = size / 2;
    if ((unsigned char)text[0] == 0xFF) {
        src += 2;
        units--;
    }
    if (units <= 0) return 0;
    /* Room for the NUL after the text. */
    int n = WideCharToMultiByte(CP_ACP, 0, (const wchar_t *)src, units, out, cap - 1, NULL, NULL);
    if (n <= 0) {
        log_error("Error:%d\n", (int)GetLastError());
        out[0] = 0;
        return 0;
    }
    out[n] = 0;
    return n;
}
