/* parse.cpp: the INF cursor, %key% expansion, the date, version and feature-score
   readers, and the conversion of marked and UTF-16 text. Every read is bounded by
   the section end: INF files are outside input and need not end with a line break
   or a NUL. */
#include "index/parse.h"

#include <ctype.h>
#include <limits.h>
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
    parse->borrowed = 0;
    parse->buf[0] = 0;
    /* Made when a token first needs it: most INF files expand nothing that must be
       copied, and three cursors per file would allocate it for nothing. */
    memset(&parse->heap, 0, sizeof parse->heap);
    parse->heap_base = NULL;
    parse->claimed = 0;
}

/* Claims n bytes of the expansion heap, making it on first use. Returns their
   offset, -1 when there is no memory (logged). */
static int parse_claim(parse_info_t *parse, int n)
{
    if (!parse->heap.block && !heap_create(&parse->heap, ID_PARSE, &parse->heap_base, PARSE_HEAPSIZE, 1)) return -1;
    int offset = heap_claim(&parse->heap, n);
    if (offset >= 0) parse->claimed += n;
    return offset;
}

/* The token read before is done with: its bytes in the heap are given back. */
static void parse_release(parse_info_t *parse)
{
    if (parse->heap.used) (void)heap_truncate(&parse->heap, 0);
    parse->borrowed = 0;
}

void parse_destroy(parse_info_t *parse)
{
    if (parse->claimed) log_tofile("Parse_used %d\n", parse->claimed > INT_MAX ? INT_MAX : (int)parse->claimed);
    heap_destroy(&parse->heap);
}

