/* vault.cpp: the language and theme stores, their text syntax and the listings. */
#include "draw/vault.h"

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/log.h"
#include "core/settings.h"
#include "core/strutil.h"
#include "core/resource.h"
#include "draw/image.h"

vault_t lang_vault;
vault_t theme_vault;

/* Bytes of a language or theme file beyond which it is refused, so that the sizes
   below stay far from the int range; real files are a few dozen KiB. */
#define LOADFILE_MAX 0x10000000

/* Key setters: both fields are written so that a reader of either kind sees a value
   of its own kind (a number key given a text reads 0, a text key given a number ""). */
static void key_settext(vaultkey_t *key, const wchar_t *text)
{
    key->text = text;
    key->number = 0;
    key->kind = VAULT_TEXT;
}

static void key_setnumber(vaultkey_t *key, int number)
{
    key->text = NULL;
    key->number = number;
    key->kind = VAULT_NUMBER;
}

/* Copies the value of target; the kind stays the caller's. */
static void key_copy(vaultkey_t *key, const vaultkey_t *target)
{
    key->text = target->text;
    key->number = target->number;
}

int vault_create(vault_t *store, vaultkey_t *keys, int count)
{
    memset(store, 0, sizeof *store);
    store->keys = keys;
    store->count = count;
    for (int i = 0; i < count; i++) {
        keys[i].text = NULL;
        keys[i].number = 0;
        keys[i].kind = VAULT_UNSET;
    }
    if (!hash_create(&store->names, ID_INF_LIST, 4 * count, 0)) return 0;
    char name[VAULT_KEYBUF];
    for (int i = 0; i < count; i++) {
        /* Key names are ASCII: the narrow form is the low byte of each character. */
        int n = 0;
        for (const wchar_t *p = keys[i].name; *p && n < VAULT_KEYBUF - 1; p++) name[n++] = (char)*p;
        name[n] = 0;
        hash_add(&store->names, name, n, i + 1, HASH_MODE_ADDNEW);
    }
    return 1;
}

void vault_createlang(void)
{
    vault_create(&lang_vault, lang_keys, LANG_KEY_COUNT);
}

void vault_createtheme(void)
{
    vault_create(&theme_vault, theme_keys, THEME_KEY_COUNT);
}

void vaults_create(void)
{
    vault_createlang();
    vault_createtheme();
}

/* Frees a chain of parsed texts. */
static void texts_free(vaulttext_t *node)
{
    while (node) {
        vaulttext_t *next = node->next;
        free(node->text);
        free(node);
        node = next;
    }
}

/* Puts text at the head of a chain of parsed texts. Returns 1; 0 when out of memory
   (logged): text is then freed. */
static int texts_keep(vaulttext_t **chain, wchar_t *text)
{
    vaulttext_t *node = (vaulttext_t *)malloc(sizeof *node);
    if (!node) {
        log_error("No mem %d\n", (int)sizeof *node);
        free(text);
        return 0;
    }
    node->text = text;
    node->length = (int)wcslen(text);
    node->next = *chain;
    *chain = node;
    return 1;
}

void vault_destroy(vault_t *store)
{
    /* Unset the keys first: their text pointers point into the texts freed below. */
    for (int i = 0; store->keys && i < store->count; i++) {
        store->keys[i].text = NULL;
        store->keys[i].number = 0;
        store->keys[i].kind = VAULT_UNSET;
    }
    texts_free(store->texts);
    free(store->builtin);
    hash_destroy(&store->names);
    memset(store, 0, sizeof *store);
}

void vaults_destroy(void)
{
    theme_images_free();
    vault_destroy(&lang_vault);
    vault_destroy(&theme_vault);
}

/* The text of key id of keys, "" for none. */
static const wchar_t *keys_text(const vaultkey_t *keys, int count, int id)
{
    if (!keys || id < 0 || id >= count) return L"";
    return keys[id].text ? keys[id].text : L"";
}

/* The number of key id of keys, 0 for none. */
static int keys_num(const vaultkey_t *keys, int count, int id)
{
    if (!keys || id < 0 || id >= count) return 0;
    return keys[id].number;
}

const wchar_t *vault_text(const vault_t *store, int id)
{
    return keys_text(store->keys, store->count, id);
}

int vault_num(const vault_t *store, int id)
{
    return keys_num(store->keys, store->count, id);
}

int vault_textcount(const vault_t *store)
{
    int n = 0;
    for (const vaulttext_t *t = store->texts; t; t = t->next) n++;
    return n;
}

