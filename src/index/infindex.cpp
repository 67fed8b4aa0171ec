/* infindex.cpp: the section pass with its checksum, [strings], [version],
   [manufacturer], the models sections and the install-section search. */
#include "index/infindex.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "core/hash.h"
#include "core/log.h"
#include "core/strutil.h"
#include "index/decor.h"
#include "index/parse.h"

#define CANDIDATE_NAME 4096        /* bytes of an install-section candidate, NUL included */
#define SECLIST_LOCAL 8
#define SEARCH_KEPT 8              /* install-section searches a models section keeps */
#define WIDE_LOCAL 1024            /* bytes of a folder or name converted without malloc */
#define READS_LOCAL 16             /* models-section reads kept without malloc */

/* All sections of one name, in file order; a copy, so that nested lookups of other
   names do not disturb the walk over them. */
typedef struct seclist_t {
    parse_section_t *items;     /* local or malloc'd */
    int count;
    int cap;
    parse_section_t local[SECLIST_LOCAL];
} seclist_t;

/* The result of one install-section search. */
typedef struct found_t {
    char used[CANDIDATE_NAME];  /* the section that is read, lower case; "" none */
    char name[CANDIDATE_NAME];  /* the name stored as found */
    int featurescore;
    uint32_t codes[CANDIDATE_NAME]; /* key code of each length of the candidate */
} found_t;

/* Which lengths the names of an INF file's sections have (names longer than
   HASH_KEYBUF are never stored): a cut of a name to a length no section has is
   never looked up. */
typedef struct namelengths_t {
    uint8_t bits[HASH_KEYBUF / 8 + 1];
} namelengths_t;

static void lengths_add(namelengths_t *l, int len)
{
    if (len >= 0 && len <= HASH_KEYBUF) l->bits[len >> 3] |= (uint8_t)(1u << (len & 7));
}

static int lengths_has(const namelengths_t *l, int len)
{
    return len >= 0 && len <= HASH_KEYBUF && (l->bits[len >> 3] >> (len & 7) & 1);
}

/* The records one models section gave when it was read for a manufacturer line.
   Another manufacturer line that names the same section with the same decoration
   gets copies of them instead of a second read. */
typedef struct modelsread_t {
    int desc_first;             /* index of its first desc_t */
    int desc_count;
    int hwid_first;             /* index of its first hwid_t */
    int hwid_count;
} modelsread_t;

/* The three cursors of one INF file and what every level needs. */
typedef struct infparse_t {
    driverpack_t *pack;
    char *text;                 /* the INF text */
    int inf;                    /* index of its inffile_t */
    parse_info_t *top;          /* [strings], [version], [manufacturer] */
    parse_info_t *models;       /* models sections */
    parse_info_t *install;      /* install sections */
    found_t *found;             /* scratch of the install-section search */
    namelengths_t lengths;      /* of the section names */
    int failed;                 /* 1 once a record or text could not be stored */
    int stopped;                /* 1 once no more model lines are read: a record could
                                   not be allocated (no retry on every further line)
                                   or INF_RECORDS_MAX was reached */
    int records;                /* model lines and IDs stored for this INF file */
    modelsread_t *reads;        /* reads_local or malloc'd: what each models section
                                   read gave, by the index the pack's modelsread
                                   table holds */
    int nreads;
    int capreads;
    modelsread_t reads_local[READS_LOCAL];
    const wchar_t *folder;      /* of the INF file, for the log */
    const wchar_t *name;
} infparse_t;


static void seclist_free(seclist_t *list)
{
    if (list->items != list->local) free(list->items);
    list->items = list->local;
    list->count = 0;
}

/* Collects the sections named name (len bytes); returns their number. */
static int seclist_find(driverpack_t *pack, const char *name, int len, seclist_t *list)
{
    list->items = list->local;
    list->count = 0;
    list->cap = SECLIST_LOCAL;
    /* Longer names were never stored (the table refuses them). */
    if (len < 0 || len > HASH_KEYBUF) return 0;
    hashcursor_t cur;
    for (int found = hash_find(&pack->sections, name, len, &cur); found; found = hash_findnext(&pack->sections, &cur)) {
        if (list->count == list->cap) {
            int cap = list->cap * 2;
            parse_section_t *items = (parse_section_t *)malloc((size_t)cap * sizeof *items);
            if (!items) {
                log_error("No mem %d\n", cap * (int)sizeof *items);
                break;
            }
            memcpy(items, list->items, (size_t)list->count * sizeof *items);
            if (list->items != list->local) free(list->items);
            list->items = items;
            list->cap = cap;
        }
        if (cur.value < 0 || cur.value >= pack->section_heap.count) continue;
        list->items[list->count++] = ((const parse_section_t *)pack->sectionrecs)[cur.value];
    }
    return list->count;
}

