/* Tests of the language and theme stores: the key tables, the text syntax, the
   byte-order marks, the built-in English and Metallic texts, hostile language files,
   the language and theme listings, and the built-in load of the real program. */
#include <windows.h>
#define PSAPI_VERSION 2 /* GetProcessMemoryInfo from kernel32 */
#include <psapi.h>

#include <gtest/gtest.h>

#include <locale.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "draw/format.h"
#include "draw/vault.h"
#include "e2e.h"
#include "update/updstatus.h"

static bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

/* A malloc'd copy, since the store takes ownership of what it parses. */
static wchar_t *wdup(const std::wstring &text)
{
    wchar_t *copy = (wchar_t *)malloc((text.size() + 1) * sizeof(wchar_t));
    memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return copy;
}

/* UTF-16 little-endian bytes of a wide text. */
static std::string utf16le(const std::wstring &text)
{
    std::string bytes;
    for (wchar_t c : text) {
        bytes += (char)(c & 0xFF);
        bytes += (char)(c >> 8);
    }
    return bytes;
}

static std::string utf8(const std::wstring &text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), NULL, 0, NULL, NULL);
    std::string s(n, 0);
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &s[0], n, NULL, NULL);
    return s;
}

class Vault : public ::testing::Test {
  protected:
    void SetUp() override
    {
        settings_reset();
        vaults_create();
    }
    void TearDown() override
    {
        vaults_destroy();
        settings_reset();
    }
    /* Parses text into a store as a file's lines are parsed, references resolved. */
    static void parse(vault_t *store, const std::wstring &text)
    {
        ASSERT_EQ(vault_parselines(store, wdup(text)), 1);
        vault_resolve(store);
    }
    /* Loads both built-in texts; returns what was logged. */
    static std::string load_builtins()
    {
        logcap_begin();
        vault_loadfromres(&lang_vault, RES_LANG_ENGLISH);
        vault_loadfromres(&theme_vault, RES_THEME_METALLIC);
        return logcap_end();
    }
};

/* Every id has its name, each name maps back to its id, and a hint is its text's twin. */
TEST_F(Vault, KeyTablesInIdOrder)
{
    struct table_t {
        vault_t *store;
        vaultkey_t *keys;
        int count;
    } tables[] = {{&lang_vault, lang_keys, LANG_KEY_COUNT}, {&theme_vault, theme_keys, THEME_KEY_COUNT}};
    for (const table_t &t : tables) {
        for (int i = 0; i < t.count; i++) {
            ASSERT_NE(t.keys[i].name, nullptr) << i;
            EXPECT_EQ(vault_keyindex(&t.store->names, t.keys[i].name), i) << i;
        }
        EXPECT_EQ(t.keys[t.count].name, nullptr);
    }
    for (int i = 1; i < LANG_KEY_COUNT; i++) {
        std::wstring name = lang_keys[i].name;
        if (name.size() > 2 && name.compare(name.size() - 2, 2, L"_H") == 0) {
            EXPECT_EQ(name, std::wstring(lang_keys[i - 1].name) + L"_H");
        }
    }
    EXPECT_EQ(vault_keyindex(&lang_vault.names, L"STR_INST_EXTRACT"), 169);
    EXPECT_EQ(vault_keyindex(&lang_vault.names, L"STR_RESTOREPOINT"), 185);
    EXPECT_EQ(vault_keyindex(&theme_vault.names, L"PANEL1_OFSX"), 90);
    EXPECT_EQ(vault_keyindex(&theme_vault.names, L"DRVITEM_INSIDE_COLOR_BN_H"), 405 + 16 * 8);
    EXPECT_STREQ(theme_keys[THEME_FILL_VTILE_HSTRA].name, L"vtile_hstra");

    EXPECT_EQ(vault_keyindex(&lang_vault.names, L"STR_INSTALL  rest"), STR_INSTALL);
}

/* Ids and names come from one list; these pairs, spread over both tables, pin the
   published numbering (language and theme files and other modules rely on it). */
