/* gui_test.cpp: the window's life and its keyboard: class registration, the zones
   that Tab walks, Up and Down within a zone, Space pressing what the keyboard is on,
   the hint keys, Alt alone dropped; the licence flag and the first run. */
#include <gtest/gtest.h>

#include "guitest.h"
#include "update/download.h"

namespace {

class Gui : public ::testing::Test {
protected:
    guienv_t env{gdevices(5)};
};

/* The zones Tab visits from zone 0, in order, until it is back at the first. */
std::vector<int> tab_cycle(WORD held)
{
    std::vector<int> zones;
    kbd_zone = 0;
    for (int i = 0; i < 12; i++) {
        key_press(VK_TAB, held);
        zones.push_back(kbd_zone);
        if (zones.size() > 1 && kbd_zone == zones[0]) break;
    }
    return zones;
}

TEST_F(Gui, TabWalksTheZonesThatAreThere)
{
    /* The built-in theme gives the options panel no rows: zone 10 is passed over. */
    EXPECT_EQ(tab_cycle(0), (std::vector<int>{1, 2, 3, 4, 5, 1}));
    EXPECT_EQ(GetFocus(), hMain);
    listenv_t::theme_set(L"PANEL12_WY = 20\n");
    EXPECT_EQ(tab_cycle(0), (std::vector<int>{1, 2, 3, 4, 5, 10, 1}));
    expertmode = 1;
    EXPECT_EQ(tab_cycle(0), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1}));
    EXPECT_EQ(tab_cycle(VK_SHIFT), (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 10}));
    /* Zones 3 and 4 give the focus to the combo boxes. */
    kbd_zone = 2;
    key_press(VK_TAB);
    EXPECT_EQ(GetFocus(), hLangCombo);
    key_press(VK_TAB);
    EXPECT_EQ(GetFocus(), hThemeCombo);
    expertmode = 0;
}

TEST_F(Gui, UpAndDownMoveWithinTheZone)
{
    /* The three buttons of zone 2: the panels keep the focus on their last one. */
    kbd_zone = 2;
    kbd_focus[2] = 0;
    key_press(VK_UP);
    EXPECT_EQ(kbd_focus[2], 0) << "Up stops at the first row";
    key_press(VK_DOWN);
    EXPECT_EQ(kbd_focus[2], 1);
    for (int i = 0; i < 4; i++) key_press(VK_DOWN);
    pump(50);
    EXPECT_EQ(kbd_focus[2], 2);
    key_press(VK_UP);
    EXPECT_EQ(kbd_focus[2], 1);
}

/* Space presses the button the keyboard is on: zone 2, second button, select all. */
TEST_F(Gui, SpacePressesTheFocusedButton)
{
    kbd_zone = 2;
    kbd_focus[2] = 1;
    key_press(VK_SPACE);
    EXPECT_EQ(kbd_zone, 2) << "the press at (0, 0) keeps the keyboard zone";
    EXPECT_TRUE(pump_until([] { return checked_items() == 5; }, 1000));
    kbd_focus[2] = 2;
    key_press(VK_SPACE);
    EXPECT_TRUE(pump_until([] { return checked_items() == 0; }, 1000));
    /* A real click leaves the keyboard. */
    POINT p = item_point(first_driver());
    click(hField, p.x, p.y);
    EXPECT_EQ(kbd_zone, 0);
}

TEST_F(Gui, HintKeysFollowTheKeyboard)
{
    key(VK_CONTROL, false);
    pump(50);
    EXPECT_EQ(key_ctrl, 1);
    popup_kind = HINTKIND_TEXT;
    key(VK_CONTROL, true);
    pump(50);
    EXPECT_EQ(key_ctrl, 0);
    EXPECT_EQ(popup_kind, HINTKIND_NONE) << "releasing Ctrl hides the hint";
    key(VK_SHIFT, false);
    pump(50);
    EXPECT_EQ(key_shift, 1);
    EXPECT_EQ(key_space, 1) << "Shift counts as Space for the hints";
    key(VK_SHIFT, true);
    pump(50);
    EXPECT_EQ(key_shift + key_space, 0);
}

/* The main window's messages, counted before its own procedure sees them. */
WNDPROC main_proc;
int syskeys_alt, syscommands;
LRESULT CALLBACK counting_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_SYSKEYDOWN && wp == VK_MENU) syskeys_alt++;
    if (msg == WM_SYSCOMMAND) syscommands++;
    return CallWindowProcW(main_proc, hwnd, msg, wp, lp);
}

TEST_F(Gui, AltAloneIsDropped)
{
    main_proc = (WNDPROC)SetWindowLongPtrW(hMain, GWLP_WNDPROC, (LONG_PTR)counting_proc);
    SetFocus(hMain);
    key_press(VK_MENU);
    EXPECT_EQ(syskeys_alt, 0);
    EXPECT_EQ(syscommands, 0) << "no menu mode";
    SetWindowLongPtrW(hMain, GWLP_WNDPROC, (LONG_PTR)main_proc);
}

/* The first acceptance: the system's language, update checking on, the download
   thread started and its first check signalled. */
TEST(GuiFirstRun, SwitchesUpdateCheckingOn)
{
    test_settings(0);
    std::wstring dir = e2e_workdir(L"gui_firstrun");
    wcscpy(data_dir, dir.c_str());
    vaults_create();
    vault_loadfromres(&lang_vault, RES_LANG_ENGLISH);
    logcap_begin();
    gui_firstrun();
    std::string log = logcap_text();
    EXPECT_TRUE(optflags & OPT_CHECKUPDATES);
    EXPECT_NE(log.find("lang 0\n"), std::string::npos) << log;
    ASSERT_TRUE(downloadmangar_event);
    EXPECT_EQ(WaitForSingleObject(downloadmangar_event, 0), (DWORD)WAIT_OBJECT_0);
    downloadthread_stop();
    logcap_end();
    vaults_destroy();
}

TEST(GuiClasses, RegisteredAndUnregistered)
{
    HINSTANCE inst = GetModuleHandleW(NULL);
    ASSERT_TRUE(gui_registerclasses(inst));
    WNDCLASSEXW wc;
    memset(&wc, 0, sizeof wc);
    wc.cbSize = sizeof wc;
    EXPECT_TRUE(GetClassInfoExW(inst, CLASS_MAIN, &wc));
    EXPECT_TRUE(wc.hIcon) << "the main window has the program's icon";
    EXPECT_TRUE(GetClassInfoExW(inst, CLASS_FIELD, &wc));
    EXPECT_FALSE(gui_registerclasses(inst)) << "a second registration fails";
    gui_unregisterclasses(inst);
    EXPECT_FALSE(GetClassInfoExW(inst, CLASS_POPUP, &wc));
}

} // namespace