static int section_exists(driverpack_t *pack, const char *name, int len)
{
    if (len < 0 || len > HASH_KEYBUF) return 0;
    int found = 0;
    hash_lookup(&pack->sections, name, len, &found);
    return found;
}

/* A section of the section pass whose end is not known yet. */
typedef struct opensection_t {
    int index;                  /* in the pack's section records; -1 when there is none */
    const char *name;           /* its name in the text */
    int len;                    /* bytes of the name */
    int lines;                  /* 1 once a content line was seen */
} opensection_t;

/* Ends the open section at byte end and stores it. A repeat of a name that holds no
   line adds nothing any reader could find (the first keeps the name present), and
   every manufacturer line naming it would read it again: it is not kept. */
static void section_close(driverpack_t *pack, const char *text, opensection_t *open, const char *end,
                          namelengths_t *lengths)
{
    if (open->index < 0) return;
    lengths_add(lengths, open->len);
    ((parse_section_t *)pack->sectionrecs)[open->index].end = (int32_t)(end - text);
    /* The record is the last one made: one not kept is dropped again. A refused name
       (too long) only leaves a record nothing names. */
    if (!open->lines && section_exists(pack, open->name, open->len))
        heap_droplast(&pack->section_heap);
    else
        (void)hash_add(&pack->sections, open->name, open->len, open->index, HASH_MODE_ADDALWAYS);
    open->index = -1;
}

/* The section pass: stores every header in the sections table and returns the
   checksum of the content (names and content lines, each byte signed). */
static int32_t scan_sections(driverpack_t *pack, const char *text, int size, namelengths_t *lengths)
{
    uint32_t sum = 0;
    const char *p = text, *end = text + size;
    opensection_t open = {-1, NULL, 0, 0};
    while (p < end) {
        char c = *p;
        if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
            p++;
        } else if (c == ';') {
            while (p < end && *p != '\r' && *p != '\n') p++;
        } else if (c == '[') {
            section_close(pack, text, &open, p, lengths);
            const char *name = p + 1, *q = name;
            /* A header without "]" runs to the end of the text. */
            while (q < end && *q != ']') sum += (uint32_t)(int32_t)(signed char)*q++;
            /* Lost (no memory, logged by the heap): the section reads as absent. */
            int index = heap_additem_index(&pack->section_heap);
            if (index >= 0) {
                parse_section_t *section = &((parse_section_t *)pack->sectionrecs)[index];
                section->start = (int32_t)(q < end ? q + 1 - text : size);
                section->end = size;
                open = {index, name, (int)(q - name), 0};
            }
            p = q < end ? q + 1 : end;
        } else {
            open.lines = 1;
            for (; p < end && *p != '\r' && *p != '\n'; p++) sum += (uint32_t)(int32_t)(signed char)*p;
        }
    }
    section_close(pack, text, &open, end, lengths);
    return (int32_t)sum;
}

/* Reads the rest of the current line's values. */
static void skip_values(parse_info_t *parse)
{
    while (parse_nextvalue(parse)) {
    }
}

static int token_len(const parse_info_t *parse)
{
    return (int)(parse->tok_end - parse->tok_start);
}

/* Stores a text in the pack's text as kind says (TEXTOP_*; code: of the bytes, for
   TEXTOP_UNIQUE); a part pack also logs it when it added bytes. Returns its
   offset, -1 on failure. */
static int text_store(driverpack_t *pack, int kind, const char *s, int n, uint32_t code)
{
    int before = pack->text_heap.used;
    int off = kind == TEXTOP_UNIQUE ? heap_putbytesz_unique_code(&pack->text_heap, s, n, code)
                                    : heap_putbytesz(&pack->text_heap, s, n);
    if (off < 0 || !pack->part || off != before) return off;
    textop_t *op = (textop_t *)heap_additem_addr(&pack->textop_heap);
    /* The merge could not place it: the part's parse fails instead. */
    if (!op) return -1;
    op->offset = off;
    op->length = n;
    op->code = code;
    op->kind = kind;
    return off;
}

