/* settings.cpp: option variables, options files, the word parser, "settings.cfg". */
#include "core/settings.h"

#include <windows.h>

#include <shellapi.h>
#include <shlwapi.h>
#include <stdlib.h>
#include <string.h>

#include "core/log.h"
#include "core/prestart.h"
#include "core/strutil.h"
#include "core/sysutil.h"

wchar_t drp_dir[OPT_TEXT];
wchar_t index_dir[OPT_TEXT];
wchar_t output_dir[OPT_TEXT];
wchar_t data_dir[OPT_TEXT];
wchar_t log_dir[OPT_TEXT];
wchar_t log_dir_expanded[OPT_TEXT];
wchar_t finish_cmd[OPT_TEXT];
wchar_t finishrb_cmd[OPT_TEXT];
wchar_t finish_upd_cmd[OPT_TEXT];
wchar_t lang[OPT_TEXT];
wchar_t theme[OPT_TEXT];
wchar_t extractdir[OPT_TEXT];
wchar_t drpext_dir[OPT_TEXT];
wchar_t hwid_opt[OPT_TEXT];
wchar_t snapshot_name[OPT_TEXT];
FILE *snplist_file;
int expertmode, hintdelay, port, downlimit, uplimit, filters, verbose;
int license;
int emul_arch, emul_osversion;
std::atomic<unsigned> optflags;
int runmode;
std::atomic<unsigned> exit_code;
oneshot_t oneshot;

/* Copies a value into a text option, cutting what does not fit its field. */
static void opt_set(wchar_t *dst, const wchar_t *src)
{
    wcsncpy(dst, src, OPT_TEXT - 1);
    dst[OPT_TEXT - 1] = 0;
}

void settings_reset(void)
{
    opt_set(drp_dir, L"drivers");
    opt_set(index_dir, L"indexes\\VNX");
    opt_set(output_dir, L"indexes\\VNX\\txt");
    opt_set(data_dir, L"tools\\VNX");
    opt_set(log_dir, L"logs");
    log_dir_expanded[0] = 0;
    finish_cmd[0] = finishrb_cmd[0] = finish_upd_cmd[0] = 0;
    lang[0] = 0;
    opt_set(theme, L"(default)");
    extractdir[0] = drpext_dir[0] = hwid_opt[0] = 0;
    opt_set(snapshot_name, L"untitled.snp");
    if (snplist_file) fclose(snplist_file);
    snplist_file = NULL;
    expertmode = 0;
    license = 0;
    hintdelay = 500;
    port = 50171;
    downlimit = uplimit = 0;
    filters = 1190;
    verbose = 0x1FF;
    emul_arch = emul_osversion = 0;
    optflags = OPT_COMPRESSINDEX;
    runmode = RUNMODE_LIVE;
    exit_code = 0;
    free(oneshot.args);
    free(oneshot.hwid);
    free(oneshot.inf);
    memset(&oneshot, 0, sizeof oneshot);
}

/* The words of a text, split the way the system splits a command line. */
typedef struct {
    wchar_t **base;      /* what CommandLineToArgvW returned */
    wchar_t **argv;
    int argc;
    const wchar_t *cmdline;   /* the text when it is a command line, NULL for a file */
} words_t;

/* Splits text into words. An options-file text gets a dummy program name in front,
   so that its first word follows the same quoting rules as every other word; a
   command line is split as it stands (word 0 is the program). */
static int words_split(const wchar_t *text, int is_file, words_t *w)
{
    w->argv = NULL;
    w->argc = 0;
    w->cmdline = is_file ? NULL : text;
    wchar_t *line = NULL;
    if (is_file) {
        size_t len = wcslen(text);
        line = (wchar_t *)malloc((len + 3) * sizeof(wchar_t));
        if (!line) return 0;
        line[0] = L'x';
        line[1] = L' ';
        memcpy(line + 2, text, (len + 1) * sizeof(wchar_t));
    }
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(is_file ? line : text, &argc);
    free(line);
    if (!argv) {
        log_syserror(GetLastError(), L"CommandLineToArgvW()");
        return 0;
    }
    w->base = argv;
    w->argv = is_file ? argv + 1 : argv;
    w->argc = is_file ? argc - 1 : argc;
    return 1;
}