/* Reads the whole open file into a new block; sets *size. NULL when out of memory or
   the file is too large (logged). */
static unsigned char *file_readall(FILE *file, const wchar_t *path, int *size)
{
    int capacity = 65536, used = 0;
    unsigned char *bytes = (unsigned char *)malloc(capacity);
    if (!bytes) {
        log_error("No mem %d\n", capacity);
        return NULL;
    }
    for (;;) {
        if (used == capacity) {
            if (capacity >= LOADFILE_MAX) {
                log_error("ERROR in loadfile(): file too large '%ws'\n", path);
                free(bytes);
                return NULL;
            }
            unsigned char *grown = (unsigned char *)realloc(bytes, capacity * 2);
            if (!grown) {
                log_error("No mem %d\n", capacity * 2);
                free(bytes);
                return NULL;
            }
            bytes = grown;
            capacity *= 2;
        }
        size_t n = fread(bytes + used, 1, capacity - used, file);
        if (n == 0) break;
        used += (int)n;
    }
    *size = used;
    return bytes;
}

/* Converts n bytes of a code page into a new text; NULL when out of memory (logged). */
static wchar_t *text_frompage(UINT page, const unsigned char *bytes, int n, int *length)
{
    int chars = n ? MultiByteToWideChar(page, 0, (const char *)bytes, n, NULL, 0) : 0;
    wchar_t *text = (wchar_t *)malloc((chars + 1) * sizeof(wchar_t));
    if (!text) {
        log_error("No mem %d\n", (int)((chars + 1) * sizeof(wchar_t)));
        return NULL;
    }
    if (chars) chars = MultiByteToWideChar(page, 0, (const char *)bytes, n, text, chars);
    text[chars] = 0;
    *length = chars;
    return text;
}

/* Takes n bytes of UTF-16 (a trailing odd byte is dropped) into a new text. */
static wchar_t *text_fromutf16(const unsigned char *bytes, int n, int bigendian, int *length)
{
    int chars = n / 2;
    wchar_t *text = (wchar_t *)malloc((chars + 1) * sizeof(wchar_t));
    if (!text) {
        log_error("No mem %d\n", (int)((chars + 1) * sizeof(wchar_t)));
        return NULL;
    }
    for (int i = 0; i < chars; i++) {
        unsigned lo = bytes[2 * i + (bigendian ? 1 : 0)], hi = bytes[2 * i + (bigendian ? 0 : 1)];
        text[i] = (wchar_t)(lo | hi << 8);
    }
    text[chars] = 0;
    *length = chars;
    return text;
}

wchar_t *loadfile(const wchar_t *path, int *length)
{
    *length = 0;
    FILE *file = _wfopen(path, L"rb");
    if (!file) {
        log_error("ERROR in loadfile(): failed _wfopen(%ws)\n", path);
        return NULL;
    }
    int n = 0;
    unsigned char *bytes = file_readall(file, path, &n);
    fclose(file);
    if (!bytes) return NULL;

    wchar_t *text;
    if (n >= 2 && bytes[0] == 0xEF && bytes[1] == 0xBB) {
        int skip = n < 3 ? n : 3;
        text = text_frompage(CP_UTF8, bytes + skip, n - skip, length);
    } else if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        text = text_fromutf16(bytes + 2, n - 2, 0, length);
    } else if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        text = text_fromutf16(bytes + 2, n - 2, 1, length);
    } else {
        /* ANSI text as a text-mode read gives it: the runtime's code page, CR LF as LF,
           and the end at Ctrl-Z. No code page has 0x1A as a trail byte. */
        const unsigned char *eof = (const unsigned char *)memchr(bytes, 0x1A, n);
        if (eof) n = (int)(eof - bytes);
        text = text_frompage(crt_codepage(), bytes, n, length);
        if (text) {
            int w = 0;
            for (int r = 0; r < *length; r++)
                if (!(text[r] == L'\r' && text[r + 1] == L'\n')) text[w++] = text[r];
            text[w] = 0;
            *length = w;
        }
    }
    free(bytes);
    return text;
}

/* A token ends at a blank, a tab or the end; also at a carriage return, so that a
   reference at the end of a CR LF line of a UTF-8 or UTF-16 file is still found. */
static int token_end(wchar_t c)
{
    return c == 0 || c == L' ' || c == L'\t' || c == L'\r';
}

