/* vaultkeys.h: the fixed key tables of the language and theme stores and their ids,
   both expanded from one list per store (langkeys.def, themekeys.def). Other modules
   name a text or a theme value by these ids; the order must not change: a hint is the
   key after its text (its "_H" twin), and a box is seven consecutive theme keys. */
#ifndef TOLVANE_VAULTKEYS_H
#define TOLVANE_VAULTKEYS_H

#include <wchar.h>

/* One key of a store. */
typedef struct vaultkey_t {
    const wchar_t *name;        /* the key's name as files write it; NULL ends a table */
    const wchar_t *text;        /* text value, NULL when the key holds no text; points
                                   into a text the store keeps while a key points into
                                   it (vault_t says for how long after) */
    int number;                 /* number value, 0 when the key holds no number */
    int kind;                   /* VAULT_UNSET, VAULT_TEXT, VAULT_NUMBER, or
                                   VAULT_REF + id of the key it copies */
} vaultkey_t;

#define VAULT_UNSET  0
#define VAULT_TEXT   1
#define VAULT_NUMBER 2
#define VAULT_REF    10

/* The families of theme keys, for themekeys.def; KEY is defined by whoever expands it.
   A box: its prefix, one of seven names, its suffix (none, _H for the hover form, or a
   style code). */
#define THEME_BOX(p, s)                                                                    \
    KEY(p##_INSIDE_COLOR##s) KEY(p##_OUTLINE_COLOR##s) KEY(p##_OUTLINE_WIDTH##s)           \
    KEY(p##_OUTLINE_ROUND##s) KEY(p##_BITMAP_FILENAME##s) KEY(p##_BITMAP_ANCHOR##s)        \
    KEY(p##_BITMAP_FILL##s)
/* A panel block: offsets and size, its box and the box's hover form. */
#define THEME_PANEL(p) KEY(p##_OFSX) KEY(p##_OFSY) KEY(p##_WX) KEY(p##_WY) THEME_BOX(p, ) THEME_BOX(p, _H)
/* An item style: the item box with the style's suffix and hover form, two text colours.
   Only pasted, never expanded: one code is "IN", which the system headers define. */
#define THEME_STYLE(x)                                                                     \
    THEME_BOX(DRVITEM, _##x) THEME_BOX(DRVITEM, _##x##_H) KEY(DRVITEM_TEXT1_COLOR_##x)     \
    KEY(DRVITEM_TEXT2_COLOR_##x)

/* Language keys (langkeys.def). Every one holds a text except STR_LANG_CODE and
   STR_ABOUT_SIZE. */
enum {
#define KEY(id) id,
#include "draw/langkeys.def"
#undef KEY
    LANG_KEY_COUNT
};

/* Theme keys (themekeys.def). Texts: THEME_NAME, FONT_NAME, every *_BITMAP_FILENAME*
   key, the four BUTTON_BITMAP_* keys and the four ITEM_EXPAND_* keys; every other key
   is a number. The 22 named constants are meant to be referenced by name in theme
   files; their ids are THEME_ANCHOR_* and THEME_FILL_*. */
enum {
#define KEY(id) id,
#define KEY_AS(id, name) id,
#include "draw/themekeys.def"
#undef KEY
#undef KEY_AS
    THEME_KEY_COUNT
};

/* The two tables, LANG_KEY_COUNT and THEME_KEY_COUNT keys, each ended by an entry
   without a name. Their values belong to lang_vault and theme_vault (vault.h). */
extern vaultkey_t lang_keys[LANG_KEY_COUNT + 1];
extern vaultkey_t theme_keys[THEME_KEY_COUNT + 1];

#endif