static void words_free(words_t *w)
{
    if (w->base) LocalFree(w->base);
    w->base = w->argv = NULL;
    w->argc = 0;
}

int args_findcfg(const wchar_t *cmdline, wchar_t *file)
{
    words_t w;
    if (!words_split(cmdline, 0, &w)) return 0;
    int found = 0;
    for (int i = 1; i < w.argc && !found; i++) {
        wchar_t *word = w.argv[i];
        if (word[0] == L'/') word[0] = L'-';
        if (!_wcsnicmp(word, L"-cfg:", 5)) {
            opt_set(file, word + 5);
            found = 1;
        }
    }
    words_free(&w);
    return found;
}

/* Decodes the bytes of an options file: UTF-16 (little- or big-endian) or UTF-8 after
   their byte-order marks (editors save those; settings_save writes UTF-8 for text that
   the ANSI code page cannot hold), else ANSI. */
static wchar_t *args_decode(const char *bytes, int n, int *outlen)
{
    int wide = 0;   /* 1 little-endian, 2 big-endian */
    if (n >= 2 && !memcmp(bytes, "\xFF\xFE", 2)) wide = 1;
    if (n >= 2 && !memcmp(bytes, "\xFE\xFF", 2)) wide = 2;
    if (wide) {
        int wn = (n - 2) / 2;   /* an odd last byte is no character */
        wchar_t *out = (wchar_t *)malloc((wn + 1) * sizeof(wchar_t));
        if (!out) return NULL;
        const unsigned char *b = (const unsigned char *)bytes + 2;
        for (int i = 0; i < wn; i++)
            out[i] = wide == 1 ? (wchar_t)(b[2 * i] | b[2 * i + 1] << 8) : (wchar_t)(b[2 * i] << 8 | b[2 * i + 1]);
        out[wn] = 0;
        *outlen = wn;
        return out;
    }
    UINT cp = CP_ACP;
    if (n >= 3 && !memcmp(bytes, "\xEF\xBB\xBF", 3)) {
        cp = CP_UTF8;
        bytes += 3;
        n -= 3;
    }
    int wn = n ? MultiByteToWideChar(cp, 0, bytes, n, NULL, 0) : 0;
    wchar_t *out = (wchar_t *)malloc((wn + 1) * sizeof(wchar_t));
    if (!out) return NULL;
    if (wn) MultiByteToWideChar(cp, 0, bytes, n, out, wn);
    out[wn] = 0;
    *outlen = wn;
    return out;
}

#define ARGS_FILE_MAX (1 << 20)   /* an options file larger than this is cut */
#define ARGS_LINE_MAX 4095        /* characters of one options-file line */

int args_loadfile(const wchar_t *file, wchar_t *text)
{
    wchar_t name[OPT_TEXT];
    text[0] = 0;
    opt_set(name, file);
    expandenv(name, OPT_TEXT);
    FILE *f = _wfopen(name, L"rb");
    if (!f) {
        log_error("Failed to open '%ws'\n", name);
        return 0;
    }
    char *bytes = (char *)malloc(ARGS_FILE_MAX);
    int n = bytes ? (int)fread(bytes, 1, ARGS_FILE_MAX, f) : 0;
    fclose(f);
    int alllen = 0;
    wchar_t *all = bytes ? args_decode(bytes, n, &alllen) : NULL;
    free(bytes);
    if (!all) {
        log_error("ERROR in args_loadfile(): malloc(%d)\n", ARGS_FILE_MAX);
        return 0;
    }

    /* Lines end at line feeds; a zero inside a line ends only that line. */
    size_t used = 0;
    wchar_t *p = all, *end = all + alllen;
    while (p < end) {
        wchar_t *eol = wmemchr(p, L'\n', (size_t)(end - p));
        wchar_t *next = eol ? eol + 1 : end;
        if (eol) *eol = 0;
        if (wcslen(p) > ARGS_LINE_MAX) p[ARGS_LINE_MAX] = 0;
        size_t len = wcslen(p);
        if (len && p[len - 1] == L'\r') p[--len] = 0;

        int skip = p[0] == L'#' || p[0] == L';';
        wchar_t *line = (wchar_t *)wskip_blanks(p);
        if (line[0] == L'/') line[0] = L'-';
        if (wcsstr(line, L"-?")) skip = 1;
        len = wcslen(line);
        if (!skip && len) {
            if (used + len + 1 >= ARGS_TEXT) {
                log_error("ERROR in args_loadfile(): '%ws' is too long, the rest is ignored\n", name);
                break;
            }
            memcpy(text + used, line, len * sizeof(wchar_t));
            used += len;
            text[used++] = L' ';
            text[used] = 0;
        }
        p = next;
    }
    free(all);
    return 1;
}