TEST(VaultKeys, IdsAndNamesAsPublished)
{
    const struct {
        const vaultkey_t *table;
        int constant;          /* the id as the code names it */
        int id;                /* the published id */
        const wchar_t *name;   /* the published name */
    } rows[] = {
        {lang_keys, STR_EMPTY, 0, L"STR_EMPTY"},
        {lang_keys, STR_LANG_CODE, 3, L"STR_LANG_CODE"},
        {lang_keys, STR_SHOW_NEWER_H, 31, L"STR_SHOW_NEWER_H"},
        {lang_keys, STR_SYSINF_UNKNOWN, 78, L"STR_SYSINF_UNKNOWN"},
        {lang_keys, STR_ABOUT_SIZE, 107, L"STR_ABOUT_SIZE"},
        {lang_keys, STR_INST_EXTRACT, 169, L"STR_INST_EXTRACT"},
        {lang_keys, STR_UPD_AVAIL1, 241, L"STR_UPD_AVAIL1"},
        {lang_keys, STR_DWN_SEEDS_F, 256, L"STR_DWN_SEEDS_F"},
        {lang_keys, STR_TR_ST7, 270, L"STR_TR_ST7"},
        {theme_keys, THEME_NAME, 0, L"THEME_NAME"},
        {theme_keys, THEME_ANCHOR_TOP_LEFT, 1, L"top_left"},
        {theme_keys, THEME_FILL_NONE, 10, L"none"},
        {theme_keys, THEME_FILL_VTILE_HSTRA, 22, L"vtile_hstra"},
        {theme_keys, FONT_SIZE, 24, L"FONT_SIZE"},
        {theme_keys, MAINWND_INSIDE_COLOR, 31, L"MAINWND_INSIDE_COLOR"},
        {theme_keys, POPUP_LST_INVALID_COLOR, 56, L"POPUP_LST_INVALID_COLOR"},
        {theme_keys, PROGR_S_INSIDE_COLOR, 64, L"PROGR_S_INSIDE_COLOR"},
        {theme_keys, PANEL_BITMAP_FILL_H, 89, L"PANEL_BITMAP_FILL_H"},
        {theme_keys, PANEL13_OFSX, 306, L"PANEL13_OFSX"},
        {theme_keys, BUTTON_BITMAP_CHECKED, 331, L"BUTTON_BITMAP_CHECKED"},
        {theme_keys, ITEM_EXPAND_UP, 378, L"ITEM_EXPAND_UP"},
        {theme_keys, DRVITEM_TEXT2_COLOR, 397, L"DRVITEM_TEXT2_COLOR"},
        {theme_keys, DRVITEM_INSIDE_COLOR_BN_H, 533, L"DRVITEM_INSIDE_COLOR_BN_H"},
        {theme_keys, DRVITEM_OUTLINE_COLOR_IN, 687, L"DRVITEM_OUTLINE_COLOR_IN"},
        {theme_keys, DRVITEM_TEXT2_COLOR_NS, 765, L"DRVITEM_TEXT2_COLOR_NS"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(r.constant, r.id) << narrow(r.name);
        EXPECT_STREQ(r.table[r.id].name, r.name) << r.id;
    }
}

struct syntax_case_t {
    const char *what;
    const wchar_t *text;
    int id;                     /* theme key for numbers, language key for texts */
    bool theme;
    int kind;
    const wchar_t *expect_text; /* NULL: compare the number */
    int expect_number;
};

TEST_F(Vault, TextSyntax)
{
    std::wstring longname(5000, L'A');
    const syntax_case_t cases[] = {
        {"quoted text", L"STR_INSTALL = \"Go\"", STR_INSTALL, false, VAULT_TEXT, L"Go", 0},
        {"rest after the name and the text ignored", L"  \tSTR_INSTALL junk = \"Go\" \"more\"",
         STR_INSTALL, false, VAULT_TEXT, L"Go", 0},
        {"comment after the value", L"STR_INSTALL = \"Go\" // note", STR_INSTALL, false, VAULT_TEXT, L"Go", 0},
        {"// inside quotes cuts the closing quote", L"STR_INSTALL = \"see http://x\"", STR_INSTALL,
         false, VAULT_NUMBER, L"", 0},
        {"commented-out line", L"// STR_INSTALL = \"Go\"", STR_INSTALL, false, VAULT_UNSET, L"", 0},
        {"line without =", L"STR_INSTALL \"Go\"", STR_INSTALL, false, VAULT_UNSET, L"", 0},
        {"names are case-sensitive", L"str_install = \"Go\"", STR_INSTALL, false, VAULT_UNSET, L"", 0},
        {"line feed escape", L"STR_INSTALL = \"a\\nb\\x\"", STR_INSTALL, false, VAULT_TEXT, L"a\nb\\x", 0},
        {"hex", L"FONT_SIZE = 0x0C", FONT_SIZE, true, VAULT_NUMBER, NULL, 12},
        {"upper-case X is no prefix", L"FONT_SIZE = 0X0C", FONT_SIZE, true, VAULT_NUMBER, NULL, 0},
        {"hex above 0x7FFFFFFF clamped", L"FONT_SIZE = 0xFFFFFFFF", FONT_SIZE, true, VAULT_NUMBER, NULL,
         0x7FFFFFFF},
        {"no-fill colour clamped", L"FONT_SIZE = 0xFF000000", FONT_SIZE, true, VAULT_NUMBER, NULL, 0x7FFFFFFF},
        {"0x anywhere reads hex from the start", L"FONT_SIZE = 10 0x", FONT_SIZE, true, VAULT_NUMBER, NULL, 16},
        {"negative decimal", L"FONT_SIZE = -25", FONT_SIZE, true, VAULT_NUMBER, NULL, -25},
        {"no digits", L"FONT_SIZE = big", FONT_SIZE, true, VAULT_NUMBER, NULL, 0},
        {"later line wins", L"FONT_SIZE = 1\nFONT_SIZE = 2", FONT_SIZE, true, VAULT_NUMBER, NULL, 2},
        {"reference to a number", L"PANEL_OFSX = 33\nPANEL1_OFSX = PANEL_OFSX", PANEL1_OFSX, true,
         VAULT_REF + PANEL_OFSX, NULL, 33},
        {"reference to a text", L"THEME_NAME = \"T\"\nFONT_NAME = THEME_NAME", FONT_NAME, true,
         VAULT_REF + THEME_NAME, L"T", 0},
        {"reference before its target resolved after the parse", L"PANEL1_OFSX = PANEL_OFSX\nPANEL_OFSX = 5",
         PANEL1_OFSX, true, VAULT_REF + PANEL_OFSX, NULL, 5},
        {"reference ended by a carriage return", L"PANEL_OFSX = 8\r\nPANEL1_OFSX = PANEL_OFSX\r\n",
         PANEL1_OFSX, true, VAULT_REF + PANEL_OFSX, NULL, 8},
        {"text key given a number reads empty", L"FONT_NAME = 12", FONT_NAME, true, VAULT_NUMBER, L"", 0},
        {"number key given a text reads 0", L"FONT_SIZE = \"12\"", FONT_SIZE, true, VAULT_TEXT, NULL, 0},
    };
    for (const syntax_case_t &c : cases) {
        vaults_destroy();
        vaults_create();
        vault_t *store = c.theme ? &theme_vault : &lang_vault;
        parse(store, c.text);
        EXPECT_EQ(store->keys[c.id].kind, c.kind) << c.what;
        if (c.expect_text)
            EXPECT_STREQ(vault_text(store, c.id), c.expect_text) << c.what;
        else
            EXPECT_EQ(vault_num(store, c.id), c.expect_number) << c.what;
    }

    /* A name longer than the name buffer is unknown; nothing else is touched. */
    vaults_destroy();
    vaults_create();
    parse(&lang_vault, longname + L" = \"x\"\nSTR_OF = \" of \"");
    EXPECT_STREQ(lang_text(STR_OF), L" of ");
    for (int i = 0; i < LANG_KEY_COUNT; i++) {
        if (i == STR_OF) continue;
        EXPECT_EQ(lang_keys[i].kind, VAULT_UNSET) << i;
    }
}

/* "\0" splits one value into NUL-separated parts, as a file-dialog filter needs. */
TEST_F(Vault, NulEscapeMakesMultiString)
{
    parse(&lang_vault, L"STR_OPENSNAPSHOT = \"a\\0bc\\0d\\0\\0\"");
    const wchar_t expect[] = L"a\0bc\0d\0\0";
    EXPECT_EQ(memcmp(lang_text(STR_OPENSNAPSHOT), expect, sizeof expect), 0);
}

/* The same content under each byte-order mark, and as ANSI text, gives the same values. */
TEST_F(Vault, ByteOrderMarksAndAnsi)
{
    const std::wstring content =
        L"// c\r\nSTR_LANG_NAME = \"Fran\u00e7ais\" // name\r\nSTR_LANG_CODE = 0x0C\r\n"
        L"STR_ABOUT_SIZE = STR_LANG_CODE\r\nSTR_INSTALL = \"Installer\\nmaintenant\"\r\n";
    std::string be;
    for (wchar_t c : content) {
        be += (char)(c >> 8);
        be += (char)(c & 0xFF);
    }
    struct bom_case_t {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"UTF-8", "\xEF\xBB\xBF" + utf8(content)},
        {"UTF-16 LE", "\xFF\xFE" + utf16le(content)},
        {"UTF-16 BE", "\xFE\xFF" + be},
        {"ANSI", narrow(content)},
    };
    std::wstring dir = e2e_workdir(L"vault_bom");
    for (const bom_case_t &c : cases) {
        vaults_destroy();
        vaults_create();
        std::wstring path = dir + L"\\lang.txt";
        ASSERT_TRUE(file_write(path, c.bytes));
        EXPECT_EQ(vault_loadfromfile(&lang_vault, path.c_str()), 1) << c.what;
        EXPECT_STREQ(lang_text(STR_LANG_NAME), L"Fran\u00e7ais") << c.what;
        EXPECT_EQ(lang_num(STR_LANG_CODE), 12) << c.what;
        EXPECT_EQ(lang_num(STR_ABOUT_SIZE), 12) << c.what;
        EXPECT_STREQ(lang_text(STR_INSTALL), L"Installer\nmaintenant") << c.what;
    }
}

