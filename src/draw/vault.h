/* vault.h: the language store and the theme store. Each is filled from a text built
   into the program and then, optionally, from one language or theme file that
   overrides only the keys it names; both use the same text syntax. Every shown text
   and every value of the look is read from them by key id (vaultkeys.h). */
#ifndef TOLVANE_VAULT_H
#define TOLVANE_VAULT_H

#include <wchar.h>
#include <windows.h>

#include "core/hash.h"
#include "core/resid.h"
#include "draw/vaultkeys.h"

#define VAULT_FILES   64        /* entries of a store's file list */
#define VAULT_PATH    250       /* characters of a file-list entry, terminator included */
#define VAULT_KEYBUF  4096      /* bytes of a key name's narrow form; longer names are unknown */

#define VAULT_FILEMAX (4 * 1024 * 1024) /* bytes of a language or theme file beyond
                                   which it is refused; real files are a few dozen KiB */
#define VAULT_GRACE_MS 30000    /* milliseconds a text is kept after a reload left no
                                   key pointing into it */

/* One parsed text that values may point into. */
typedef struct vaulttext_t {
    struct vaulttext_t *next;   /* the text parsed before this one, or NULL */
    wchar_t *text;              /* the parsed text (changed in place by the parse) */
    int length;                 /* its characters before the parse cut it into values */
    int builtin;                /* 1 for a built-in text: kept for the store's life */
    ULONGLONG retired;          /* GetTickCount64 of the reload that left no key
                                   pointing into it; 0 while keys may */
} vaulttext_t;

/* One store. The built-in text is parsed once and later loads restore the keys from
   the copy taken then. A file's text is released once a reload from the built-in text
   has left no key pointing into it, and only after VAULT_GRACE_MS and while the
   download status holds no pointer into it: the download thread reads texts without a
   lock and keeps one in that status. A listing reads one file at a time into a copy of
   the keys and frees each file's text before the next. */
typedef struct vault_t {
    vaultkey_t *keys;           /* the key table, in id order; NULL until vault_create */
    int count;                  /* keys in the table */
    wchar_t files[VAULT_FILES][VAULT_PATH]; /* file of each combo-box entry, by position;
                                   an empty entry means the built-in text alone */
    vaulttext_t *texts;         /* every text parsed into the store, newest first */
    vaultkey_t *builtin;        /* count keys as the built-in text left them (their texts
                                   point into a kept text); NULL until it is parsed */
    int builtin_res;            /* the resource whose text builtin holds */
    unsigned grace_ms;          /* VAULT_GRACE_MS, set by vault_create (tests shorten it) */
    hashtable_t names;          /* narrow key name -> id + 1, ID_INF_LIST, case-sensitive */
} vault_t;

/* The two stores; written on the GUI thread only (and by WinMain before any other
   thread starts); read by key id on the GUI and the download threads. */
extern vault_t lang_vault;      /* over lang_keys */
extern vault_t theme_vault;     /* over theme_keys */

/* Receives one combo-box entry of a listing, in list order; name is valid only during
   the call (it may point into a file that the listing frees). */
typedef void (*vault_addentry_t)(void *ctx, const wchar_t *name);

/* Create and free. */

/* Zeroes the store, unsets every key of the table and indexes the key names. Returns 1;
   0 when the name index cannot be created (logged): every line then names no key. */
int vault_create(vault_t *store, vaultkey_t *keys, int count);
void vault_createlang(void);
void vault_createtheme(void);
/* Both stores (start-up, before the first load). */
void vaults_create(void);
/* Releases every text and the built-in copy, destroys the name index and unsets the
   keys; the store is left zeroed. */
void vault_destroy(vault_t *store);
/* Both stores (exit, after the last window is gone). */
void vaults_destroy(void);

/* Reading. A key of the other kind, an unset key and an id out of range read as the
   empty text or 0. */

const wchar_t *vault_text(const vault_t *store, int id);
int vault_num(const vault_t *store, int id);
/* How many parsed texts the store keeps, built-in ones included. */
int vault_textcount(const vault_t *store);
inline const wchar_t *lang_text(int id) { return vault_text(&lang_vault, id); }
inline const wchar_t *theme_text(int id) { return vault_text(&theme_vault, id); }
inline int lang_num(int id) { return vault_num(&lang_vault, id); }
inline int theme_num(int id) { return vault_num(&theme_vault, id); }

/* The text syntax. */

/* Reads a whole language or theme file (UTF-8, UTF-16 LE or BE with a byte-order mark,
   else ANSI text as the C runtime reads it in text mode: in the code page of its
   locale, CR LF as LF, ended by the first Ctrl-Z) into a new text that the caller
   frees; sets *length in characters. NULL when it cannot be opened or read, or holds
   more than VAULT_FILEMAX bytes (logged). */
wchar_t *loadfile(const wchar_t *path, int *length);
/* Id of the key named by the first token of text, -1 when none. text is unchanged. */
int vault_keyindex(hashtable_t *names, const wchar_t *text);
/* The number rule: hexadecimal when text holds "0x" (clamped to 32 bits), else decimal. */
int vault_number(const wchar_t *text);
/* The text after the first double quote, the second one overwritten by NUL; NULL when
   there are not two. */
wchar_t *vault_unquote(wchar_t *text);
/* Parses text line by line into the store (text is changed in place) and keeps it
   until a reload from the built-in text leaves no key pointing into it. Returns 1; 0
   when it could not be kept (logged): text is then freed and the store unchanged. */
int vault_parselines(vault_t *store, wchar_t *text);
/* One pass in id order: every reference takes its target's value again. */
void vault_resolve(vault_t *store);

/* Load. */

/* Nothing for an empty path; else loads the file over the store and resolves the
   references. Returns 1; 0 when the file cannot be loaded (logged, store unchanged). */
int vault_loadfromfile(vault_t *store, const wchar_t *path);
/* Parses the single-byte text of resource id over the store and logs every key that is
   still unset; from the second load of the same resource on, the keys are restored as
   the first parse left them. Either way no key points into a file's text any more:
   those texts are released once they may be (see vault_t). Returns 1; 0 when the
   resource is missing (logged). */
int vault_loadfromres(vault_t *store, int id);
/* The built-in text, then file-list entry index when it lies in 0-63 and is not empty.
   Nothing with OPT_NOGUI. */
void lang_load(int index);
void theme_load(int index);

/* Listing of "%s\%s\*.txt" (data_dir, folder). Each file is read in turn into a copy
   of the store's keys, the listed keys (a language's name and code) carried over from
   the file before it, and freed before the next: the store's values and kept texts
   stay as they were, only its file list is rewritten. Files whose path does not fit an
   entry, or for which no entry is left, are skipped and logged. Nothing, and 0, with
   OPT_NOGUI. */

/* Adds every language's STR_LANG_NAME and then the "Auto" entry (the last file whose
   STR_LANG_CODE equals the low 8 bits of locale) to combo, or "English" alone when
   there is no file. Returns the position of the last entry. combo may be NULL. */
int lang_list(HWND combo, const wchar_t *folder, LCID locale);
/* Adds every theme's THEME_NAME to combo, or "(default)" when there is no file. */
void theme_list(HWND combo, const wchar_t *folder);
/* The same two with the entries handed to add. */
int lang_listto(vault_addentry_t add, void *ctx, const wchar_t *folder, LCID locale);
void theme_listto(vault_addentry_t add, void *ctx, const wchar_t *folder);

#endif