int settings_readfile(const wchar_t *file)
{
    FILE *f = _wfopen(file, L"rb");
    if (!f) return 0;
    fclose(f);
    wchar_t *text = (wchar_t *)malloc(ARGS_TEXT * sizeof(wchar_t));
    if (!text) return 0;
    args_loadfile(file, text);
    settings_parseargs(text, 0);
    free(text);
    return 1;
}

/* Kinds of option words. */
enum {
    OPTK_VALUE,      /* the word begins with the name; the rest is a text value */
    OPTK_NUMBER,     /* the same, read as a decimal number */
    OPTK_SWITCH,     /* the word equals the name; sets bits of optflags */
    OPTK_SETINT,     /* the word equals the name; sets an int to a constant */
    OPTK_ACTION,     /* handled by code, see settings_parseargs */
};

/* Options handled by code. */
enum {
    ACT_LOGDIR = 1, ACT_7Z, ACT_PATH, ACT_INSTALL, ACT_EXTRACTDIR, ACT_SNPLIST, ACT_LS,
    ACT_SAVEID, ACT_HELP, ACT_HWIDINSTALLED, ACT_CFG,
};

typedef struct {
    const wchar_t *name;
    int kind;
    void *target;        /* wchar_t[OPT_TEXT] or int */
    unsigned value;      /* bits to set, or the constant */
} option_t;

