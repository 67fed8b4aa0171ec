/* wndops_test.cpp: the shared window operations: the Windows version names, the
   helpers before the windows exist, the scroll range, and the requests of other
   threads, which reach the windows through the GUI thread. */
#include <gtest/gtest.h>

#include <thread>

#include "guitest.h"

namespace {

TEST(WndOps, WindowsVersionNames)
{
    struct {
        int major, minor, is64;
        const wchar_t *name;
    } rows[] = {
        {5, 0, 0, L"Windows 2000"}, {5, 1, 0, L"Windows XP"},   {5, 2, 0, L"Windows Server 2003"},
        {5, 2, 1, L"Windows XP"},   {6, 0, 1, L"Windows Vista"}, {6, 1, 1, L"Windows 7"},
        {6, 3, 0, L"Windows 8.1"},  {6, 4, 1, L"Windows 10"},   {6, 5, 1, L"Unknown OS"},
        {10, 0, 1, L"Windows 10"}, {7, 0, 1, L"Unknown OS"},
    };
    listscene_t scene({});
    manager_t list;
    manager_create(&list, &scene.matcher);
    for (const auto &row : rows) {
        scene.state.version.dwMajorVersion = row.major;
        scene.state.version.dwMinorVersion = row.minor;
        scene.state.is64 = row.is64;
        EXPECT_STREQ(winver_text(&list), row.name) << row.major << "." << row.minor;
    }
    manager_free(&list);
    EXPECT_STREQ(winver_text(NULL), L"Unknown OS");
}

/* Before the windows exist the helpers say so and change nothing. */
TEST(WndOps, HelpersWithoutWindows)
{
    test_settings(0);
    vaults_create();
    logcap_begin();
    redrawfield();
    repaintmain();
    EXPECT_EQ(getscrollpos(), 0);
    setscrollpos(10);
    setscrollrange(100);
    lang_refresh();
    theme_refresh();
    std::string log = logcap_end();
    for (const char *line : {"ERROR in redrawfield(): hField is 0\n", "ERROR in getscrollpos(): hField is 0\n",
                             "ERROR in setscrollpos(): hField is 0\n", "ERROR in setscrollrange(): hField is 0\n",
                             "ERROR in lang_refresh(): hMain is 0, hField is 0\n",
                             "ERROR in theme_refresh(): hMain is 0\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    EXPECT_EQ(log.find("repaintmain"), std::string::npos) << "repaintmain is silent";
    if (hGuiFont) DeleteObject(hGuiFont);
    hGuiFont = NULL;
    vaults_destroy();
}

class WndOpsWindows : public ::testing::Test {
protected:
    guienv_t env{gdevices(8)};
};

TEST_F(WndOpsWindows, ScrollRangeAndListFits)
{
    RECT client;
    GetClientRect(hField, &client);
    setscrollrange(client.bottom - 1);
    EXPECT_EQ(list_fits, 1);
    setscrollrange(client.bottom + 500);
    EXPECT_EQ(list_fits, 0);
    setscrollpos(200);
    EXPECT_EQ(getscrollpos(), 200);
    setscrollpos(100000);
    EXPECT_EQ(getscrollpos(), 500 + 1) << "kept inside the range";
}

/* The requests that reach the main window, by kind. */
WNDPROC main_proc;
int requests[8];
LRESULT CALLBACK counting_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_GUI_REQUEST && wp < 8) requests[wp]++;
    return CallWindowProcW(main_proc, hwnd, msg, wp, lp);
}

/* A layout asked for by another thread (the install thread, the indexing) starts the
   animation from the GUI thread: the request is posted to it, and its timer moves the
   items. A window's timer belongs to the window's thread (Windows refuses it to
   others), and a call into another thread's window could wait for a thread that waits
   for the lock the caller holds. */
TEST_F(WndOpsWindows, LayoutFromAnotherThreadAnimates)
{
    manager_t *list = manager_cur;
    main_proc = (WNDPROC)SetWindowLongPtrW(hMain, GWLP_WNDPROC, (LONG_PTR)counting_proc);
    KillTimer(hMain, TIMER_ANIMATE);
    for (int i = 0; i < list->items_heap.count; i++) list->items[i].pos = listitem_fixed(-200);
    std::thread([list] { manager_layout(list); }).join();
    EXPECT_TRUE(pump_until(at_rest, 3000)) << "the items never reached their places";
    EXPECT_EQ(requests[GUIREQ_ANIMATE], 1);
    /* The other requests take the same way. */
    std::thread([] {
        restorepoint_setcheck(1);
        listview_redrawfield();
        listview_repaintmain();
    }).join();
    EXPECT_TRUE(pump_until([] { return panels[11].items[2].checked == 1; }, 1000));
    EXPECT_EQ(manager_cur->items[SLOT_RESTORE].checked, 1);
    EXPECT_EQ(requests[GUIREQ_RESTOREBOX], 1);
    EXPECT_GE(requests[GUIREQ_REDRAWFIELD], 1);
    EXPECT_EQ(requests[GUIREQ_REPAINTMAIN], 1);
    /* On the GUI thread nothing is posted. */
    int before = requests[GUIREQ_ANIMATE];
    manager_layout(list);
    pump(50);
    EXPECT_EQ(requests[GUIREQ_ANIMATE], before);
    SetWindowLongPtrW(hMain, GWLP_WNDPROC, (LONG_PTR)main_proc);
}

} // namespace