/* Text mode ends an ANSI file at its first Ctrl-Z; a file with a byte-order mark is
   read whole, and there a Ctrl-Z is just a character. */
TEST_F(Vault, CtrlZEndsAnsiText)
{
    const std::string lines = "STR_INSTALL = \"Go\"\r\n\x1A\r\nSTR_OF = \"x\"\r\n";
    struct ctrlz_case_t {
        const char *what;
        std::string bytes;
        const wchar_t *install;
        const wchar_t *of;
    } cases[] = {
        {"ANSI", lines, L"Go", L""},
        {"ANSI, Ctrl-Z inside a text", "STR_INSTALL = \"G\x1Ao\"\r\nSTR_OF = \"x\"\r\n", L"", L""},
        {"ANSI, Ctrl-Z first", "\x1A" + lines, L"", L""},
        {"UTF-8", "\xEF\xBB\xBF" + lines, L"Go", L"x"},
        {"UTF-16 LE", "\xFF\xFE" + utf16le(std::wstring(lines.begin(), lines.end())), L"Go", L"x"},
    };
    std::wstring path = e2e_workdir(L"vault_ctrlz") + L"\\lang.txt";
    for (const ctrlz_case_t &c : cases) {
        vaults_destroy();
        vaults_create();
        ASSERT_TRUE(file_write(path, c.bytes));
        EXPECT_EQ(vault_loadfromfile(&lang_vault, path.c_str()), 1) << c.what;
        EXPECT_STREQ(lang_text(STR_INSTALL), c.install) << c.what;
        EXPECT_STREQ(lang_text(STR_OF), c.of) << c.what;
    }
}

/* ANSI files are converted in the code page of the C runtime's locale, which the log
   start sets to the user's; in the "C" locale in the ANSI code page. */
TEST_F(Vault, AnsiTextInTheRuntimesCodePage)
{
    const std::string bytes = "STR_LANG_NAME = \"\xC0\xE1\"\r\n";
    std::wstring path = e2e_workdir(L"vault_codepage") + L"\\lang.txt";
    ASSERT_TRUE(file_write(path, bytes));
    ASSERT_NE(setlocale(LC_ALL, ".1251"), nullptr);
    EXPECT_EQ(vault_loadfromfile(&lang_vault, path.c_str()), 1);
    setlocale(LC_ALL, "C");
    EXPECT_STREQ(lang_text(STR_LANG_NAME), L"\u0410\u0431");

    wchar_t ansi[8] = {0};
    MultiByteToWideChar(CP_ACP, 0, "\xC0\xE1", 2, ansi, 7);
    EXPECT_EQ(vault_loadfromfile(&lang_vault, path.c_str()), 1);
    EXPECT_STREQ(lang_text(STR_LANG_NAME), ansi);
}