/* In the order in which words are tested: the first row that matches acts. */
static const option_t OPTIONS[] = {
    {L"-drp_dir:", OPTK_VALUE, drp_dir, 0},
    {L"-index_dir:", OPTK_VALUE, index_dir, 0},
    {L"-output_dir:", OPTK_VALUE, output_dir, 0},
    {L"-data_dir:", OPTK_VALUE, data_dir, 0},
    {L"-log_dir:", OPTK_ACTION, NULL, ACT_LOGDIR},
    {L"-finish_cmd:", OPTK_VALUE, finish_cmd, 0},
    {L"-finishrb_cmd:", OPTK_VALUE, finishrb_cmd, 0},
    {L"-finish_upd_cmd:", OPTK_VALUE, finish_upd_cmd, 0},
    {L"-lang:", OPTK_VALUE, lang, 0},
    {L"-theme:", OPTK_VALUE, theme, 0},
    {L"-expertmode", OPTK_SETINT, &expertmode, 1},
    {L"-license", OPTK_SETINT, &license, 1},
    {L"-hintdelay:", OPTK_NUMBER, &hintdelay, 0},
    {L"-port:", OPTK_NUMBER, &port, 0},
    {L"-downlimit:", OPTK_NUMBER, &downlimit, 0},
    {L"-uplimit:", OPTK_NUMBER, &uplimit, 0},
    {L"-filters:", OPTK_NUMBER, &filters, 0},
    {L"-norestorepnt", OPTK_SWITCH, NULL, OPT_NORESTOREPNT},
    {L"-showdrpnames1", OPTK_SWITCH, NULL, OPT_SHOWDRPNAMES1},
    {L"-showdrpnames2", OPTK_SWITCH, NULL, OPT_SHOWDRPNAMES2},
    {L"-oldstyle", OPTK_SWITCH, NULL, OPT_OLDSTYLE},
    {L"-preservecfg", OPTK_SWITCH, NULL, OPT_PRESERVECFG},
    {L"-showconsole", OPTK_SWITCH, NULL, OPT_SHOWCONSOLE},
    {L"-checkupdates", OPTK_SWITCH, NULL, OPT_CHECKUPDATES},
    {L"-onlyupdates", OPTK_SWITCH, NULL, OPT_ONLYUPDATES},
    {L"-7z", OPTK_ACTION, NULL, ACT_7Z},
    {L"-PATH", OPTK_ACTION, NULL, ACT_PATH},
    {L"-install", OPTK_ACTION, NULL, ACT_INSTALL},
    {L"-hwid:", OPTK_VALUE, hwid_opt, 0},
    {L"-filtersp", OPTK_SWITCH, NULL, OPT_FILTERSP},
    {L"-reindex", OPTK_SWITCH, NULL, OPT_REINDEX},
    {L"-index_hr", OPTK_SWITCH, NULL, OPT_INDEX_HR},
    {L"-nogui", OPTK_SWITCH, NULL, OPT_NOGUI | OPT_AUTOCLOSE},
    {L"-autoinstall", OPTK_SWITCH, NULL, OPT_AUTOINSTALL},
    {L"-autoclose", OPTK_SWITCH, NULL, OPT_AUTOCLOSE},
    {L"-autoupdate", OPTK_SWITCH, NULL, OPT_AUTOUPDATE},
    {L"-nologfile", OPTK_SWITCH, NULL, OPT_NOLOGFILE},
    {L"-nosnapshot", OPTK_SWITCH, NULL, OPT_NOSNAPSHOT},
    {L"-nostamp", OPTK_SWITCH, NULL, OPT_NOSTAMP},
    {L"-extractdir:", OPTK_ACTION, NULL, ACT_EXTRACTDIR},
    {L"-keepunpackedindex", OPTK_SWITCH, NULL, OPT_KEEPUNPACKEDINDEX},
    {L"-keeptempfiles", OPTK_SWITCH, NULL, OPT_KEEPTEMPFILES},
    {L"-disableinstall", OPTK_SWITCH, NULL, OPT_DISABLEINSTALL},
    {L"-failsafe", OPTK_SWITCH, NULL, OPT_FAILSAFE},
    {L"-delextrainfs", OPTK_SWITCH, NULL, OPT_DELEXTRAINFS},
    {L"-verbose:", OPTK_NUMBER, &verbose, 0},
    {L"-snplist:", OPTK_ACTION, NULL, ACT_SNPLIST},
    {L"-ls:", OPTK_ACTION, NULL, ACT_LS},
    {L"-a:32", OPTK_SETINT, &emul_arch, 32},
    {L"-a:64", OPTK_SETINT, &emul_arch, 64},
    {L"-v:", OPTK_NUMBER, &emul_osversion, 0},
    {L"-save-installed-id", OPTK_ACTION, NULL, ACT_SAVEID},
    {L"-?", OPTK_ACTION, NULL, ACT_HELP},
    {L"-HWIDInstalled:", OPTK_ACTION, NULL, ACT_HWIDINSTALLED},
    {L"-cfg:", OPTK_ACTION, NULL, ACT_CFG},
};

#define OPTION_COUNT (int)(sizeof OPTIONS / sizeof OPTIONS[0])

/* Options with a value: every row whose name ends in ':' is matched as a prefix. */
static int opt_hasvalue(const wchar_t *name)
{
    size_t n = wcslen(name);
    return name[n - 1] == L':';
}