/* A text that cannot be stored reads as absent (offset 0) and fails the parse. */
static int put_text(infparse_t *ip, const char *s, int n)
{
    int off = text_store(ip->pack, TEXTOP_PLAIN, s, n, 0);
    if (off < 0) ip->failed = 1;
    return off < 0 ? 0 : off;
}

static int put_unique(infparse_t *ip, const char *s, int n)
{
    int off = text_store(ip->pack, TEXTOP_UNIQUE, s, n, hash_keycode(s, n > 0 && s ? n : 0));
    if (off < 0) ip->failed = 1;
    return off < 0 ? 0 : off;
}

static void read_strings(infparse_t *ip)
{
    driverpack_t *pack = ip->pack;
    parse_info_t *top = ip->top;
    char key[HASH_KEYBUF];
    seclist_t list;
    seclist_find(pack, "strings", 7, &list);
    for (int i = 0; i < list.count; i++) {
        parse_entersection(top, ip->text, &list.items[i]);
        while (parse_nextkey(top)) {
            /* The key may lie in the cursor's heap, which the value may move. */
            int klen = token_len(top);
            if (klen > HASH_KEYBUF) {
                skip_values(top);
                continue;
            }
            memcpy(key, top->tok_start, (size_t)klen);
            parse_nextvalue(top);
            driverpack_putstring(pack, key, klen, top->tok_start, token_len(top));
            skip_values(top);
        }
    }
    seclist_free(&list);
}

static void read_version(infparse_t *ip)
{
    driverpack_t *pack = ip->pack;
    parse_info_t *top = ip->top;
    pack->inffiles[ip->inf].date.year = -1;
    pack->inffiles[ip->inf].date.v1 = -1;
    seclist_t list;
    seclist_find(pack, "version", 7, &list);
    for (int i = 0; i < list.count; i++) {
        parse_entersection(top, ip->text, &list.items[i]);
        while (parse_nextkey(top)) {
            int klen = parse_writabletoken(top);
            mem_tolower(top->tok_start, klen);
            int col = -1;
            for (int c = 0; c < INF_COLUMNS; c++) {
                if ((int)strlen(inf_column_names[c]) == klen && !memcmp(inf_column_names[c], top->tok_start, (size_t)klen)) {
                    col = c;
                    break;
                }
            }
            if (col == INF_DRIVERVER) {
                datever_t dv = pack->inffiles[ip->inf].date;
                if (parse_nextvalue(top)) {
                    parse_datefield(top->tok_start, top->tok_end, &dv);
                    if (parse_nextvalue(top)) parse_versionfield(top->tok_start, top->tok_end, &dv);
                }
                pack->inffiles[ip->inf].date = dv;
            } else if (col >= 0 && parse_nextvalue(top)) {
                int off = put_text(ip, top->tok_start, token_len(top));
                pack->inffiles[ip->inf].fields[col] = off;
            }
            skip_values(top);
        }
    }
    seclist_free(&list);
}

/* Copies s (n bytes) and an optional ".suffix" into buf (cap bytes), lower case.
   Returns the length; -1 when it does not fit. */
static int make_name(char *buf, int cap, const char *s, int n, const char *suffix)
{
    int sl = suffix ? (int)strlen(suffix) + 1 : 0;
    if (n < 0 || n + sl >= cap) return -1;
    memcpy(buf, s, (size_t)n);
    if (suffix) {
        buf[n] = '.';
        memcpy(buf + n + 1, suffix, (size_t)sl - 1);
    }
    buf[n + sl] = 0;
    mem_tolower(buf, n + sl);
    return n + sl;
}

/* Finds the install section s (n bytes) of a line of models section m whose line
   decoration is deco (NULL for the base section). */