/* A file that changes a base key moves every key that refers to it, unless it sets
   that key itself; a missing file leaves the built-in values. */
TEST_F(Vault, FileOverridesBaseKeyOverBuiltinTheme)
{
    load_builtins();
    std::wstring dir = e2e_workdir(L"vault_override");
    std::wstring path = dir + L"\\t.txt";
    ASSERT_TRUE(file_write(path, "PANEL_OFSX = 42\nPANEL3_OFSX = 7\n"));
    ASSERT_EQ(vault_loadfromfile(&theme_vault, path.c_str()), 1);
    EXPECT_EQ(theme_num(PANEL1_OFSX), 42);
    EXPECT_EQ(theme_num(PANEL13_OFSX), 42);
    EXPECT_EQ(theme_num(PANEL3_OFSX), 7);
    EXPECT_EQ(theme_num(PANEL12_OFSX), -250);
    EXPECT_EQ(theme_num(PANEL2_WX), 175);
    EXPECT_STREQ(theme_text(THEME_NAME), L"Metallic");

    ASSERT_TRUE(file_write(path, ""));
    EXPECT_EQ(vault_loadfromfile(&theme_vault, path.c_str()), 1);
    EXPECT_EQ(theme_num(FONT_SIZE), 10);

    logcap_begin();
    std::wstring missing = dir + L"\\none.txt";
    EXPECT_EQ(vault_loadfromfile(&theme_vault, missing.c_str()), 0);
    std::string log = logcap_end();
    EXPECT_TRUE(has(log, "ERROR in loadfile(): failed _wfopen(" + narrow(missing) + ")\n")) << log;
    EXPECT_TRUE(has(log, "ERROR in vault_loadfromfile(): failed to load '" + narrow(missing) + "'\n")) << log;
    EXPECT_EQ(theme_num(PANEL1_OFSX), 42);
}

/* Which theme keys hold texts; every other one holds a number. */
static bool theme_istext(int id)
{
    std::wstring name = theme_keys[id].name;
    return id == THEME_NAME || id == FONT_NAME || name.find(L"BITMAP_FILENAME") != std::wstring::npos ||
           (id >= BUTTON_BITMAP_CHECKED && id <= BUTTON_BITMAP_UNCHECKED_H) ||
           (id >= ITEM_EXPAND_UP && id <= ITEM_EXPAND_DOWN_H);
}

/* Both built-in texts set every key with a value of the key's own kind, log nothing
   and refer only to keys set above the reference. */
TEST_F(Vault, BuiltinsSetEveryKey)
{
    std::string log = load_builtins();
    EXPECT_FALSE(has(log, "not initialized")) << log;
    EXPECT_FALSE(has(log, "FindResource")) << log;
    for (int i = 0; i < LANG_KEY_COUNT; i++) {
        EXPECT_GT(lang_keys[i].kind, VAULT_UNSET) << narrow(lang_keys[i].name);
        bool number = i == STR_LANG_CODE || i == STR_ABOUT_SIZE;
        EXPECT_EQ(lang_keys[i].text == NULL, number) << narrow(lang_keys[i].name);
    }
    for (int i = 0; i < THEME_KEY_COUNT; i++) {
        const vaultkey_t &k = theme_keys[i];
        EXPECT_GT(k.kind, VAULT_UNSET) << narrow(k.name);
        EXPECT_EQ(k.text != NULL, theme_istext(i)) << narrow(k.name);
        if (k.kind >= VAULT_REF) {
            /* The resource load resolves nothing: a reference to a key set further
               down would have copied an unset value. */
            const vaultkey_t &t = theme_keys[k.kind - VAULT_REF];
            EXPECT_TRUE(k.text == t.text && k.number == t.number && t.kind > VAULT_UNSET) << narrow(k.name);
        }
    }
}

struct builtin_row_t {
    int id;
    bool theme;
    const wchar_t *text;        /* NULL: compare the number */
    int number;
};