/* Does word match row o (without its code-handled conditions)? */
static int opt_matches(const option_t *o, const wchar_t *word)
{
    switch (o->value) {
    case ACT_SAVEID:
    case ACT_HWIDINSTALLED:
    case ACT_CFG:
        if (o->kind == OPTK_ACTION) return !_wcsnicmp(word, o->name, wcslen(o->name));
        break;
    case ACT_HELP:
        if (o->kind == OPTK_ACTION) return wcsstr(word, o->name) != NULL;
        break;
    }
    if (opt_hasvalue(o->name)) return !wcsncmp(word, o->name, wcslen(o->name));
    return !wcscmp(word, o->name);
}

/* Records a one-shot run and ends the parse; the spine runs it. A text that cannot be
   kept ends the run too, with the archiver's code for memory errors. */
static void oneshot_record(int kind, const wchar_t *args, const wchar_t *hwid, const wchar_t *inf)
{
    runmode = RUNMODE_STOP;
    oneshot.args = args ? _wcsdup(args) : NULL;
    oneshot.hwid = hwid ? _wcsdup(hwid) : NULL;
    oneshot.inf = inf ? _wcsdup(inf) : NULL;
    if ((args && !oneshot.args) || (hwid && !oneshot.hwid) || (inf && !oneshot.inf)) {
        log_error("ERROR in settings_parseargs(): out of memory for a one-shot run\n");
        exit_code = 8;
        return;
    }
    oneshot.kind = kind;
}

/* The end of the word of a command line that starts at p, by the system's splitting
   rules: outside double quotes a blank or a tab ends it; a quote after an even number
   of backslashes opens or closes a quoted part, after an odd number it is a literal.
   The program's name (word 0) knows no backslash rule. */
static const wchar_t *cmdline_wordend(const wchar_t *p, int program)
{
    int quoted = 0, slashes = 0;
    for (; *p && (quoted || (*p != L' ' && *p != L'\t')); p++) {
        if (*p == L'\\' && !program) {
            slashes++;
            continue;
        }
        if (*p == L'"' && slashes % 2 == 0) quoted = !quoted;
        slashes = 0;
    }
    return p;
}

/* Is the raw word [p, end) the option "-7z" or "/7z", quotes aside? */
static int cmdline_is7z(const wchar_t *p, const wchar_t *end)
{
    wchar_t word[4];
    int n = 0;
    for (; p < end; p++) {
        if (*p == L'"') continue;
        if (n == 3) return 0;
        word[n++] = *p;
    }
    word[n] = 0;
    return !wcscmp(word, L"-7z") || !wcscmp(word, L"/7z");
}

/* The archiver's words in a command line: what follows the first word "-7z" or "/7z"
   from word 1 on and the one blank behind it, as written; "" when there is none. The
   same letters inside another word (the program's own folder, a value) do not count. */
const wchar_t *args_find7z(const wchar_t *cmdline)
{
    const wchar_t *p = cmdline_wordend(cmdline, 1);
    while (*p) {
        while (*p == L' ' || *p == L'\t') p++;
        if (!*p) break;
        const wchar_t *end = cmdline_wordend(p, 0);
        if (cmdline_is7z(p, end)) return *end ? end + 1 : end;
        p = end;
    }
    return L"";
}

/* "-7z": the archiver's words are the rest of the process's own command line (the
   parsed text itself when it is the command line). */
static void oneshot_7z(const wchar_t *cmdline)
{
    oneshot_record(ONESHOT_7Z, args_find7z(cmdline ? cmdline : GetCommandLineW()), NULL, NULL);
}