void parse_entersection(parse_info_t *parse, char *text, const parse_section_t *section)
{
    parse->begin = parse->pos = text + section->start;
    parse->end = text + section->end;
    parse->tok_start = parse->tok_end = parse->pos;
    parse->borrowed = 0;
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

/* A set of bytes, made at compile time, for the scanning loops: one look-up per
   character instead of a test for each byte of the set. */
struct byteset_t {
    bool has[256];
};

static constexpr byteset_t byteset(const char *chars, bool nul = false)
{
    byteset_t set{};
    for (; *chars; chars++) set.has[(unsigned char)*chars] = true;
    set.has[0] = nul;
    return set;
}

static constexpr byteset_t LINE_ENDS = byteset("\r\n");
/* What is skipped before a key: blanks, backslashes, line ends and the old end-of-file
   mark 0x1A. */
static constexpr byteset_t KEY_SKIP = byteset(" \t\\\r\n\x1A");
/* What ends a key: its "=", a line end or a comment. */
static constexpr byteset_t KEY_ENDS = byteset("=\r\n;");
/* What ends a run of ordinary characters in a value. */
static constexpr byteset_t RUN_ENDS = byteset(" \t\r\n;,\"\\");
static constexpr byteset_t PERCENT = byteset("%");

/* p moved on over the bytes of set, never past end. */
static char *skip_set(char *p, const char *end, const byteset_t &set)
{
    while (p < end && set.has[(unsigned char)*p]) p++;
    return p;
}

/* p moved on to the first byte of set, or end. */
static char *find_set(char *p, const char *end, const byteset_t &set)
{
    while (p < end && !set.has[(unsigned char)*p]) p++;
    return p;
}

/* Moves to the next carriage return or line feed (or the section end). */
static void skip_toeol(parse_info_t *parse)
{
    parse->pos = find_set(parse->pos, parse->end, LINE_ENDS);
}

/* End of a token less trailing blanks and tabs, never before its start. */
static char *trim_end(char *start, char *end)
{
    while (end > start && (end[-1] == ' ' || end[-1] == '\t')) end--;
    return end;
}

int parse_nextkey(parse_info_t *parse)
{
    parse_release(parse);
    parse->tok_start = parse->tok_end = parse->pos;
    for (;;) {
        for (;;) {
            parse->pos = skip_set(parse->pos, parse->end, KEY_SKIP);
            if (parse->pos >= parse->end || *parse->pos != ';') break;
            skip_toeol(parse);
        }
        if (parse->pos >= parse->end) return 0;

        char *start = parse->pos;
        parse->pos = find_set(parse->pos, parse->end, KEY_ENDS);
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

/* Where the line goes on when the backslash at p ends it (blanks and a comment may
   follow it): past the line end and the blanks that open the next line. The section
   end counts as a line end. NULL when the backslash is an ordinary character. */
static char *continuation(const parse_info_t *parse, char *p)
{
    char *q = p + 1, *end = parse->end;
    while (q < end && (*q == ' ' || *q == '\t')) q++;
    if (q < end && *q == ';')
        while (q < end && *q != '\r' && *q != '\n') q++;
    if (q >= end) return end;
    if (*q != '\r' && *q != '\n') return NULL;
    q += (*q == '\r' && q + 1 < end && q[1] == '\n') ? 2 : 1;
    while (q < end && (*q == ' ' || *q == '\t')) q++;
    return q;
}

/* A value read in pieces (quoted parts, lines joined by a backslash). One piece, the
   usual case, stays a span of the text; more are joined in the cursor's buffer. */
typedef struct pieces_t {
    char *start;                /* the span, while there is only one piece */
    char *end;
    int joined;                 /* 1 once the value lives in the buffer */
    int length;                 /* bytes in the buffer */
} pieces_t;

static void pieces_add(parse_info_t *parse, pieces_t *v, char *s, char *e)
{
    if (e <= s) return;
    if (!v->joined) {
        if (v->end == v->start || s == v->end) {
            if (v->end == v->start) v->start = s;
            v->end = e;
            return;
        }
        v->joined = 1;
        v->length = 0;
        pieces_add(parse, v, v->start, v->end);
    }
    /* A joined value longer than the buffer is cut, as an expansion is. */
    int n = (int)(e - s), room = PARSE_BUFSIZE - 1 - v->length;
    if (n > room) n = room;
    memcpy(parse->buf + v->length, s, (size_t)n);
    v->length += n;
}

/* Makes the value the token: a joined one is copied into the expansion heap. */
static void pieces_finish(parse_info_t *parse, pieces_t *v)
{
    parse->tok_start = v->start;
    parse->tok_end = v->end;
    if (!v->joined) return;
    int offset = parse_claim(parse, v->length + 1);
    if (offset < 0) return;  /* no memory (logged): the first piece stays the value */
    memcpy(parse->heap_base + offset, parse->buf, (size_t)v->length);
    parse->heap_base[offset + v->length] = 0;
    parse->tok_start = parse->heap_base + offset;
    parse->tok_end = parse->tok_start + v->length;
}

int parse_nextvalue(parse_info_t *parse)
{
    parse_release(parse);
    char *p = parse->pos, *end = parse->end;
    parse->tok_start = parse->tok_end = p;
    /* Values follow only the "=" of a key or a ","; anything else ended the line. */
    if (p <= parse->begin || p > end || (p[-1] != ',' && p[-1] != '=')) return 0;
    /* Blanks and backslashes before the value; a backslash that ends its line
       continues the value on the next one, as Windows reads INF files. */
    for (;;) {
        while (p < end && (*p == ' ' || *p == '\t')) p++;
        if (p >= end || *p != '\\') break;
        char *next = continuation(parse, p);
        p = next ? next : p + 1;
    }
    parse->pos = parse->tok_start = parse->tok_end = p;
    if (p >= end) return 0;

    pieces_t v = {p, p, 0, 0};
    int quoted = 0;
    char *blanks = NULL;        /* blanks after unquoted text: kept only when more follows */
    for (;;) {
        if (p >= end || *p == '\r' || *p == '\n' || *p == ';' || *p == ',') break;
        if (*p == '"') {
            /* Quoted text; a doubled quote inside stands for one quote. */
            quoted = 1;
            if (blanks) pieces_add(parse, &v, blanks, p);
            blanks = NULL;
            char *q = p + 1;
            for (;;) {
                char *r = q;
                while (r < end && *r != '"' && *r != '\r' && *r != '\n') r++;
                if (r + 1 < end && r[0] == '"' && r[1] == '"') {
                    pieces_add(parse, &v, q, r + 1);
                    q = r + 2;
                    continue;
                }
                pieces_add(parse, &v, q, r);
                p = r;
                break;
            }
            if (p < end && *p == '"') {
                p++;
                continue;
            }
            /* No closing quote: the value ends at the line end. */
            break;
        }
        if (*p == '\\') {
            char *next = continuation(parse, p);
            if (next) {
                /* The line goes on; blanks before the backslash are dropped. */
                blanks = NULL;
                p = next;
                continue;
            }
        }
        if (*p == ' ' || *p == '\t') {
            if (!blanks) blanks = p;
            p++;
            continue;
        }
        /* A run of ordinary characters (p may be a backslash that continues nothing). */
        char *q = find_set(p + 1, end, RUN_ENDS);
        if (blanks) pieces_add(parse, &v, blanks, p);
        blanks = NULL;
        pieces_add(parse, &v, p, q);
        p = q;
    }
    pieces_finish(parse, &v);
    int any = quoted || parse->tok_end > parse->tok_start;
    if (p < end && *p == ',') {
        /* Past the ","; even an empty value counts, so ",," yields one. */
        parse->pos = p + 1;
        parse_expandvars(parse);
        return 1;
    }
    /* A line end, a comment or the section end (a last line without a line break,
       whose value is kept): the next call returns 0. */
    parse->pos = p;
    if (!any) return 0;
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
    return driverpack_getstring(parse->pack, key, len);
}

void parse_expandvars(parse_info_t *parse)
{
    char *s = parse->tok_start, *e = parse->tok_end;
    if (!s || e <= s || find_set(s, e, PERCENT) == e) return;

    if (*s == '%') {
        int len = (int)(e - s) - 1;
        if (e[-1] == '%' && e - 1 > s) len--;
        const char *value = lookup_string(parse, s + 1, len);
        if (value) {
            /* The stored value itself: no copy (parse_writabletoken makes one). */
            parse->tok_start = (char *)value;
            parse->tok_end = (char *)value + strlen(value);
            parse->borrowed = 1;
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
    int offset = parse_claim(parse, n + 1);
    if (offset < 0) return;  /* no memory (logged): the token stays unexpanded */
    memcpy(parse->heap_base + offset, buf, (size_t)n + 1);
    parse->tok_start = parse->heap_base + offset;
    parse->tok_end = parse->tok_start + n;
}

int parse_writabletoken(parse_info_t *parse)
{
    int n = (int)(parse->tok_end - parse->tok_start);
    if (!parse->borrowed) return n;
    parse->borrowed = 0;
    int offset = parse_claim(parse, n + 1);
    char *copy = offset >= 0 ? parse->heap_base + offset : parse->buf;
    if (offset < 0 && n > PARSE_BUFSIZE - 1) n = PARSE_BUFSIZE - 1;  /* no memory (logged) */
    memcpy(copy, parse->tok_start, (size_t)n);
    copy[n] = 0;
    parse->tok_start = copy;
    parse->tok_end = copy + n;
    return n;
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
    if (!text || size < 3) return INFTEXT_ANSI;
    const unsigned char *b = (const unsigned char *)text;
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return INFTEXT_UTF8;
    if (size <= 4) return INFTEXT_ANSI;
    if (b[0] == 0xFF && b[3] == 0) return INFTEXT_UTF16LE;
    if (b[0] == 0xFE && b[1] == 0xFF && b[2] == 0) return INFTEXT_UTF16BE;
    /* Without a mark: an INF text opens with an ASCII character, whose other byte is 0. */
    if (b[0] == 0) return INFTEXT_UTF16BE;
    if (b[1] == 0) return INFTEXT_UTF16LE;
    return INFTEXT_ANSI;
}

#define CONVERT_UNITS 4096         /* UTF-16 units converted at a time */

/* The conversion of a marked or UTF-16 text to the ANSI code page, in pieces through
   a small buffer of native UTF-16, so that no copy of the whole text is needed. out
   NULL only counts. Returns the bytes produced; -1 when a conversion failed
   ("Error:%d\n" logged), also when out (cap bytes, the NUL included) is too small. */
static int convert(const char *text, int size, char *out, int cap)
{
    int kind = utf16_test(text, size);
    const unsigned char *src = (const unsigned char *)text, *end = src + size;
    if (kind == INFTEXT_UTF8)
        src += 3;
    else if (kind == INFTEXT_UTF16BE && src[0] == 0xFE)
        src += 2;
    else if (kind != INFTEXT_UTF16BE && src[0] == 0xFF)
        src += 2;
    if (kind != INFTEXT_UTF8) end = src + (end - src) / 2 * 2;

    wchar_t wide[CONVERT_UNITS];
    int done = 0;
    while (src < end) {
        int units = 0;
        if (kind == INFTEXT_UTF8) {
            /* A piece ends at the start of a UTF-8 sequence. */
            const unsigned char *stop = end - src > CONVERT_UNITS ? src + CONVERT_UNITS : end;
            for (int back = 0; stop < end && back < 3 && (*stop & 0xC0) == 0x80; back++) stop--;
            units = MultiByteToWideChar(CP_UTF8, 0, (const char *)src, (int)(stop - src), wide, CONVERT_UNITS);
            if (units <= 0) break;
            src = stop;
        } else {
            int be = kind == INFTEXT_UTF16BE;
            while (units < CONVERT_UNITS && src < end) {
                wide[units++] = (wchar_t)(be ? (src[0] << 8 | src[1]) : (src[0] | src[1] << 8));
                src += 2;
            }
            /* A character of two units stays in one piece. */
            if (src < end && units > 1 && wide[units - 1] >= 0xD800 && wide[units - 1] <= 0xDBFF) {
                units--;
                src -= 2;
            }
        }
        int n;
        if (!out) {
            n = WideCharToMultiByte(CP_ACP, 0, wide, units, NULL, 0, NULL, NULL);
            if (n > 0 && n > INT_MAX - 1 - done) {
                SetLastError(ERROR_ARITHMETIC_OVERFLOW);
                n = 0;
            }
        } else if (cap - 1 - done <= 0) {
            /* No room left (a size of 0 would only ask for the size). */
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            n = 0;
        } else {
            n = WideCharToMultiByte(CP_ACP, 0, wide, units, out + done, cap - 1 - done, NULL, NULL);
        }
        if (n <= 0) {
            log_error("Error:%d\n", (int)GetLastError());
            return -1;
        }
        done += n;
    }
    if (src < end) {
        log_error("Error:%d\n", (int)GetLastError());
        return -1;
    }
    return done;
}

int utf16_ansisize(const char *text, int size)
{
    if (!text || size <= 0) return 0;
    return convert(text, size, NULL, 0);
}

int utf16_toansi(char *out, int cap, const char *text, int size)
{
    if (cap <= 0) return 0;
    out[0] = 0;
    if (!text || size <= 0) return 0;
    int n = convert(text, size, out, cap);
    if (n < 0) {
        out[0] = 0;
        return 0;
    }
    out[n] = 0;
    return n;
}
