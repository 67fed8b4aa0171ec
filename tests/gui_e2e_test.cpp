/* gui_e2e_test.cpp: the real program with its windows on the prefix's display, over
   the sample packs that match the emulator's devices, driven from here as a user
   would: windows found by class, real clicks at the places the layout gives the
   items and panel rows, real keys, the combo boxes opened and chosen by mouse and
   keyboard, files written into the watched folders and a snapshot dropped on the
   window. What the program did is read from its output while it runs, from its log,
   its "settings.cfg" and its exit code once it has ended. */
#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>
#include <vector>

#include "guidrive.h"
#include "scantest.h"

namespace {

/* The licence is asked for until it is accepted: Decline ends the run and records
   nothing, Accept records "-license" (and switches update checking on). */
TEST(GuiE2E, LicenceIsAskedUntilAccepted)
{
    std::wstring dir = sample_work(L"gui_licence", false);
    {
        guirun_t run(dir);
        HWND dlg = find_window(e2e_pid(run.proc), L"#32770", L"Tolvane License");
        ASSERT_TRUE(dlg) << "the first start shows the licence";
        RECT b;
        HWND decline = GetDlgItem(dlg, IDCANCEL);
        GetClientRect(decline, &b);
        click_at(decline, b.right / 2, b.bottom / 2);
        e2e_result_t r = e2e_finish(run.proc, dir);
        run.proc = NULL;
        EXPECT_EQ(r.exit_code, 0u);
        EXPECT_TRUE(has(r.log, "License declined")) << r.log;
        EXPECT_FALSE(has(file_read(dir + L"\\settings.cfg"), "-license"));
    }
    {
        guirun_t run(dir);
        HWND dlg = find_window(e2e_pid(run.proc), L"#32770", L"Tolvane License");
        ASSERT_TRUE(dlg) << "a declined licence is asked for again";
        HWND accept = GetDlgItem(dlg, IDOK);
        RECT b;
        GetClientRect(accept, &b);
        click_at(accept, b.right / 2, b.bottom / 2);
        ASSERT_TRUE(run.up());
        e2e_result_t r = run.close();
        EXPECT_EQ(r.exit_code, 0u);
        std::string cfg = file_read(dir + L"\\settings.cfg");
        EXPECT_TRUE(has(cfg, "-license ")) << cfg;
        EXPECT_TRUE(has(cfg, "-checkupdates ")) << cfg;
        EXPECT_TRUE(has(r.log, "lang 0")) << "the first run chose the system's language";
    }
    {
        guirun_t run(dir);
        ASSERT_TRUE(run.up()) << "no licence dialog once accepted";
        EXPECT_FALSE(find_window(e2e_pid(run.proc), L"#32770", L"Tolvane License", 500));
        run.close();
    }
}

/* The emulator's devices in the list; a click checks and unchecks a driver, Ctrl+A
   and Ctrl+N check all and none, F5 scans afresh. The check marks are read from the
   screen: a checked item looks different, and unchecking it gives back its look. */
TEST(GuiE2E, ListChecksAndRescans)
{
    layout_t at;
    guirun_t run(sample_work(L"gui_list"));
    ASSERT_TRUE(run.up());
    RECT first = at.item_checkbox(1);
    std::string first_none = run.pixels(run.field, first), list_none = run.list_pixels();
    ASSERT_FALSE(first_none.empty()) << "the screen can be read";
    POINT body = at.item(1);
    click_at(run.field, body.x, body.y);
    std::string first_checked = run.pixels(run.field, first), list_one = run.list_pixels();
    EXPECT_TRUE(first_checked != first_none) << "a click checks the item";
    click_at(run.field, body.x, body.y);
    EXPECT_TRUE(run.pixels(run.field, first) == first_none) << "a second click unchecks it";
    press('A', true);
    EXPECT_TRUE(run.pixels(run.field, first) == first_checked) << "Ctrl+A checks the first driver";
    EXPECT_TRUE(run.list_pixels() != list_one) << "... and more of them";
    press('N', true);
    EXPECT_TRUE(run.list_pixels() == list_none) << "Ctrl+N unchecks every driver";
    press(VK_F5);
    EXPECT_TRUE(run.wait("WM_DEVICECHANGE(7,2)"));
    EXPECT_TRUE(run.wait("*** FINISH ***"));
    e2e_result_t r = run.close();
    EXPECT_EQ(r.exit_code, 0u);
    std::string list = last_listprint(r.log);
    for (const char *device : {"Wine HID compatible device", "Wine HID bus driver", "Wine Adapter", "Generic Non-PnP Monitor"})
        EXPECT_TRUE(has(list, device)) << device << "\n" << list;
}

/* Expert mode shows the filter panels; a filter box there changes the list. */
TEST(GuiE2E, ExpertModeAndAFilter)
{
    layout_t at;
    guirun_t run(sample_work(L"gui_expert"));
    ASSERT_TRUE(run.up());
    RECT c = run.client();
    POINT expert = at.panel(2, 5, c.right, c.bottom);
    click_at(run.main, expert.x, expert.y);
    /* "Better drivers": the fifth box of the found-driver filters (a panel of expert
       mode), set by default; cleared, the better but older driver of the display
       adapter leaves the list (the newer ones stay for their date). */
    POINT better = at.panel(4, 6, c.right, c.bottom);
    click_at(run.main, better.x, better.y);
    e2e_result_t r = run.close();
    std::string cfg = file_read(run.dir + L"\\settings.cfg");
    EXPECT_TRUE(has(cfg, "-expertmode ")) << cfg;
    EXPECT_TRUE(has(cfg, "-filters:" + std::to_string(1190 & ~FILTER_BETTER))) << cfg;
    size_t a = r.log.find("}manager_print[");
    size_t b = r.log.rfind("}manager_print[");
    ASSERT_NE(a, b) << "the filter printed the list again";
    EXPECT_LT(atoi(r.log.c_str() + b + 15), atoi(r.log.c_str() + a + 15)) << "the older driver is hidden now";
}

/* A language file and a theme file: each offered in its combo box and chosen there. */
const char *TEST_LANG = "STR_LANG_NAME = \"Testish\"\r\nSTR_LANG_CODE = 0x77\r\n"
                        "STR_STATUS_BETTER_NEW = \"Testish newer and better\"\r\n";
const char *TEST_THEME = "THEME_NAME = \"Narrow\"\r\nMAINWND_WX = 760\r\nMAINWND_WY = 560\r\n";

/* Opens the combo box of main with that id and moves its selection by moves keys
   (negative: up), then Enter. */
void combo_choose(HWND main, int id, int moves)
{
    HWND combo = GetDlgItem(main, id);
    RECT r;
    GetClientRect(combo, &r);
    click_at(combo, r.right / 2, r.bottom / 2);
    for (int i = 0; i < (moves < 0 ? -moves : moves); i++) press(moves < 0 ? VK_UP : VK_DOWN);
    press(VK_RETURN);
}

TEST(GuiE2E, LanguageAndThemeFromTheComboBoxes)
{
    std::wstring dir = sample_work(L"gui_combos");
    CreateDirectoryW((dir + L"\\tools").c_str(), NULL);
    CreateDirectoryW((dir + L"\\tools\\VNX").c_str(), NULL);
    files_write(dir + L"\\tools\\VNX", {{L"langs\\test.txt", TEST_LANG}, {L"themes\\narrow.txt", TEST_THEME}});
    guirun_t run(dir);
    ASSERT_TRUE(run.up());
    /* Languages: "Testish", then "Auto" (English here), which is chosen at first. */
    combo_choose(run.main, 17, -1);
    /* Themes: "Narrow" alone; the built-in theme is shown with none chosen. */
    combo_choose(run.main, 18, 1);
    Sleep(500);
    RECT w;
    GetWindowRect(run.main, &w);
    EXPECT_EQ(w.right - w.left, 760);
    EXPECT_EQ(w.bottom - w.top, 560);
    e2e_result_t r = run.close();
    EXPECT_TRUE(has(last_listprint(r.log), "Testish newer and better")) << last_listprint(r.log);
    std::string cfg = file_read(dir + L"\\settings.cfg");
    EXPECT_TRUE(has(cfg, "\"-lang:Testish\"")) << cfg;
    EXPECT_TRUE(has(cfg, "\"-theme:Narrow\"")) << cfg;
}

/* Files written into the watched "langs" and "themes" folders while the program runs
   are taken at once: the language of the system's code, the theme the options name. */
TEST(GuiE2E, LanguageAndThemeFilesDroppedIntoTheirFolders)
{
    std::wstring dir = sample_work(L"gui_watch");
    file_write(dir + L"\\settings.cfg", "-license \"-theme:Narrow\"\r\n");
    CreateDirectoryW((dir + L"\\tools").c_str(), NULL);
    CreateDirectoryW((dir + L"\\tools\\VNX").c_str(), NULL);
    CreateDirectoryW((dir + L"\\tools\\VNX\\langs").c_str(), NULL);
    CreateDirectoryW((dir + L"\\tools\\VNX\\themes").c_str(), NULL);
    guirun_t run(dir);
    ASSERT_TRUE(run.up());
    RECT w;
    GetWindowRect(run.main, &w);
    EXPECT_NE(w.right - w.left, 760);
    /* The language of the system's code (English, 9) is the "Auto" entry. */
    std::string lang = TEST_LANG;
    lang.replace(lang.find("0x77"), 4, "0x09");
    file_write(dir + L"\\tools\\VNX\\langs\\auto.txt", lang);
    file_write(dir + L"\\tools\\VNX\\themes\\narrow.txt", TEST_THEME);
    EXPECT_TRUE(run.wait("Change auto.txt"));
    /* The watch may report the file before its text is written; the language is
       loaded again at the report of the write, which names the file's full size. */
    std::string whole = " " + std::to_string(lang.size()) + ",'";
    bool written = false;
    for (DWORD t0 = GetTickCount(); !written && GetTickCount() - t0 < 10000; Sleep(100)) {
        std::string out = e2e_output(run.proc);
        for (size_t at = out.find(whole); at != std::string::npos && !written; at = out.find(whole, at + 1)) {
            size_t end = out.find('\n', at);
            written = out.substr(at, end - at).find("auto.txt'") != std::string::npos;
        }
    }
    EXPECT_TRUE(written) << e2e_output(run.proc);
    Sleep(300);
    DWORD start = GetTickCount();
    do {
        Sleep(200);
        GetWindowRect(run.main, &w);
    } while (w.right - w.left != 760 && GetTickCount() - start < 10000);
    EXPECT_EQ(w.right - w.left, 760) << "the theme file was taken";
    e2e_result_t r = run.close();
    EXPECT_TRUE(has(last_listprint(r.log), "Testish newer and better")) << r.log;
}

/* A snapshot dropped on the window is the next pass's system; a file that is none is
   ignored. */
TEST(GuiE2E, SnapshotOpenedByDrop)
{
    std::wstring dir = sample_work(L"gui_drop");
    machine_t m;
    m.devices.push_back(mdevice(L"Dropped sample device", {L"WINEBUS\\VID_845E&PID_0001"}));
    ASSERT_TRUE(machine_save(m, dir + L"\\other machine.snp"));
    file_write(dir + L"\\fake.snp", "not a snapshot");
    guirun_t run(dir);
    ASSERT_TRUE(run.up());
    ASSERT_TRUE(drop_on(run.main, e2e_pid(run.proc), dir + L"\\fake.snp"));
    EXPECT_TRUE(run.wait("not a snapshot that loads, ignored"));
    ASSERT_TRUE(drop_on(run.main, e2e_pid(run.proc), dir + L"\\other machine.snp"));
    EXPECT_TRUE(run.wait("WM_DEVICECHANGE(7,2)"));
    EXPECT_TRUE(run.wait("*** FINISH ***"));
    e2e_result_t r = run.close();
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(has(r.log, "Loading state from")) << r.log;
    EXPECT_TRUE(has(last_listprint(r.log), "Dropped sample device")) << last_listprint(r.log);
}

/* "-autoinstall" with the window: the first hand-over checks every driver and starts
   the installation, the rescan after it finds nothing more to do, and "-autoclose"
   ends the run by itself with the exit code of what was installed. The window tests
   simulate installing ("-disableinstall": every driver reports success with a
   restart), so the prefix's devices stay as the other tests know them; extraction
   from the packs is real and goes into a folder the run makes and removes. */
TEST(GuiE2E, AutoinstallFromTheWindowEndsByItself)
{
    std::wstring dir = sample_work(L"gui_autoinstall");
    std::wstring extract = dir + L"\\extract";
    guirun_t run(dir, L"-autoinstall -autoclose \"-extractdir:" + extract + L"\"");
    ASSERT_TRUE(run.proc);
    ASSERT_TRUE(find_window(e2e_pid(run.proc), L"classMain")) << "the window is shown";
    e2e_result_t r = e2e_finish(run.proc, dir, L"logs", 150000);
    run.proc = NULL;
    unsigned installed = r.exit_code & 0xFFFF, failed = (r.exit_code >> 16) & 0x3FFF;
    EXPECT_TRUE(r.exit_code & 0x40000000u) << std::hex << r.exit_code << "\n" << r.out;
    EXPECT_GE(installed, 5u) << r.out;
    EXPECT_EQ(failed, 0u) << r.out;
    EXPECT_TRUE(has(r.log, "Installing $")) << r.log;
    EXPECT_TRUE(has(r.log, "Autoinstall rescan: 0 found")) << r.log;
    EXPECT_EQ(GetFileAttributesW(extract.c_str()), INVALID_FILE_ATTRIBUTES) << "the run's folder is removed";
}

} // namespace