/* Acts on one word; returns how many following words it consumed. */
static int opt_apply(const option_t *o, const wchar_t *word, words_t *w, int i)
{
    const wchar_t *value = word + wcslen(o->name);
    switch (o->kind) {
    case OPTK_VALUE:
        opt_set((wchar_t *)o->target, value);
        return 0;
    case OPTK_NUMBER:
        *(int *)o->target = _wtoi(value);
        return 0;
    case OPTK_SWITCH:
        optflags |= o->value;
        return 0;
    case OPTK_SETINT:
        *(int *)o->target = (int)o->value;
        return 0;
    }
    switch (o->value) {
    case ACT_LOGDIR:
        opt_set(log_dir, value);
        opt_set(log_dir_expanded, log_dir);
        expandenv(log_dir_expanded, OPT_TEXT);
        return 0;
    case ACT_7Z:
        oneshot_7z(w->cmdline);
        return 0;
    case ACT_PATH:
        opt_set(drpext_dir, w->argv[i + 1]);
        optflags |= OPT_AUTOINSTALL | OPT_AUTOCLOSE | OPT_NORESTOREPNT | OPT_PRESERVECFG | OPT_PATHMODE;
        return 1;
    case ACT_INSTALL:
        oneshot_record(ONESHOT_INSTALL, NULL, w->argv[i + 1], w->argv[i + 2]);
        return 2;
    case ACT_EXTRACTDIR:
        opt_set(extractdir, value);
        optflags |= OPT_EXTRACTDIR;
        return 0;
    case ACT_SNPLIST:
        if (snplist_file) fclose(snplist_file);
        snplist_file = _wfopen(value, L"rt");
        return 0;
    case ACT_LS:
        opt_set(snapshot_name, value);
        runmode = RUNMODE_SNAPSHOT;
        return 0;
    case ACT_SAVEID:
        installedid_parse_save(word);
        return 0;
    case ACT_HELP:
        installedid_opts.help = 1;
        return 0;
    case ACT_HWIDINSTALLED:
        installedid_parse_check(word);
        return 0;
    case ACT_CFG:
        return 0;
    }
    return 0;
}

void settings_parseargs(const wchar_t *text, int first)
{
    log_console("Args:[%ws]\n", text);
    words_t w;
    if (!words_split(text, first == 0, &w)) return;
    for (int i = first; i < w.argc; i++) {
        wchar_t *word = w.argv[i];
        if (word[0] == L'/') word[0] = L'-';
        const option_t *hit = NULL;
        for (int k = 0; k < OPTION_COUNT && !hit; k++) {
            const option_t *o = &OPTIONS[k];
            if (!opt_matches(o, word)) continue;
            /* "-PATH" needs its folder and "-install" exactly two words behind it;
               otherwise the word falls through to the rows below. */
            if (o->kind == OPTK_ACTION && o->value == ACT_PATH && i + 1 >= w.argc) continue;
            if (o->kind == OPTK_ACTION && o->value == ACT_INSTALL && i + 3 != w.argc) continue;
            hit = o;
        }
        if (!hit) {
            log_error("Unknown argument '%ws'\n", word);
            continue;
        }
        i += opt_apply(hit, word, &w, i);
        if (runmode == RUNMODE_STOP) break;
    }
    words_free(&w);
}

void settings_print(void)
{
    log_console("Settings\n");
    log_console("  drp_dir='%ws'\n", drp_dir);
    log_console("  index_dir='%ws'\n", index_dir);
    log_console("  output_dir='%ws'\n", output_dir);
    log_console("  data_dir='%ws'\n", data_dir);
    log_console("  log_dir='%ws'\n", log_dir_expanded);
    log_console("  extractdir='%ws'\n", extractdir);
    log_console("  lang=%ws\n", lang);
    log_console("  theme=%ws\n", theme);
    log_console("  expertmode=%d\n", expertmode);
    log_console("  filters=%d\n", filters);
    log_console("  autoinstall=%d\n", (optflags & OPT_AUTOINSTALL) ? 1 : 0);
    log_console("  autoclose=%d\n", (optflags & OPT_AUTOCLOSE) ? 1 : 0);
    log_console("  failsafe=%d\n", (optflags & OPT_FAILSAFE) ? 1 : 0);
    log_console("  delextrainfs=%d\n", (optflags & OPT_DELEXTRAINFS) ? 1 : 0);
    log_console("  checkupdates=%d\n", (optflags & OPT_CHECKUPDATES) ? 1 : 0);
    log_console("  norestorepnt=%d\n", (optflags & OPT_NORESTOREPNT) ? 1 : 0);
    log_console("  disableinstall=%d\n", (optflags & OPT_DISABLEINSTALL) ? 1 : 0);
    log_console("\n");
    if (snapshot_name[0] && runmode != RUNMODE_LIVE)
        log_console("Virtual system system config '%ws'\n", snapshot_name);
    if (emul_arch) log_console("Virtual Windows version: %d-bit\n", emul_arch);
    if (emul_osversion)
        log_console("Virtual Windows version: %d.%d\n", emul_osversion / 10, emul_osversion % 10);
    log_console("\n");
}