/* The values the program relies on, as the built-in texts write them. */
TEST_F(Vault, BuiltinValues)
{
    load_builtins();
    const builtin_row_t rows[] = {
        {STR_LANG_NAME, false, L"English", 0},
        {STR_LANG_CODE, false, NULL, 9},
        {STR_ABOUT_SIZE, false, NULL, 12},
        {STR_SYSINF_WINDIR, false, L"%windir%\\inf", 0},
        {STR_SYSINF_TEMP, false, L"%temp%", 0},
        {STR_SYSINF_UNKNOWN, false, L"[unknown]", 0},
        {STR_REBOOT, false, L"Reboot PC after installation", 0},
        {STR_STATUS_DEVPROBLEM, false, L"The device has the following problem: %d", 0},
        {STR_INST_EXTRACT, false, L"Extracting... %d%% (stage 1 of 2)", 0},
        {STR_INST_FAILED, false, L"Failed to install, error ", 0},
        {STR_OF, false, L" of ", 0},
        {STR_UPD_TOTALSIZE, false, L"Total download size: %d MB", 0},
        {STR_UPD_AVAIL3, false, L"Updates are available: VNX R%d and %d driverpacks", 0},
        {STR_UPD_PROGRES, false, L"Downloaded %s out of %s (%d%%)", 0},
        {STR_DWN_SEEDS_F, false, L"%d out of %d connected", 0},
        {STR_DWN_WASTED_F, false, L"%s (%s in hashfails)", 0},
        {STR_EMPTY, false, L"", 0},
        {THEME_NAME, true, L"Metallic", 0},
        {FONT_NAME, true, L"tahoma", 0},
        {FONT_SIZE, true, NULL, 10},
        {THEME_ANCHOR_CENTER, true, NULL, 12},
        {THEME_FILL_VTILE_HSTRA, true, NULL, 22},
        {MAINWND_WX, true, NULL, 880},
        {MAINWND_MINY, true, NULL, 275},
        {MAINWND_BITMAP_FILL, true, NULL, 3},
        {MAINWND_BITMAP_FILENAME, true, L"", 0},
        {POPUP_WX, true, NULL, 300},
        {PANEL_WY, true, NULL, 17},
        {PANEL4_OFSY, true, NULL, 248},
        {PANEL8_OFSY, true, NULL, -25},
        {PANEL13_OFSY, true, NULL, -80},
        {PANEL12_WX, true, NULL, 200},
        {PANEL13_WY, true, NULL, 0},
        {PANEL7_WY, true, NULL, 17},
        {PANEL9_INSIDE_COLOR, true, NULL, 0x7FFFFFFF},
        {PANEL10_INSIDE_COLOR_H, true, NULL, 0x30FF50},
        {PANEL11_OUTLINE_WIDTH_H, true, NULL, -1},
        {PANEL5_OUTLINE_ROUND_H, true, NULL, 10},
        {BUTTON_INSIDE_COLOR_H, true, NULL, 0x00FF00},
        {BUTTON_BITMAP_UNCHECKED_H, true, L"metallic\\unchecked.webp", 0},
        {DRVLIST_INSIDE_COLOR, true, NULL, 0x7FFFFFFF},
        {DRVLIST_WX, true, NULL, -1},
        {PROGR_S_INSIDE_COLOR, true, NULL, 0x0000FF},
        {PROGR_S_OUTLINE_ROUND, true, NULL, 20},
        {ITEM_ICON_OFS_Y, true, NULL, -1},
        {ITEM_EXPAND_DOWN_H, true, L"RES_208", 0},
        {DRVITEM_INSIDE_COLOR_BN, true, NULL, 0xA09090},
        {DRVITEM_INSIDE_COLOR_BN_H, true, NULL, 0xB0A4A4},
        {DRVITEM_INSIDE_COLOR_IF_H, true, NULL, 0x9050C0},
        {DRVITEM_INSIDE_COLOR_NS, true, NULL, 0xDF9090},
        {DRVITEM_INSIDE_COLOR_PN, true, NULL, 0x7FFFFFFF},
        {DRVITEM_OUTLINE_ROUND_PN, true, NULL, 0},
        {DRVITEM_INSIDE_COLOR_PN_H, true, NULL, 0xB0A4A4},
        {DRVITEM_OUTLINE_ROUND_D0, true, NULL, 20},
        {DRVITEM_TEXT2_COLOR_IU, true, NULL, 0x00FF00},
        {DRVITEM_TEXT1_COLOR_NM, true, NULL, 0xFFFFFF},
        {DRVITEM_TEXT2_COLOR_PN, true, NULL, 0x800000},
        {DRVITEM_TEXT2_COLOR_IN, true, NULL, 0x0000CF},
        {DRVITEM_TEXT2_COLOR_MS, true, NULL, 0x00CFFF},
        {DRVITEM_TEXT2_COLOR_DP, true, NULL, 0},
    };
    for (const builtin_row_t &r : rows) {
        const vault_t *store = r.theme ? &theme_vault : &lang_vault;
        std::string label = narrow(store->keys[r.id].name);
        if (r.text)
            EXPECT_STREQ(vault_text(store, r.id), r.text) << label;
        else
            EXPECT_EQ(vault_num(store, r.id), r.number) << label;
    }
    const wchar_t filter[] = L"Snapshot files (*.snp)\0*.snp\0All files\0*.*\0\0";
    EXPECT_EQ(memcmp(lang_text(STR_OPENSNAPSHOT), filter, sizeof filter), 0);
}

typedef std::vector<std::wstring> entries_t;

static void collect(void *ctx, const wchar_t *name)
{
    ((entries_t *)ctx)->push_back(name);
}

/* Publishes a download status whose state text is text. */
static void publish_state(const wchar_t *text)
{
    update_status_t status;
    memset(&status, 0, sizeof status);
    status.state_text = text;
    update_status_publish(&status);
}

/* Loading language files again and again keeps only the built-in text and the chosen
   file's; a text that a reload left behind survives its grace time, and beyond it as
   long as the download status points into it. */
TEST_F(Vault, ReloadsReleaseFileTexts)
{
    load_builtins();
    const wchar_t *builtin = lang_text(STR_TR_ST3);
    std::wstring dir = e2e_workdir(L"vault_keep");
    std::wstring langs = dir + L"\\langs";
    CreateDirectoryW(langs.c_str(), NULL);
    file_write(langs + L"\\a.txt", "STR_LANG_NAME = \"A\"\nSTR_TR_ST3 = \"state A\"\n");
    file_write(langs + L"\\b.txt", "STR_LANG_NAME = \"B\"\nSTR_TR_ST3 = \"state B\"\n");
    wcscpy(data_dir, dir.c_str());
    ASSERT_EQ(lang_list(NULL, L"langs", 0x409), 2);
    const std::wstring first = lang_vault.files[0];
    const std::wstring state0 = first == langs + L"\\a.txt" ? L"state A" : L"state B";

    /* Within the grace time a text read before a reload still reads as it did. */
    lang_load(0);
    const wchar_t *before = lang_text(STR_TR_ST3);
    lang_load(1);
    EXPECT_EQ(std::wstring(before), state0);
    EXPECT_EQ(vault_textcount(&lang_vault), 3);

    lang_vault.grace_ms = 0;
    for (int i = 0; i < 50; i++) lang_load(i % 2);
    EXPECT_EQ(vault_textcount(&lang_vault), 2);     /* the built-in text and the chosen file */
    EXPECT_NE(std::wstring(lang_text(STR_TR_ST3)), state0);

    /* The download status keeps a state text across reloads. */
    lang_load(0);
    const wchar_t *shown = lang_text(STR_TR_ST3);
    publish_state(shown);
    for (int i = 0; i < 3; i++) lang_load(1);
    EXPECT_EQ(std::wstring(shown), state0);
    EXPECT_EQ(vault_textcount(&lang_vault), 3);
    publish_state(builtin);
    lang_load(1);
    EXPECT_EQ(vault_textcount(&lang_vault), 2);
    lang_load(-1);
    EXPECT_EQ(vault_textcount(&lang_vault), 1);
    EXPECT_STREQ(builtin, L"Downloading");
    publish_state(NULL);
}

