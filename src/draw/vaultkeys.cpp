/* vaultkeys.cpp: the tables of the language and theme keys, named from the same lists
   as their ids. */
#include "draw/vaultkeys.h"

#define KEY(id) {L"" #id, NULL, 0, VAULT_UNSET},
#define KEY_AS(id, name) {L"" #name, NULL, 0, VAULT_UNSET},

vaultkey_t lang_keys[LANG_KEY_COUNT + 1] = {
#include "draw/langkeys.def"
    {NULL, NULL, 0, VAULT_UNSET},
};

vaultkey_t theme_keys[THEME_KEY_COUNT + 1] = {
#include "draw/themekeys.def"
    {NULL, NULL, 0, VAULT_UNSET},
};

/* Ids that other modules compute from block positions. */
static_assert(LANG_KEY_COUNT == 271 && THEME_KEY_COUNT == 766, "key counts");
static_assert(PANEL1_OFSX == 90 && PANEL13_BITMAP_FILL_H == 323, "panel blocks");
static_assert(BUTTON_INSIDE_COLOR == 335 && DRVLIST_INSIDE_COLOR == 353, "boxes");
static_assert(DRVITEM_INSIDE_COLOR_IF == 398 && DRVITEM_TEXT2_COLOR_NS == 765, "item styles");