/* A growing wide text for "settings.cfg". */
typedef struct {
    wchar_t *buf;
    size_t len, cap;
} wtext_t;

static void wtext_add(wtext_t *t, const wchar_t *s, size_t n)
{
    if (!t->buf) return;
    if (t->len + n + 1 > t->cap) {
        size_t cap = (t->cap + n + 1) * 2;
        wchar_t *nb = (wchar_t *)realloc(t->buf, cap * sizeof(wchar_t));
        if (!nb) {
            free(t->buf);
            t->buf = NULL;
            return;
        }
        t->buf = nb;
        t->cap = cap;
    }
    memcpy(t->buf + t->len, s, n * sizeof(wchar_t));
    t->len += n;
    t->buf[t->len] = 0;
}

static void wtext_addz(wtext_t *t, const wchar_t *s)
{
    wtext_add(t, s, wcslen(s));
}

static void wtext_addch(wtext_t *t, wchar_t c, size_t count)
{
    for (size_t i = 0; i < count; i++) wtext_add(t, &c, 1);
}

/* One quoted option line that the options-file reader gives back as the same word:
   backslashes before a quote and at the end are doubled, a quote is escaped, and
   "-?" is split by closing and reopening the quotes, because the reader drops every
   line that contains "-?". */
static void settings_quoted(wtext_t *t, const wchar_t *name, const wchar_t *value)
{
    wtext_addch(t, L'"', 1);
    wtext_addz(t, name);
    const wchar_t *word_prev = name + wcslen(name) - 1;   /* the character before value[i] */
    for (const wchar_t *p = value; *p; p++) {
        size_t slashes = 0;
        while (p[slashes] == L'\\') slashes++;
        if (slashes) {
            if (p[slashes] == 0) {
                wtext_addch(t, L'\\', slashes * 2);
            } else if (p[slashes] == L'"') {
                wtext_addch(t, L'\\', slashes * 2);
            } else {
                wtext_addch(t, L'\\', slashes);
            }
            p += slashes - 1;
            word_prev = p;
            continue;
        }
        if (*p == L'"') {
            wtext_addz(t, L"\\\"");
        } else if (*p == L'?' && *word_prev == L'-') {
            wtext_addz(t, L"\"?\"");
        } else {
            wtext_addch(t, *p, 1);
        }
        word_prev = p;
    }
    wtext_addz(t, L"\"\r\n");
}

static void settings_number(wtext_t *t, const wchar_t *name, int value)
{
    wchar_t line[64];
    wformat(line, 64, L"%s%d\r\n", name, value);
    wtext_addz(t, line);
}

#define SETTINGS_FILE L"settings.cfg"
#define SETTINGS_TEMP L"settings.cfg.new"

/* Writes the file's new contents beside it and puts them in its place only once they
   are complete, so that a full disk or a failed write leaves the old file whole. A
   file that cannot be created is passed over silently, as a read-only folder is. */