int vault_keyindex(hashtable_t *names, const wchar_t *text)
{
    while (*text == L' ' || *text == L'\t') text++;
    int n = 0;
    while (!token_end(text[n])) n++;
    if (n == 0 || n >= VAULT_KEYBUF) return -1;
    char name[VAULT_KEYBUF];
    for (int i = 0; i < n; i++) {
        /* Key names are printable ASCII; narrowing anything else by its low byte could
           make an unrelated token match a name. */
        if (text[i] < 0x21 || text[i] > 0x7E) return -1;
        name[i] = (char)text[i];
    }
    name[n] = 0;
    int found = 0;
    int value = hash_lookup(names, name, n, &found);
    return found && value > 0 ? value - 1 : -1;
}

int vault_number(const wchar_t *text)
{
    /* long is 32 bits here: the C library clamps larger values to 0x7FFFFFFF. */
    if (wcsstr(text, L"0x")) return (int)wcstol(text, NULL, 16);
    return (int)wcstol(text, NULL, 10);
}

wchar_t *vault_unquote(wchar_t *text)
{
    wchar_t *first = wcschr(text, L'"');
    if (!first) return NULL;
    wchar_t *second = wcschr(first + 1, L'"');
    if (!second) return NULL;
    *second = 0;
    return first + 1;
}

/* Replaces every backslash followed by letter in the n characters of text by repl,
   in place, and zeroes the characters freed at the end. Returns the new length. */
static int unescape(wchar_t *text, int n, wchar_t letter, wchar_t repl)
{
    int w = 0;
    for (int r = 0; r < n;) {
        if (text[r] == L'\\' && r + 1 < n && text[r + 1] == letter) {
            text[w++] = repl;
            r += 2;
        } else {
            text[w++] = text[r++];
        }
    }
    for (int i = w; i < n; i++) text[i] = 0;
    return w;
}

/* One line of the syntax into keys (a store's or a listing's copy of them); line is
   changed in place. */
static void parse_line(hashtable_t *names, vaultkey_t *keys, int count, wchar_t *line)
{
    wchar_t *comment = wcsstr(line, L"//");
    if (comment) *comment = 0;
    wchar_t *eq = wcschr(line, L'=');
    if (!eq) return;
    *eq = 0;
    int id = vault_keyindex(names, line);
    if (id < 0 || id >= count) return;
    vaultkey_t *key = &keys[id];
    wchar_t *value = eq + 1;

    wchar_t *text = vault_unquote(value);
    if (text) {
        /* Line feeds first, then NULs, so that one value can hold a multi-string. */
        int n = unescape(text, (int)wcslen(text), L'n', L'\n');
        unescape(text, n, L'0', 0);
        key_settext(key, text);
        return;
    }
    int target = vault_keyindex(names, value);
    if (target >= 0 && target < count) {
        key_copy(key, &keys[target]);
        key->kind = VAULT_REF + target;
        return;
    }
    key_setnumber(key, vault_number(value));
}

/* Parses text line by line into keys; text is changed in place. */
static void parse_text(hashtable_t *names, vaultkey_t *keys, int count, wchar_t *text)
{
    wchar_t *line = text;
    while (line) {
        wchar_t *next = wcschr(line, L'\n');
        if (next) *next++ = 0;
        parse_line(names, keys, count, line);
        line = next;
    }
}

/* One pass in id order over keys: every reference takes its target's value again. */
static void resolve_keys(vaultkey_t *keys, int count)
{
    for (int i = 0; i < count; i++) {
        int target = keys[i].kind - VAULT_REF;
        if (target >= 0 && target < count) key_copy(&keys[i], &keys[target]);
    }
}

int vault_parselines(vault_t *store, wchar_t *text)
{
    if (!texts_keep(&store->texts, text)) return 0;
    parse_text(&store->names, store->keys, store->count, text);
    return 1;
}

void vault_resolve(vault_t *store)
{
    resolve_keys(store->keys, store->count);
}

int vault_loadfromfile(vault_t *store, const wchar_t *path)
{
    if (!path || !path[0]) return 1;
    int length = 0;
    wchar_t *text = loadfile(path, &length);
    if (!text) {
        log_error("ERROR in vault_loadfromfile(): failed to load '%ws'\n", path);
        return 0;
    }
    if (!vault_parselines(store, text)) return 0;
    vault_resolve(store);
    return 1;
}