static void search_install(driverpack_t *pack, const namelengths_t *lengths, const char *s, int n, const char *deco,
                           found_t *f)
{
    char *cand = f->used;
    int len;
    f->name[0] = 0;
    if ((len = make_name(cand, CANDIDATE_NAME, s, n, "nt")) >= 0 && section_exists(pack, cand, len)) goto found;
    if ((len = make_name(cand, CANDIDATE_NAME, s, n, NULL)) >= 0 && section_exists(pack, cand, len)) goto found;
    len = make_name(cand, CANDIDATE_NAME, s, n, deco);
    if (len >= 0) {
        /* Every length from the decorated name down to s itself. The codes of all
           lengths come from one pass, and only lengths that some section has are
           looked up, so that a long decoration costs one pass per line, not one
           per length. */
        uint32_t h = HASH_KEYSEED;
        for (int i = 0; i < len; i++) f->codes[i + 1] = h = hash_keystep(h, cand[i]);
        f->codes[0] = HASH_KEYSEED;
        for (;;) {
            int found = 0;
            if (lengths_has(lengths, len)) hash_lookupcode(&pack->sections, cand, len, f->codes[len], &found);
            if (found) {
                cand[len] = 0;
                goto found;
            }
            if (len <= n) break;
            len--;
        }
    }
    {
        /* The decoration table: the first row found is read, all are listed. */
        char *list = f->name;
        int used = 1;
        list[0] = '$';
        list[1] = 0;
        char tmp[CANDIDATE_NAME];
        int any = 0;
        for (int i = 0; i < DECOR_COUNT; i++) {
            int l = make_name(tmp, CANDIDATE_NAME, s, n, decor_table[i].name);
            if (l < 0 || !section_exists(pack, tmp, l)) continue;
            if (!any) memcpy(cand, tmp, (size_t)l + 1);
            any = 1;
            if (used + l + 1 < CANDIDATE_NAME) {
                memcpy(list + used, tmp, (size_t)l);
                list[used + l] = ',';
                used += l + 1;
                list[used] = 0;
            }
        }
        if (any) return;
    }
    cand[0] = 0;
    strcpy(f->name, "{missing}");
    return;
found:
    strcpy(f->name, cand);
}

/* The feature score of the section used: its last "featurescore" line. */
static int read_featurescore(infparse_t *ip, const char *section)
{
    int len = (int)strlen(section), known = 0;
    int score = hash_lookup(&ip->pack->scores, section, len, &known);
    if (known) return score;
    score = FEATURESCORE_NONE;
    seclist_t list;
    seclist_find(ip->pack, section, len, &list);
    parse_info_t *ic = ip->install;
    for (int i = 0; i < list.count; i++) {
        parse_entersection(ic, ip->text, &list.items[i]);
        while (parse_nextkey(ic)) {
            int klen = parse_writabletoken(ic);
            mem_tolower(ic->tok_start, klen);
            if (klen == 12 && !memcmp(ic->tok_start, "featurescore", 12) && parse_nextvalue(ic))
                score = parse_hexbyte(ic->tok_start, ic->tok_end);
            skip_values(ic);
        }
    }
    seclist_free(&list);
    /* Not kept (no memory, logged): read again next time. */
    (void)hash_add(&ip->pack->scores, section, len, score, HASH_MODE_ADDNEW);
    return score;
}

/* 1 while the INF file may add a model line or an ID (counted); else 0, and the
   first refusal logs that the rest is not read. */
static int record_room(infparse_t *ip)
{
    if (ip->stopped) return 0;
    if (ip->records < INF_RECORDS_MAX) {
        ip->records++;
        return 1;
    }
    log_error("ERROR in driverpack_parseinf(): '%ws%ws' has more than %d model lines and IDs; the rest is not read\n",
              ip->folder, ip->name, INF_RECORDS_MAX);
    ip->stopped = 1;
    return 0;
}

/* A record could not be allocated (logged by the heap): the parse has failed, and
   no further line tries again. */
static void record_nomem(infparse_t *ip)
{
    ip->failed = 1;
    ip->stopped = 1;
}

/* An install section a models section named, with what its search found. */
typedef struct searched_t {
    int32_t installsection;     /* text offset of the name as written (never 0) */
    int32_t foundsection;       /* text offset of the name stored as found */
    int featurescore;           /* of the section found */
} searched_t;