/* A language file larger than the limit is refused with its reason; one at the limit
   loads. A refused file is still listed, under the name the listing held. */
TEST_F(Vault, OversizedFileRefused)
{
    load_builtins();
    std::wstring dir = e2e_workdir(L"vault_big");
    std::wstring langs = dir + L"\\langs";
    CreateDirectoryW(langs.c_str(), NULL);
    wcscpy(data_dir, dir.c_str());
    struct size_case_t {
        int bytes;
        bool loads;
    } cases[] = {{VAULT_FILEMAX, true}, {VAULT_FILEMAX + 1, false}, {VAULT_FILEMAX + 70000, false}};
    for (const size_case_t &c : cases) {
        std::string head = "STR_INSTALL = \"Big\"\nSTR_LANG_NAME = \"Big\"\n//";
        std::string content = head + std::string(c.bytes - head.size() - 1, 'x') + "\n";
        ASSERT_EQ((int)content.size(), c.bytes);
        std::wstring path = langs + L"\\big.txt";
        ASSERT_TRUE(file_write(path, content));
        lang_load(-1);
        logcap_begin();
        int loaded = vault_loadfromfile(&lang_vault, path.c_str());
        std::string log = logcap_end();
        EXPECT_EQ(loaded, c.loads ? 1 : 0) << c.bytes;
        EXPECT_STREQ(lang_text(STR_INSTALL), c.loads ? L"Big" : L"Install") << c.bytes;
        EXPECT_EQ(has(log, "ERROR in loadfile(): more than 4194304 bytes, refused '"), !c.loads) << log;

        entries_t entries;
        lang_load(-1);
        EXPECT_EQ(lang_listto(collect, &entries, L"langs", 0x409), 1);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0], c.loads ? L"Big" : L"English") << c.bytes;
    }
}

/* Committed private bytes of this process. */
static size_t private_bytes()
{
    PROCESS_MEMORY_COUNTERS counters;
    memset(&counters, 0, sizeof counters);
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    /* PagefileUsage, not PrivateUsage: Wine reports only the first. */
    return counters.PagefileUsage;
}

/* A listing holds one file's text at a time: over large files the memory in use when
   the last entry arrives is about what it was at the first. A file that leaves the
   name unset lists under the name of the file before it. */
TEST_F(Vault, ListingHoldsOneFileAtATime)
{
    load_builtins();
    std::wstring dir = e2e_workdir(L"vault_listmem");
    std::wstring langs = dir + L"\\langs";
    CreateDirectoryW(langs.c_str(), NULL);
    const int files = 6;
    for (int i = 0; i < files; i++) {
        std::string content = "STR_LANG_NAME = \"L" + std::to_string(i) + "\"\n//" + std::string(3 << 20, 'x') + "\n";
        ASSERT_TRUE(file_write(langs + L"\\l" + std::to_wstring(i) + L".txt", content));
    }
    wcscpy(data_dir, dir.c_str());

    struct sample_t {
        entries_t names;
        std::vector<size_t> bytes;
    } sample;
    vault_addentry_t add = [](void *ctx, const wchar_t *name) {
        sample_t *s = (sample_t *)ctx;
        s->names.push_back(name);
        s->bytes.push_back(private_bytes());
    };
    EXPECT_EQ(lang_listto(add, &sample, L"langs", 0x409), files);
    ASSERT_EQ(sample.names.size(), (size_t)files + 1);
    entries_t sorted(sample.names.begin(), sample.names.end() - 1);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (entries_t{L"L0", L"L1", L"L2", L"L3", L"L4", L"L5"}));
    /* Each file's text takes 6 MiB: holding them all would add 30 MiB by the last. */
    EXPECT_LT(sample.bytes[files - 1], sample.bytes[0] + (6u << 20))
        << sample.bytes[0] << " then " << sample.bytes[files - 1];

    /* A file without a name of its own carries the previous one's. */
    std::wstring one = dir + L"\\one";
    CreateDirectoryW(one.c_str(), NULL);
    file_write(one + L"\\noname.txt", "STR_INSTALL = \"x\"\n");
    lang_load(-1);
    entries_t entries;
    EXPECT_EQ(lang_listto(collect, &entries, L"one", 0x407), 1);
    EXPECT_EQ(entries, (entries_t{L"English", L"Auto"}));
}

/* Patterns from a hostile language file are printed as they stand: no argument is
   read that the caller did not pass, nothing is written outside the buffer. */