/* Widens and parses the single-byte text of resource id over the store, then keeps a
   copy of the keys for the next loads. Returns 1; 0 when the resource is missing or
   the text cannot be made (logged, store unchanged). */
static int res_parse(vault_t *store, int id)
{
    const void *data;
    int size;
    if (!get_resource(id, &data, &size)) return 0;
    wchar_t *text = (wchar_t *)malloc((size + 1) * sizeof(wchar_t));
    if (!text) {
        log_error("No mem %d\n", (int)((size + 1) * sizeof(wchar_t)));
        return 0;
    }
    /* Single-byte text widened byte by byte; carriage returns become blanks. */
    const unsigned char *bytes = (const unsigned char *)data;
    for (int i = 0; i < size; i++) text[i] = bytes[i] == '\r' ? L' ' : (wchar_t)bytes[i];
    text[size] = 0;
    if (!vault_parselines(store, text)) return 0;

    /* Without the copy the next load parses the text again, as this one did. */
    size_t bytes_copy = store->count * sizeof(vaultkey_t);
    vaultkey_t *copy = (vaultkey_t *)malloc(bytes_copy ? bytes_copy : 1);
    if (!copy) {
        log_error("No mem %d\n", (int)bytes_copy);
    } else {
        memcpy(copy, store->keys, bytes_copy);
        free(store->builtin);
        store->builtin = copy;
        store->builtin_res = id;
    }
    return 1;
}

int vault_loadfromres(vault_t *store, int id)
{
    if (store->builtin && store->builtin_res == id) {
        /* Field by field, so that a reader on another thread never sees a torn value. */
        for (int i = 0; i < store->count; i++) {
            store->keys[i].text = store->builtin[i].text;
            store->keys[i].number = store->builtin[i].number;
            store->keys[i].kind = store->builtin[i].kind;
        }
    } else if (!res_parse(store, id)) {
        return 0;
    }
    for (int i = 0; i < store->count; i++)
        if (store->keys[i].kind <= VAULT_UNSET)
            log_error("ERROR in vault_loadfromres: not initialized '%ws'\n", store->keys[i].name);
    return 1;
}

/* The built-in text, then the chosen file of the list. */
static void store_load(vault_t *store, int res, int index)
{
    if (optflags & OPT_NOGUI) return;
    vault_loadfromres(store, res);
    if (index >= 0 && index < VAULT_FILES && store->files[index][0])
        vault_loadfromfile(store, store->files[index]);
}

void lang_load(int index)
{
    store_load(&lang_vault, RES_LANG_ENGLISH, index);
}

void theme_load(int index)
{
    if (optflags & OPT_NOGUI) return;
    store_load(&theme_vault, RES_THEME_METALLIC, index);
    theme_images_load();
}

/* Per-call state of a listing. */
typedef struct listing_t {
    vault_t *store;             /* the store listed; only its file list is written */
    vaultkey_t *keys;           /* store->count keys, first a copy of the store's: the
                                   files are loaded into these, one over the other */
    vaulttext_t *texts;         /* the texts of the files loaded, which keys point into;
                                   freed when the listing ends */
    const char *owner;          /* "lang_list" or "theme_list", for the log */
    vault_addentry_t add;       /* receives each entry */
    void *ctx;                  /* passed to add */
    LCID locale;                /* lang_list: the system's locale identifier */
    wchar_t autotext[VAULT_PATH + 16]; /* lang_list: the text of the "Auto" entry */
    wchar_t autopath[VAULT_PATH];      /* lang_list: the file of the "Auto" entry */
} listing_t;

/* Starts a listing of store: copies its keys. Returns 1; 0 when out of memory (logged). */
static int listing_begin(listing_t *list, vault_t *store, const char *owner)
{
    memset(list, 0, sizeof *list);
    list->store = store;
    list->owner = owner;
    size_t bytes = store->count * sizeof(vaultkey_t);
    list->keys = (vaultkey_t *)malloc(bytes ? bytes : 1);
    if (!list->keys) {
        log_error("No mem %d\n", (int)bytes);
        return 0;
    }
    if (store->keys) memcpy(list->keys, store->keys, bytes);
    return 1;
}

/* Frees the listing's keys and the texts they point into. */
static void listing_end(listing_t *list)
{
    free(list->keys);
    texts_free(list->texts);
    list->keys = NULL;
    list->texts = NULL;
}

/* Loads one file over the listing's keys as vault_loadfromfile loads it over a store,
   with the same log lines; on failure the keys stay as they were. */