/* Reads every models section named section: one desc_t per line and its IDs. */
static void read_models(infparse_t *ip, int manuf, int decoration, const char *section, const char *deco)
{
    driverpack_t *pack = ip->pack;
    parse_info_t *mc = ip->models;
    seclist_t list;
    seclist_find(pack, section, (int)strlen(section), &list);
    /* Lines name a few install sections, often in turn: the searches of the last few
       are kept with their feature scores. Within one models section a name's search
       cannot come out otherwise, and equal names share one text offset. */
    searched_t kept[SEARCH_KEPT];
    int nkept = 0, oldest = 0;
    for (int i = 0; i < list.count; i++) {
        parse_entersection(mc, ip->text, &list.items[i]);
        while (!ip->stopped && parse_nextkey(mc)) {
            if (!record_room(ip)) break;
            int d = heap_additem_index(&pack->desc_heap);
            if (d < 0) {
                record_nomem(ip);
                break;
            }
            int description = put_unique(ip, mc->tok_start, token_len(mc));
            parse_nextvalue(mc);
            char *s = mc->tok_start;
            int n = token_len(mc);
            int installsection = put_unique(ip, s, n);
            searched_t result = {installsection, 0, FEATURESCORE_NONE};
            int k = 0;
            while (k < nkept && (installsection == 0 || kept[k].installsection != installsection)) k++;
            if (k < nkept) {
                result = kept[k];
            } else {
                found_t *f = ip->found;
                search_install(pack, &ip->lengths, s, n, deco, f);
                result.foundsection = put_unique(ip, f->name, (int)strlen(f->name));
                if (f->used[0] && strcmp(f->used, section) != 0) result.featurescore = read_featurescore(ip, f->used);
                /* A name that could not be stored (offset 0) is searched each time. */
                if (installsection != 0) {
                    int slot = nkept < SEARCH_KEPT ? nkept++ : oldest++ % SEARCH_KEPT;
                    kept[slot] = result;
                }
            }
            desc_t *desc = &pack->descs[d];
            desc->manufacturer = manuf;
            desc->decoration = decoration;
            desc->description = description;
            desc->installsection = installsection;
            desc->foundsection = result.foundsection;
            desc->featurescore = (uint8_t)result.featurescore;

            int position = 0;
            while (parse_nextvalue(mc)) {
                int len = parse_writabletoken(mc);
                if (len == 0) continue;
                if (!record_room(ip)) break;
                /* Upper case, and the code of the ID's text, the key of the pack's
                   HWID index, in one pass. The text is read back up to a NUL, which
                   the copy's own code of all len bytes does not stop at. */
                uint32_t whole = HASH_KEYSEED, code = 0;
                int nul = 0;
                for (char *p = mc->tok_start; p < mc->tok_end; p++) {
                    if (!*p && !nul) {
                        code = whole;
                        nul = 1;
                    }
                    *p = byte_toupper(*p);
                    whole = hash_keystep(whole, *p);
                }
                if (!nul) code = whole;
                int id = text_store(pack, TEXTOP_UNIQUE, mc->tok_start, len, whole);
                if (id < 0) {
                    ip->failed = 1;
                    id = 0;
                }
                hwid_t *hw = (hwid_t *)heap_additem_addr(&pack->hwid_heap);
                if (!hw) {
                    record_nomem(ip);
                    break;
                }
                hw->desc = d;
                /* The field is 16 bits: a longer line's later IDs share the last rank
                   (wrapped, they would rank above the line's first ID). */
                hw->position = (int16_t)(position < INT16_MAX ? position : INT16_MAX);
                position++;
                hw->id = id;
                uint32_t *kept = (uint32_t *)heap_additem_addr(&pack->idcode_heap);
                /* Missing codes are taken from the texts when the index is built. */
                if (kept) *kept = code;
            }
        }
    }
    seclist_free(&list);
}

/* Copies the records of an earlier read of a models section for manufacturer
   manuf: the same lines, IDs and searches, as a second read would give them. */
static void copy_models(infparse_t *ip, int manuf, const modelsread_t *r)
{
    driverpack_t *pack = ip->pack;
    int shift = pack->desc_heap.count - r->desc_first, h = 0;
    /* The kept codes are copied too while there is one per ID (else all are taken
       from the texts when the index is built). */
    int codes = pack->idcode_heap.count == pack->hwid_heap.count;
    /* In the order of a read: each line, then its IDs. */
    for (int i = 0; i < r->desc_count; i++) {
        if (!record_room(ip)) return;
        int d = heap_additem_index(&pack->desc_heap);
        if (d < 0) {
            record_nomem(ip);
            return;
        }
        pack->descs[d] = pack->descs[r->desc_first + i];
        pack->descs[d].manufacturer = manuf;
        for (; h < r->hwid_count && pack->hwids[r->hwid_first + h].desc == r->desc_first + i; h++) {
            if (!record_room(ip)) return;
            hwid_t *hw = (hwid_t *)heap_additem_addr(&pack->hwid_heap);
            if (!hw) {
                record_nomem(ip);
                return;
            }
            *hw = pack->hwids[r->hwid_first + h];
            hw->desc += shift;
            uint32_t *code = codes ? (uint32_t *)heap_additem_addr(&pack->idcode_heap) : NULL;
            if (code) *code = pack->idcodes[r->hwid_first + h];
            else codes = 0;
        }
    }
}