static void settings_writefile(const char *bytes, size_t size)
{
    FILE *f = _wfopen(SETTINGS_TEMP, L"wb");
    if (!f) return;
    int ok = fwrite(bytes, 1, size, f) == size;
    ok &= fflush(f) == 0;
    ok &= fclose(f) == 0;
    if (!ok) {
        log_error("ERROR in settings_save(): failed to write '%ws' (%s); '%ws' is left as it was\n", SETTINGS_TEMP,
                  errno_text(), SETTINGS_FILE);
        _wremove(SETTINGS_TEMP);
        return;
    }
    if (!MoveFileExW(SETTINGS_TEMP, SETTINGS_FILE, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        log_syserror(GetLastError(), L"MoveFileEx('" SETTINGS_TEMP L"')");
        _wremove(SETTINGS_TEMP);
    }
}

/* The switches that the window and the dialogs change, on one line; none set, no line. */
static void settings_switches(wtext_t *t)
{
    const struct {
        const wchar_t *word;
        int set;
    } rows[] = {
        {L"-license ", license != 0},
        {L"-expertmode ", expertmode != 0},
        {L"-norestorepnt ", (optflags & OPT_NORESTOREPNT) != 0},
        {L"-showdrpnames1 ", (optflags & OPT_SHOWDRPNAMES1) != 0},
        {L"-showdrpnames2 ", (optflags & OPT_SHOWDRPNAMES2) != 0},
        {L"-oldstyle ", (optflags & OPT_OLDSTYLE) != 0},
        {L"-showconsole ", (optflags & OPT_SHOWCONSOLE) != 0},
        {L"-checkupdates ", (optflags & OPT_CHECKUPDATES) != 0},
        {L"-onlyupdates ", (optflags & OPT_ONLYUPDATES) != 0},
    };
    int any = 0;
    for (const auto &row : rows)
        if (row.set) {
            wtext_addz(t, row.word);
            any = 1;
        }
    if (any) wtext_addz(t, L"\r\n");
}

void settings_save(void)
{
    if (optflags & OPT_PRESERVECFG) return;
    if (!volume_writable(NULL)) {
        log_error("ERROR in settings_save(): Write-protected,'settings.cfg'\n");
        return;
    }
    wtext_t t = {(wchar_t *)malloc(4096 * sizeof(wchar_t)), 0, 4096};
    if (!t.buf) return;
    t.buf[0] = 0;
    settings_quoted(&t, L"-drp_dir:", drp_dir);
    settings_quoted(&t, L"-index_dir:", index_dir);
    settings_quoted(&t, L"-output_dir:", output_dir);
    settings_quoted(&t, L"-data_dir:", data_dir);
    settings_quoted(&t, L"-log_dir:", log_dir);
    wtext_addz(&t, L"\r\n");
    settings_quoted(&t, L"-finish_cmd:", finish_cmd);
    settings_quoted(&t, L"-finishrb_cmd:", finishrb_cmd);
    settings_quoted(&t, L"-lang:", lang);
    settings_quoted(&t, L"-theme:", theme);
    wtext_addz(&t, L"\r\n");
    settings_number(&t, L"-hintdelay:", hintdelay);
    settings_number(&t, L"-port:", port);
    settings_number(&t, L"-downlimit:", downlimit);
    settings_number(&t, L"-uplimit:", uplimit);
    settings_number(&t, L"-filters:", filters);
    wtext_addz(&t, L"\r\n");
    settings_switches(&t);
    if (!t.buf) return;

    /* Plain ANSI as users write these files; UTF-8 with its mark only when the
       text holds characters outside ASCII, so that they survive whatever code page. */
    int ascii = 1;
    for (size_t i = 0; i < t.len; i++)
        if (t.buf[i] > 127) ascii = 0;
    UINT cp = ascii ? CP_ACP : CP_UTF8;
    int n = WideCharToMultiByte(cp, 0, t.buf, (int)t.len, NULL, 0, NULL, NULL);
    char *bytes = (char *)malloc(n + 3);
    if (bytes) {
        int off = 0;
        if (!ascii) {
            memcpy(bytes, "\xEF\xBB\xBF", 3);
            off = 3;
        }
        WideCharToMultiByte(cp, 0, t.buf, (int)t.len, bytes + off, n, NULL, NULL);
        settings_writefile(bytes, (size_t)(n + off));
        free(bytes);
    }
    free(t.buf);
}