TEST_F(Vault, HostileLanguageFileChangesNoMemory)
{
    load_builtins();
    std::string content = file_read(std::wstring(TESTS_DATA) + L"\\lang_hostile.txt");
    ASSERT_FALSE(content.empty());
    content += std::string(6000, 'K') + " = \"" + std::string(50, '%') + "\"\n";
    content += "STR_UPD_DIALOG_MSG = \"" + std::string(100000, 'x') + "%n\"\n";
    std::wstring dir = e2e_workdir(L"vault_hostile");
    std::wstring path = dir + L"\\hostile.txt";
    ASSERT_TRUE(file_write(path, content));
    ASSERT_EQ(vault_loadfromfile(&lang_vault, path.c_str()), 1);
    EXPECT_STREQ(lang_text(STR_INSTALL), L"Install");

    struct fill_case_t {
        int id;
        std::vector<fillarg_t> args;
    } cases[] = {
        {STR_INST_EXTRACT, {fill_int(45)}},
        {STR_UPD_PROGRES, {fill_text(L"1 MB"), fill_text(L"2 MB"), fill_int(50)}},
        {STR_UPD_TOTALSIZE, {fill_int(3)}},
        {STR_DWN_SEEDS_F, {fill_int(1), fill_int(2)}},
        {STR_DWN_WASTED_F, {fill_text(L"a"), fill_text(L"b")}},
        {STR_UPD_AVAIL3, {fill_int(170), fill_int(4)}},
        {STR_STATUS_DEVPROBLEM, {fill_int(28)}},
        {STR_UPD_DIALOG_MSG, {fill_int(1)}},
    };
    for (const fill_case_t &c : cases) {
        std::string label = narrow(lang_keys[c.id].name);
        const wchar_t *pattern = lang_text(c.id);
        ASSERT_NE(pattern[0], 0) << label;
        wchar_t buf[64 + 16];
        wmemset(buf, L'#', 64 + 16);
        EXPECT_EQ(format_fill(buf, 64, pattern, c.args.data(), (int)c.args.size()), 0) << label;
        EXPECT_EQ(std::wstring(buf), std::wstring(pattern).substr(0, 63)) << label;
        for (int i = 64; i < 64 + 16; i++) ASSERT_EQ(buf[i], L'#') << label;
    }
}


/* Writes a language file that names itself and declares a language code. */
static void write_lang(const std::wstring &dir, const std::wstring &file, const std::string &name, int code)
{
    file_write(dir + L"\\" + file,
               "STR_LANG_NAME = \"" + name + "\"\nSTR_LANG_CODE = " + std::to_string(code) +
                   "\nSTR_INSTALL = \"Install " + name + "\"\n");
}

/* The "Auto" entry names the last listed file whose code matches the locale; loading a
   listed file overrides only the keys it names. */
TEST_F(Vault, LanguageListWithAuto)
{
    load_builtins();
    std::wstring dir = e2e_workdir(L"vault_langs");
    std::wstring langs = dir + L"\\langs";
    CreateDirectoryW(langs.c_str(), NULL);
    write_lang(langs, L"deutsch.txt", "Deutsch", 7);
    write_lang(langs, L"english2.txt", "English2", 9);
    write_lang(langs, L"schweiz.txt", "Schweiz", 7);
    CreateDirectoryW((langs + L"\\folder.txt").c_str(), NULL);
    wcscpy(data_dir, dir.c_str());

    entries_t entries;
    int last = lang_listto(collect, &entries, L"langs", 0x0407);
    ASSERT_EQ(last, 3);
    ASSERT_EQ(entries.size(), 4u);
    std::wstring match;
    for (int i = 0; i < 3; i++)
        if (entries[i] != L"English2") match = entries[i];
    EXPECT_EQ(entries[3], L"Auto (" + match + L")");
    std::wstring name = std::wstring(lang_vault.files[3]);
    EXPECT_EQ(name, langs + (match == L"Deutsch" ? L"\\deutsch.txt" : L"\\schweiz.txt"));

    lang_load(3);
    EXPECT_EQ(std::wstring(lang_text(STR_LANG_NAME)), match);
    EXPECT_EQ(std::wstring(lang_text(STR_INSTALL)), L"Install " + match);
    EXPECT_STREQ(lang_text(STR_SELECT_ALL), L"Select all");
    EXPECT_STREQ(lang_text(STR_INST_OK), L"Successfully installed");

    for (int index : {-1, 64}) {
        lang_load(index);
        EXPECT_STREQ(lang_text(STR_LANG_NAME), L"English") << index;
        EXPECT_STREQ(lang_text(STR_INSTALL), L"Install") << index;
    }

    /* No file declares the locale: "Auto" stays plain and means English. */
    entries.clear();
    EXPECT_EQ(lang_listto(collect, &entries, L"langs", 0x0419), 3);
    EXPECT_EQ(entries.back(), L"Auto");
    EXPECT_EQ(lang_vault.files[3][0], 0);
}

/* Reloading the built-in texts and listing the folders again and again keeps no new
   texts, and a listing leaves the store's values as they were. */