static void listing_load(listing_t *list, const wchar_t *path)
{
    int length = 0;
    wchar_t *text = loadfile(path, &length);
    if (!text) {
        log_error("ERROR in vault_loadfromfile(): failed to load '%ws'\n", path);
        return;
    }
    if (!texts_keep(&list->texts, text)) return;
    parse_text(&list->store->names, list->keys, list->store->count, text);
    resolve_keys(list->keys, list->store->count);
}

/* One language file, listed at entry i under its STR_LANG_NAME. */
static void lang_visit(listing_t *list, const wchar_t *path, int i)
{
    vault_t *store = list->store;
    listing_load(list, path);
    const wchar_t *name = keys_text(list->keys, store->count, STR_LANG_NAME);
    if ((int)(list->locale & 0xFF) == keys_num(list->keys, store->count, STR_LANG_CODE)) {
        wformat(list->autotext, VAULT_PATH + 16, L"Auto (%s)", name);
        wcscpy(list->autopath, path);
    }
    list->add(list->ctx, name);
    wcscpy(store->files[i], path);
}

/* One theme file: its name is only its own THEME_NAME, never a previous file's. */
static void theme_visit(listing_t *list, const wchar_t *path, int i)
{
    vault_t *store = list->store;
    if (store->count > THEME_NAME) key_settext(&list->keys[THEME_NAME], L"");
    listing_load(list, path);
    list->add(list->ctx, keys_text(list->keys, store->count, THEME_NAME));
    wcscpy(store->files[i], path);
}

/* Visits the "*.txt" files of data_dir\folder in enumeration order, at most room of
   them, each path fitting a file-list entry. Returns how many were visited. */
static int list_files(listing_t *list, const wchar_t *folder, int room,
                      void (*visit)(listing_t *, const wchar_t *, int))
{
    wchar_t pattern[OPT_TEXT + 300];
    wformat(pattern, OPT_TEXT + 300, L"%s\\%s\\*.txt", data_dir, folder);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern, &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int count = 0;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        wchar_t path[OPT_TEXT + 600];
        int n = wformat(path, OPT_TEXT + 600, L"%s\\%s\\%s", data_dir, folder, found.cFileName);
        if (n >= VAULT_PATH) {
            log_error("ERROR in %s(): path too long, skipped '%ws'\n", list->owner, path);
            continue;
        }
        if (count >= room) {
            log_error("ERROR in %s(): more than %d files, skipped '%ws'\n", list->owner, room, path);
            continue;
        }
        visit(list, path, count);
        count++;
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return count;
}

int lang_listto(vault_addentry_t add, void *ctx, const wchar_t *folder, LCID locale)
{
    if (optflags & OPT_NOGUI) return 0;
    listing_t list;
    memset(lang_vault.files, 0, sizeof lang_vault.files);
    if (!listing_begin(&list, &lang_vault, "lang_list")) {
        add(ctx, L"English");
        return 0;
    }
    list.add = add;
    list.ctx = ctx;
    list.locale = locale;
    wcscpy(list.autotext, L"Auto");

    /* The last entry is kept for "Auto". */
    int count = list_files(&list, folder, VAULT_FILES - 1, lang_visit);
    listing_end(&list);
    if (count > 0) {
        add(ctx, list.autotext);
        wcscpy(lang_vault.files[count], list.autopath);
    } else {
        add(ctx, L"English");
    }
    return count;
}

void theme_listto(vault_addentry_t add, void *ctx, const wchar_t *folder)
{
    if (optflags & OPT_NOGUI) return;
    listing_t list;
    memset(theme_vault.files, 0, sizeof theme_vault.files);
    if (!listing_begin(&list, &theme_vault, "theme_list")) {
        add(ctx, L"(default)");
        return;
    }
    list.add = add;
    list.ctx = ctx;
    int count = list_files(&list, folder, VAULT_FILES, theme_visit);
    listing_end(&list);
    if (count == 0) add(ctx, L"(default)");
}

/* Adds one entry to a combo box that may not exist yet. */
static void combo_add(void *ctx, const wchar_t *name)
{
    HWND combo = (HWND)ctx;
    if (combo) SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)name);
}

int lang_list(HWND combo, const wchar_t *folder, LCID locale)
{
    return lang_listto(combo_add, combo, folder, locale);
}

void theme_list(HWND combo, const wchar_t *folder)
{
    theme_listto(combo_add, combo, folder);
}
