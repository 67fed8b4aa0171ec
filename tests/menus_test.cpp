/* menus_test.cpp: the system menu and the item menu over the shown list, their id
   ranges, and what the item commands hand to the shell: texts of a snapshot (INF
   names, folders, hardware IDs) are checked or escaped before the shell sees them. */
#include <gtest/gtest.h>

#include "guitest.h"
#include "state/sysinfo.h"

namespace {

class Menus : public ::testing::Test {
protected:
    guienv_t env{gdevices(3)};
    state_t *state() { return &env.scene.state; }
    /* Gives device d these hardware and compatible IDs. */
    void ids(int d, const std::vector<std::wstring> &hw, const std::vector<std::wstring> &compat)
    {
        int h = put_multisz(state(), hw), c = compat.empty() ? 0 : put_multisz(state(), compat);
        state_device(state(), d)->hwids = h;
        state_device(state(), d)->compatids = c;
    }
    /* The item of device d's first driver in the shown list. */
    int item_of(int d)
    {
        for (int i = SLOT_COUNT; i < manager_cur->items_heap.count; i++)
            if (manager_cur->items[i].devresult == &env.scene.matcher.devresults[d] &&
                manager_cur->items[i].kind == LISTITEM_FIRST)
                return i;
        return -1;
    }
    /* Device d's installed driver has INF name inf in folder dir. */
    void inf(int d, const wchar_t *dir, const wchar_t *name)
    {
        state()->inf_dir = state_putwstr(state(), dir);
        int off = state_putwstr(state(), name);
        state()->drivers[state_device(state(), d)->driver_index].inf_name = off;
    }
};

std::wstring menu_text(HMENU menu, int pos)
{
    wchar_t text[600];
    GetMenuStringW(menu, pos, text, 600, MF_BYPOSITION);
    return text;
}

/* Whether the hint popup showed while the menu was open; the menu is closed then. */
int popup_duringmenu = -1;
void CALLBACK menu_look(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(NULL, id);
    popup_duringmenu = IsWindowVisible(hPopupWnd) ? 1 : 0;
    EndMenu();
}

/* The item's hint is hidden while its menu is open: it would stand beside it. */
TEST_F(Menus, ItemMenuHidesTheHint)
{
    popup_id = item_of(0);
    ASSERT_GE(popup_id, 0);
    popup_place(popup_id, HINTKIND_COMPARE, 100, 40, hField);
    ShowWindow(hPopupWnd, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(IsWindowVisible(hPopupWnd));
    popup_duringmenu = -1;
    UINT_PTR timer = SetTimer(NULL, 0, 300, menu_look);
    popupmenu_item(100, 40);
    /* A menu that could not open (no foreground on a busy display) returns at once. */
    if (popup_duringmenu < 0) KillTimer(NULL, timer);
    EXPECT_NE(popup_duringmenu, 1) << "shown beside the open menu";
    EXPECT_FALSE(IsWindowVisible(hPopupWnd));
}

/* Every ID of a device gets an entry, hardware IDs first: copy 100 + n, search
   200 + n; an ampersand shows doubled. */
TEST_F(Menus, ItemMenuListsTheDevicesIds)
{
    ids(0, {L"PCI\\VEN_8086&DEV_1234", L"PCI\\VEN_8086"}, {L"PCI\\CC_0300"});
    popup_id = item_of(0);
    HMENU menu = menu_builditem(manager_cur, popup_id);
    ASSERT_TRUE(menu);
    ASSERT_EQ(GetMenuItemCount(menu), 8);
    HMENU search = GetSubMenu(menu, 3), copy = GetSubMenu(menu, 4);
    ASSERT_TRUE(search && copy);
    ASSERT_EQ(GetMenuItemCount(copy), 3);
    for (int n = 0; n < 3; n++) {
        EXPECT_EQ(GetMenuItemID(copy, n), (UINT)(100 + n));
        EXPECT_EQ(GetMenuItemID(search, n), (UINT)(200 + n));
    }
    EXPECT_EQ(menu_text(copy, 0), L"PCI\\VEN_8086&&DEV_1234");
    EXPECT_EQ(menu_text(search, 2), L"PCI\\CC_0300");
    EXPECT_EQ(std::wstring(listitem_nthid(popup_id, 2)), L"PCI\\CC_0300");
    EXPECT_EQ(std::wstring(listitem_nthid(popup_id, 3)), L"");
    /* The device has an installed driver: open and locate are offered. */
    EXPECT_FALSE(GetMenuState(menu, 6, MF_BYPOSITION) & MF_GRAYED);
    DestroyMenu(menu);
}

/* A device with more IDs than a submenu takes: each stops at 100 entries, so the copy
   ids (100 to 199) never reach the search ids (from 200). */
TEST_F(Menus, ManyIdsStayInTheirRanges)
{
    std::vector<std::wstring> hw, compat;
    for (int i = 0; i < 120; i++) hw.push_back(L"USB\\VID_1234&PID_" + std::to_wstring(1000 + i));
    for (int i = 0; i < 40; i++) compat.push_back(L"USB\\CLASS_" + std::to_wstring(i));
    ids(1, hw, compat);
    popup_id = item_of(1);
    HMENU menu = menu_builditem(manager_cur, popup_id);
    ASSERT_TRUE(menu);
    HMENU search = GetSubMenu(menu, 3), copy = GetSubMenu(menu, 4);
    ASSERT_EQ(GetMenuItemCount(copy), MENU_IDS);
    ASSERT_EQ(GetMenuItemCount(search), MENU_IDS);
    for (int n = 0; n < MENU_IDS; n++) {
        EXPECT_EQ(GetMenuItemID(copy, n), (UINT)(CMD_COPYID + n));
        EXPECT_EQ(GetMenuItemID(search, n), (UINT)(CMD_SEARCHID + n));
    }
    DestroyMenu(menu);
    /* Command 199 copies the 100th ID; 200 searches the first, not the 101st. */
    shell_calls().clear();
    SendMessageW(hMain, WM_COMMAND, 200, 0);
    ASSERT_EQ(shell_calls().size(), 1u);
    EXPECT_NE(shell_calls()[0].params.find(L"q=USB%5CVID_1234%26PID_1000"), std::wstring::npos);
}

TEST_F(Menus, ItemMenuStates)
{
    /* Device 2 has no installed driver: open and locate are grayed. */
    state_device(state(), 2)->driver_index = -1;
    popup_id = item_of(2);
    manager_cur->items[popup_id].checked = 1;
    HMENU menu = menu_builditem(manager_cur, popup_id);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(GetMenuState(menu, 0, MF_BYPOSITION) & MF_CHECKED);
    /* Two valid drivers: the alternatives are offered. */
    EXPECT_FALSE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(menu, 6, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(menu, 7, MF_BYPOSITION) & MF_GRAYED);
    DestroyMenu(menu);
    /* The restore-point menu: schedule always grayed, roll back enabled. */
    menu = menu_builditem(manager_cur, SLOT_RESTORE);
    ASSERT_TRUE(menu);
    ASSERT_EQ(GetMenuItemCount(menu), 2);
    EXPECT_TRUE(GetMenuState(menu, 0, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_GRAYED);
    DestroyMenu(menu);
    EXPECT_EQ(menu_builditem(manager_cur, SLOT_INSTALL), (HMENU)NULL);
    /* Roll back runs the system's restore tool, 64-bit path first. */
    popup_id = SLOT_RESTORE;
    shell_calls().clear();
    SendMessageW(hMain, WM_COMMAND, CMD_ALTERNATIVES, 0);
    ASSERT_EQ(shell_calls().size(), 2u);
    EXPECT_EQ(shell_calls()[0].params, L"/c %windir%\\Sysnative\\rstrui.exe");
}

TEST_F(Menus, SystemMenuShowsTheEmulation)
{
    state()->version.dwMajorVersion = 6;
    state()->version.dwMinorVersion = 1;
    state()->is64 = 0;
    optflags |= OPT_NORESTOREPNT;
    HMENU menu = menu_buildsysinfo();
    ASSERT_TRUE(menu);
    HMENU versions = GetSubMenu(menu, 0);
    ASSERT_EQ(GetMenuItemCount(versions), 7);
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(GetMenuItemID(versions, i), (UINT)(CMD_WINVER + i));
        EXPECT_EQ((GetMenuState(versions, i, MF_BYPOSITION) & MF_CHECKED) != 0, i == 3) << i;
    }
    EXPECT_EQ(menu_text(versions, 6), L"Windows 10");
    EXPECT_TRUE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(menu, 2, MF_BYPOSITION) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(menu, 6, MF_BYPOSITION) & MF_CHECKED);
    EXPECT_TRUE(GetMenuState(menu, 7, MF_BYPOSITION) & MF_CHECKED);
    DestroyMenu(menu);
    /* A 6.4 state checks no version. */
    state()->version.dwMinorVersion = 4;
    menu = menu_buildsysinfo();
    for (int i = 0; i < 7; i++) EXPECT_FALSE(GetMenuState(GetSubMenu(menu, 0), i, MF_BYPOSITION) & MF_CHECKED);
    DestroyMenu(menu);
    /* Choosing a version emulates it in the next pass. */
    SendMessageW(hMain, WM_COMMAND, CMD_WINVER + 6, 0);
    EXPECT_EQ(emul_osversion, 100);
}

/* The INF file of a snapshot's device is opened only when its name is a bare INF
   name in a folder on a drive, and then as a document; never as a program. */
TEST_F(Menus, OpenAndLocateActOnlyOnInfFilesOfTheSystem)
{
    struct {
        const wchar_t *dir, *name;
        bool acts;
    } rows[] = {
        {L"C:\\Windows\\inf\\", L"oem3.inf", true},
        {L"C:\\Windows\\inf\\", L"OEM3.INF", true},
        {L"C:\\Windows\\inf\\", L"calc.exe", false},
        {L"C:\\Windows\\inf\\", L"oem3.inf.exe", false},
        {L"C:\\Windows\\inf\\", L"..\\..\\Users\\x.inf", false},
        {L"C:\\Windows\\inf\\", L"sub/x.inf", false},
        {L"C:\\Windows\\inf\\", L"D:x.inf", false},
        {L"C:\\Windows\\inf\\", L".inf", false},
        {L"\\\\host\\share\\", L"oem3.inf", false},
        {L"inf\\", L"oem3.inf", false},
    };
    popup_id = item_of(0);
    for (const auto &row : rows) {
        inf(0, row.dir, row.name);
        shell_calls().clear();
        logcap_begin();
        SendMessageW(hMain, WM_COMMAND, CMD_OPENINF, 0);
        SendMessageW(hMain, WM_COMMAND, CMD_LOCATEINF, 0);
        std::string log = logcap_end();
        std::wstring path = std::wstring(row.dir) + row.name;
        if (!row.acts) {
            EXPECT_TRUE(shell_calls().empty()) << narrow(path);
            EXPECT_NE(log.find("left alone"), std::string::npos) << log;
            continue;
        }
        ASSERT_EQ(shell_calls().size(), 2u) << narrow(path);
        EXPECT_EQ(shell_calls()[0].program, L"open");
        EXPECT_EQ(shell_calls()[0].params, path);
        EXPECT_EQ(shell_calls()[1].program, L"explorer.exe");
        EXPECT_EQ(shell_calls()[1].params, L"/select,\"" + path + L"\"");
    }
}

/* The search opens the catalogue's address by the shell's handler of web addresses,
   the ID percent-encoded whole. */
TEST_F(Menus, SearchOpensTheEscapedAddress)
{
    ids(0, {L"PCI\\VEN_8086&DEV_1234#x y"}, {});
    popup_id = item_of(0);
    SendMessageW(hMain, WM_COMMAND, CMD_SEARCHID, 0);
    ASSERT_EQ(shell_calls().size(), 1u);
    EXPECT_EQ(shell_calls()[0].program, L"open");
    EXPECT_EQ(shell_calls()[0].params, L"https://www.catalog.update.microsoft.com/v7/site/search.aspx?q="
                                       L"PCI%5CVEN_8086%26DEV_1234%23x%20y");
}

TEST(MenuTexts, UrlEscape)
{
    struct {
        const wchar_t *in, *out;
        int cap;
    } rows[] = {
        {L"PCI\\VEN_8086&DEV_1234", L"PCI%5CVEN_8086%26DEV_1234", 100},
        {L"Az09-._~", L"Az09-._~", 100},
        {L"a b+c=d?e/f%g\"h", L"a%20b%2Bc%3Dd%3Fe%2Ff%25g%22h", 100},
        {L"\u00fc\u4e2d", L"%C3%BC%E4%B8%AD", 100},
        {L"\U0001F600", L"%F0%9F%98%80", 100},
        /* What does not fit is cut before the character, never inside its escape. */
        {L"AB&C", L"AB", 5},
        {L"AB&C", L"AB%26", 6},
    };
    for (const auto &row : rows) {
        wchar_t out[100];
        int n = url_escape(out, row.cap, row.in);
        EXPECT_STREQ(out, row.out) << narrow(row.in);
        EXPECT_EQ(n, (int)wcslen(row.out));
    }
    wchar_t amp[32];
    menu_escapeamp(amp, L"a&b&&c");
    EXPECT_STREQ(amp, L"a&&b&&&&c");
}

TEST_F(Menus, CopyPutsTheIdOnTheClipboard)
{
    ids(0, {L"ACPI\\PNP0A03"}, {L"PNP0A03"});
    popup_id = item_of(0);
    SendMessageW(hMain, WM_COMMAND, CMD_COPYID + 1, 0);
    ASSERT_TRUE(OpenClipboard(NULL));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    ASSERT_TRUE(data);
    EXPECT_STREQ((const wchar_t *)GlobalLock(data), L"PNP0A03");
    GlobalUnlock(data);
    CloseClipboard();
}

} // namespace