TEST_F(Vault, ReloadsAndListingsKeepNoNewTexts)
{
    std::wstring dir = e2e_workdir(L"vault_bounded");
    std::wstring langs = dir + L"\\langs", themes = dir + L"\\themes";
    CreateDirectoryW(langs.c_str(), NULL);
    CreateDirectoryW(themes.c_str(), NULL);
    write_lang(langs, L"deutsch.txt", "Deutsch", 7);
    write_lang(langs, L"francais.txt", "Francais", 12);
    write_lang(langs, L"schweiz.txt", "Schweiz", 7);
    file_write(themes + L"\\a.txt", "THEME_NAME = \"A\"\nFONT_NAME = \"arial\"\n");
    file_write(themes + L"\\b.txt", "THEME_NAME = \"B\"\nFONT_SIZE = 11\n");
    wcscpy(data_dir, dir.c_str());

    lang_list(NULL, L"langs", 0x407);
    theme_list(NULL, L"themes");
    lang_load(0);
    theme_load(-1);
    const wchar_t *install = lang_text(STR_INSTALL);
    const wchar_t *font = theme_text(FONT_NAME);
    const std::wstring chosen = install;
    const int langtexts = vault_textcount(&lang_vault), themetexts = vault_textcount(&theme_vault);
    EXPECT_EQ(langtexts, 2);    /* the built-in text and the chosen file */
    EXPECT_EQ(themetexts, 1);

    for (int i = 0; i < 100; i++) {
        entries_t entries;
        EXPECT_EQ(lang_listto(collect, &entries, L"langs", 0x407), 3);
        theme_listto(collect, &entries, L"themes");
        ASSERT_EQ(entries.size(), 6u);
        ASSERT_TRUE(entries[3] == L"Auto (Deutsch)" || entries[3] == L"Auto (Schweiz)") << narrow(entries[3]);
        ASSERT_EQ(lang_text(STR_INSTALL), install) << i;
        ASSERT_EQ(theme_text(FONT_NAME), font) << i;
        theme_load(-1);
    }
    EXPECT_EQ(vault_textcount(&lang_vault), langtexts);
    EXPECT_EQ(vault_textcount(&theme_vault), themetexts);

    for (int i = 0; i < 100; i++) lang_load(-1);
    EXPECT_EQ(vault_textcount(&lang_vault), langtexts);
    EXPECT_STREQ(lang_text(STR_INSTALL), L"Install");
    EXPECT_EQ(std::wstring(install), chosen);
}

TEST_F(Vault, EmptyFoldersListTheBuiltins)
{
    load_builtins();
    std::wstring dir = e2e_workdir(L"vault_empty");
    CreateDirectoryW((dir + L"\\langs").c_str(), NULL);
    wcscpy(data_dir, dir.c_str());
    entries_t langs, themes;
    EXPECT_EQ(lang_listto(collect, &langs, L"langs", 0x409), 0);
    EXPECT_EQ(langs, entries_t{L"English"});
    EXPECT_EQ(lang_vault.files[0][0], 0);
    theme_listto(collect, &themes, L"themes");
    EXPECT_EQ(themes, entries_t{L"(default)"});
    lang_load(0);
    EXPECT_STREQ(lang_text(STR_INSTALL), L"Install");

    /* With "-nogui" nothing is listed or loaded. */
    optflags |= OPT_NOGUI;
    langs.clear();
    EXPECT_EQ(lang_listto(collect, &langs, L"langs", 0x409), 0);
    EXPECT_TRUE(langs.empty());
}

/* A theme file without THEME_NAME lists as empty, not under the previous file's name. */
TEST_F(Vault, ThemeWithoutNameListsEmpty)
{
    load_builtins();
    std::wstring dir = e2e_workdir(L"vault_unnamed");
    std::wstring themes = dir + L"\\themes";
    CreateDirectoryW(themes.c_str(), NULL);
    file_write(themes + L"\\named.txt", "THEME_NAME = \"Named\"\n");
    file_write(themes + L"\\unnamed.txt", "FONT_SIZE = 11\n");
    wcscpy(data_dir, dir.c_str());
    entries_t entries;
    theme_listto(collect, &entries, L"themes");
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (entries_t{L"", L"Named"}));
}

/* The list holds at most 64 files, and a path too long for an entry is skipped; both
   are logged, and the listed themes load by their positions. */
TEST_F(Vault, ThemeListBounds)
{
    load_builtins();
    std::wstring dir = e2e_workdir(L"vault_themes");
    std::wstring themes = dir + L"\\themes";
    CreateDirectoryW(themes.c_str(), NULL);
    for (int i = 0; i < 65; i++)
        file_write(themes + L"\\t" + std::to_wstring(100 + i) + L".txt",
                   "THEME_NAME = \"" + std::to_string(100 + i) + "\"\nFONT_SIZE = " + std::to_string(i) + "\n");
    file_write(themes + L"\\" + std::wstring(240, L'n') + L".txt", "THEME_NAME = \"Long\"\n");
    wcscpy(data_dir, dir.c_str());

    entries_t entries;
    logcap_begin();
    theme_listto(collect, &entries, L"themes");
    std::string log = logcap_end();
    ASSERT_EQ(entries.size(), 64u);
    EXPECT_TRUE(has(log, "ERROR in theme_list(): more than 64 files, skipped '")) << log;
    EXPECT_TRUE(has(log, "ERROR in theme_list(): path too long, skipped '")) << log;
    for (int i = 0; i < 64; i++) {
        ASSERT_NE(entries[i], L"Long");
        EXPECT_LT(wcslen(theme_vault.files[i]), (size_t)VAULT_PATH);
    }
    for (int i : {0, 63}) {
        theme_load(i);
        EXPECT_EQ(std::wstring(theme_text(THEME_NAME)), entries[i]);
        EXPECT_EQ(theme_num(FONT_SIZE), _wtoi(entries[i].c_str()) - 100);
        EXPECT_EQ(theme_num(MAINWND_WX), 880);
    }
    theme_load(-1);
    EXPECT_STREQ(theme_text(THEME_NAME), L"Metallic");
    EXPECT_EQ(theme_num(FONT_SIZE), 10);
}

/* The real program loads its built-in English at start-up without a missing key. */
TEST(VaultE2E, ProgramLoadsBuiltinEnglish)
{
    std::wstring dir = e2e_workdir(L"vault_e2e");
    e2e_result_t r = e2e_run(dir, L"-nogui -verbose:0x1FF");
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_FALSE(r.log.empty());
    EXPECT_FALSE(has(r.log, "FindResource(203)")) << r.log;
    EXPECT_FALSE(has(r.log, "not initialized")) << r.log;
}