/* The records of models section section (decoration text deco, NULL for the base
   section; index decoration) for manufacturer manuf: read the first time a line
   names the three, copied from that read afterwards. */
static void models_for(infparse_t *ip, int manuf, int decoration, const char *section, const char *deco)
{
    driverpack_t *pack = ip->pack;
    if (ip->stopped) return;
    /* The key: both names with their NULs, then the index. */
    char key[2 * MODELS_NAME + sizeof decoration];
    int sl = (int)strlen(section) + 1, dl = deco ? (int)strlen(deco) + 1 : 0;
    memcpy(key, section, (size_t)sl);
    if (deco) memcpy(key + sl, deco, (size_t)dl);
    memcpy(key + sl + dl, &decoration, sizeof decoration);
    int klen = sl + dl + (int)sizeof decoration, found = 0;
    int known = hash_lookup(&ip->pack->modelsread, key, klen, &found);
    if (found && known >= 0 && known < ip->nreads) {
        copy_models(ip, manuf, &ip->reads[known]);
        return;
    }
    modelsread_t r = {pack->desc_heap.count, 0, pack->hwid_heap.count, 0};
    read_models(ip, manuf, decoration, section, deco);
    r.desc_count = pack->desc_heap.count - r.desc_first;
    r.hwid_count = pack->hwid_heap.count - r.hwid_first;
    if (ip->nreads == ip->capreads) {
        int cap = ip->capreads * 2;
        modelsread_t *reads = (modelsread_t *)malloc((size_t)cap * sizeof *reads);
        /* Not kept (no memory, logged): a later line reads the section again. */
        if (!reads) {
            log_error("No mem %d\n", cap * (int)sizeof *reads);
            return;
        }
        memcpy(reads, ip->reads, (size_t)ip->nreads * sizeof *reads);
        if (ip->reads != ip->reads_local) free(ip->reads);
        ip->reads = reads;
        ip->capreads = cap;
    }
    ip->reads[ip->nreads] = r;
    if (hash_add(&ip->pack->modelsread, key, klen, ip->nreads, HASH_MODE_ADDNEW)) ip->nreads++;
}

static void read_manufacturers(infparse_t *ip)
{
    driverpack_t *pack = ip->pack;
    parse_info_t *top = ip->top;
    seclist_t list;
    seclist_find(pack, "manufacturer", 12, &list);
    char base[MODELS_NAME], section[MODELS_NAME], deco[MODELS_NAME];
    int32_t *arr = NULL;
    int cap = 0;
    for (int i = 0; i < list.count; i++) {
        parse_entersection(top, ip->text, &list.items[i]);
        while (!ip->stopped && parse_nextkey(top)) {
            int m = heap_additem_index(&pack->manufacturer_heap);
            if (m < 0) {
                record_nomem(ip);
                break;
            }
            pack->manufacturers[m].inf = ip->inf;
            pack->manufacturers[m].name = put_text(ip, top->tok_start, token_len(top));
            int count = 0, base_ok = 0;
            while (parse_nextvalue(top)) {
                int len = parse_writabletoken(top);
                mem_tolower(top->tok_start, len);
                if (count == cap) {
                    int ncap = cap ? cap * 2 : 16;
                    int32_t *narr = (int32_t *)realloc(arr, (size_t)ncap * sizeof *narr);
                    if (!narr) {
                        log_error("No mem %d\n", ncap * (int)sizeof *narr);
                        ip->failed = 1;
                        break;
                    }
                    arr = narr;
                    cap = ncap;
                }
                arr[count++] = put_text(ip, top->tok_start, len);
                if (count == 1) {
                    /* The models section's base name; names that do not fit are
                       never read. */
                    base_ok = make_name(base, MODELS_NAME, top->tok_start, len, NULL) >= 0;
                    if (base_ok) models_for(ip, m, 0, base, NULL);
                } else if (base_ok && make_name(deco, MODELS_NAME, top->tok_start, len, NULL) >= 0 &&
                           make_name(section, MODELS_NAME, base, (int)strlen(base), deco) >= 0) {
                    models_for(ip, m, count - 1, section, deco);
                }
            }
            int off = text_store(pack, TEXTOP_OFFSETS, (const char *)arr, count * 4, 0);
            if (off < 0) ip->failed = 1;
            pack->manufacturers[m].sections = off < 0 ? 0 : off;
            pack->manufacturers[m].count = off < 0 ? 0 : count;
        }
    }
    free(arr);
    seclist_free(&list);
}

/* The folder or name in narrow text, appended to the pack's text. */
static int put_wide(infparse_t *ip, const wchar_t *w)
{
    int wl = (int)wcslen(w);
    if (wl == 0) return put_text(ip, "", 0);
    /* No best-fit mapping: it would make fullwidth dots and backslashes plain ones.
       Most names fit the buffer at hand; a longer one gets one of its size. */
    char local[WIDE_LOCAL];
    char *buf = local;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, wl, local, (int)sizeof local, NULL, NULL);
    if (n <= 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, wl, NULL, 0, NULL, NULL);
        buf = n > 0 ? (char *)malloc((size_t)n) : NULL;
        if (n > 0 && !buf) {
            log_error("No mem %d\n", n);
            ip->failed = 1;
            return 0;
        }
        if (buf) n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, wl, buf, n, NULL, NULL);
    }
    int off = n > 0 ? put_text(ip, buf, n) : put_text(ip, "", 0);
    if (buf != local) free(buf);
    return off;
}

int driverpack_parseinf(driverpack_t *pack, const wchar_t *folder, const wchar_t *name, char *text, int size)
{
    if (!text || size < 0) size = 0;
    int inf = heap_additem_index(&pack->inffile_heap);
    if (inf < 0) return 0;
    infparse_t ip;
    memset(&ip, 0, sizeof ip);
    found_t found;
    ip.found = &found;
    ip.pack = pack;
    ip.text = text;
    ip.inf = inf;
    ip.reads = ip.reads_local;
    ip.capreads = READS_LOCAL;
    ip.folder = folder ? folder : L"";
    ip.name = name ? name : L"";
    int folder_off = put_wide(&ip, folder ? folder : L"");
    int name_off = put_wide(&ip, name ? name : L"");
    pack->inffiles[inf].folder = folder_off;
    pack->inffiles[inf].name = name_off;
    pack->inffiles[inf].size = size;
    int32_t checksum = size ? scan_sections(pack, text, size, &ip.lengths) : 0;
    pack->inffiles[inf].checksum = checksum;

    /* Three cursors: each level keeps its own position and expansion heap. */
    parse_info_t cursors[3];
    for (int i = 0; i < 3; i++) parse_create(&cursors[i], pack);
    ip.top = &cursors[0];
    ip.models = &cursors[1];
    ip.install = &cursors[2];
    read_strings(&ip);
    read_version(&ip);
    read_manufacturers(&ip);
    for (int i = 0; i < 3; i++) parse_destroy(&cursors[i]);
    if (ip.reads != ip.reads_local) free(ip.reads);
    hash_empty(&pack->scores, 1);
    hash_empty(&pack->modelsread, 1);
    hash_empty(&pack->strings, 1);
    (void)heap_truncate(&pack->strvalue_heap, 0);
    hash_empty(&pack->sections, 1);
    (void)heap_truncate(&pack->section_heap, 0);
    if (ip.failed)
        log_error("ERROR in driverpack_parseinf(): '%ws%ws' not stored whole\n", folder ? folder : L"", name ? name : L"");
    return !ip.failed;
}

int driverpack_indexinf(driverpack_t *pack, const wchar_t *folder, const wchar_t *name, char *text, int size)
{
    if (!utf16_test(text, size)) return driverpack_parseinf(pack, folder, name, text, size);
    /* The room the conversion asks for: a character may take 3 bytes in the ANSI
       code page (a UTF-8 one), more than its 2 bytes of UTF-16. */
    int need = utf16_ansisize(text, size);
    int room = (need > 0 ? need : 0) + 2;
    char *buf = (char *)malloc((size_t)room);
    if (!buf) {
        log_error("ERROR in driverpack_indexinf: malloc(%d)\n", room);
        return 0;
    }
    int n = need > 0 ? utf16_toansi(buf, room, text, size) : 0;
    int ok = driverpack_parseinf(pack, folder, name, buf, n);
    free(buf);
    return ok;
}
