/* upddialog_test.cpp: the Update dialog over a real session that holds a torrent made
   in the test. It runs under a display of its own (tests/xvfb-run.sh), so the mouse
   is the test's: check boxes are clicked and the hint button is hovered with real
   input, buttons are pressed with BM_CLICK, and what the choice left is read back
   from the session's file priorities and the options. UpdDialogSwarm runs the
   download thread against the loopback swarm (swarm.sh): "-autoupdate" through the
   dialog, from the offer to the files in place. */
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <ctype.h>
#include <process.h>
#include <stdio.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/resid.h"
#include "core/settings.h"
#include "draw/canvas.h"
#include "draw/uistate.h"
#include "draw/vault.h"
#include "e2e.h"
#include "swarmtest.h"
#include "listtest.h"
#include "update/btsession.h"
#include "update/download.h"
#include "update/upddialog.h"
#include "update/updlist.h"
#include "update/updstatus.h"
#include "updtorrent.h"

namespace {

const int64_t MIB = 1024 * 1024;

/* The torrent's files, in this order; the dialog lists the program (release and
   language file), the index file and the three packs. The DLL is never asked for. */
const std::vector<tfile_t> FILES = {
    {"VNX_Update/VNX_R171.exe", 3 * MIB + 100},
    {"VNX_Update/tools/VNX/langs/Deutsch.txt", 1000},
    {"VNX_Update/zlib.dll", 5000},
    {"VNX_Update/indexes/VNX/DP_LAN_15.bin", MIB + 10},
    {"VNX_Update/drivers/DP_LAN_15.7z", 5 * MIB + 3},
    {"VNX_Update/drivers/DP_Video_20.7z", 2 * MIB},
    {"VNX_Update/drivers/DP_Web_3.7z", 300 * 1024},
};
const int ROWS = 5;

/* Runs fn until it returns true, handling this thread's messages meanwhile (windows
   of other threads send to the test's windows); false after ms. */
bool pump_until(const std::function<bool()> &fn, DWORD ms = 10000)
{
    DWORD until = GetTickCount() + ms;
    for (;;) {
        MSG m;
        while (PeekMessageW(&m, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (fn()) return true;
        if ((int)(GetTickCount() - until) > 0) return false;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
    }
}

/* The torrent's file priorities in FILES order, as digits. */
std::string priorities(void)
{
    btfiles_t files;
    std::string out(FILES.size(), '?');
    if (!btsession_files(&files)) return "no files";
    for (int i = 0; i < files.count; i++) {
        std::string path = narrow(files.files[i].path);
        for (char &c : path)
            if (c == '\\') c = '/';
        for (size_t k = 0; k < FILES.size(); k++)
            if (path == FILES[k].path) out[k] = (char)('0' + files.files[i].priority);
    }
    btfiles_free(&files);
    return out;
}

/* Sets the priorities from digits in FILES order. */
void priorities_set(const std::string &digits)
{
    btfiles_t files;
    ASSERT_TRUE(btsession_files(&files));
    std::vector<int> prio(files.count, 0);
    for (int i = 0; i < files.count; i++) {
        std::string path = narrow(files.files[i].path);
        for (char &c : path)
            if (c == '\\') c = '/';
        for (size_t k = 0; k < FILES.size(); k++)
            if (path == FILES[k].path) prio[i] = digits[k] - '0';
    }
    btsession_setpriorities(prio.data(), files.count);
    btfiles_free(&files);
    ASSERT_EQ(priorities(), digits);
}

void paused_set(int paused)
{
    update_status_t st = {};
    st.session_paused = paused;
    update_status_publish(&st);
}

/* Reading the open dialog from the test's thread. */

HWND dialog(void) { return update_dialog_hwnd; }
HWND listview(void) { return GetDlgItem(dialog(), IDC_UPD_LIST); }

std::wstring window_text(HWND w)
{
    wchar_t text[512] = L"";
    GetWindowTextW(w, text, 512);
    return text;
}
std::wstring control_text(int id) { return window_text(GetDlgItem(dialog(), id)); }

int row_count(void) { return (int)SendMessageW(listview(), LVM_GETITEMCOUNT, 0, 0); }

std::wstring cell(int row, int column)
{
    wchar_t text[512] = L"";
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 512;
    SendMessageW(listview(), LVM_GETITEMTEXTW, (WPARAM)row, (LPARAM)&item);
    return text;
}

std::wstring header(int column)
{
    wchar_t text[512] = L"";
    LVCOLUMNW col = {};
    col.mask = LVCF_TEXT;
    col.pszText = text;
    col.cchTextMax = 512;
    SendMessageW(listview(), LVM_GETCOLUMNW, (WPARAM)column, (LPARAM)&col);
    return text;
}

/* The rows' check boxes as the list view shows them, "1" checked. */
std::string checks(void)
{
    std::string out;
    for (int i = 0; i < row_count(); i++) {
        UINT state = (UINT)SendMessageW(listview(), LVM_GETITEMSTATE, (WPARAM)i, LVIS_STATEIMAGEMASK);
        out += state == 0x1000 ? '0' : '1';
    }
    return out;
}

/* Real input: the mouse moved to (x, y) of the screen, and a left click there. */
void mouse_to(POINT p)
{
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dx = (LONG)((p.x * 65535LL) / (GetSystemMetrics(SM_CXSCREEN) - 1));
    in.mi.dy = (LONG)((p.y * 65535LL) / (GetSystemMetrics(SM_CYSCREEN) - 1));
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof in);
}

void mouse_click(POINT p)
{
    mouse_to(p);
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, in, sizeof in[0]);
}

/* The screen point of row's check box: where the list view's own hit test finds it. */
bool checkbox_point(int row, POINT *out)
{
    RECT r = {};
    r.left = LVIR_BOUNDS;
    if (!SendMessageW(listview(), LVM_GETITEMRECT, (WPARAM)row, (LPARAM)&r)) return false;
    for (int x = r.left; x < r.left + 60; x++) {
        LVHITTESTINFO hit = {};
        hit.pt.x = x;
        hit.pt.y = (r.top + r.bottom) / 2;
        SendMessageW(listview(), LVM_SUBITEMHITTEST, 0, (LPARAM)&hit);
        if (hit.iItem == row && (hit.flags & LVHT_ONITEMSTATEICON)) {
            /* The middle of the box, not its edge. */
            out->x = x + 5;
            out->y = hit.pt.y;
            return ClientToScreen(listview(), out) != 0;
        }
    }
    return false;
}

/* Clicks row's check box and waits until the list view shows the other state. */
void click_row(int row)
{
    std::string before = checks();
    POINT p;
    ASSERT_TRUE(checkbox_point(row, &p)) << "no check box on row " << row;
    mouse_click(p);
    ASSERT_TRUE(pump_until([&] { return checks() != before; })) << "the click on row " << row << " changed nothing";
}

void press(int id) { SendMessageW(GetDlgItem(dialog(), id), BM_CLICK, 0, 0); }

/* The dialog on a thread of its own, as the download thread runs it. */
struct dialog_thread_t {
    HANDLE thread = NULL;
    INT_PTR result = -5;
    HWND owner = NULL;
    bool make_owner = false;    /* an owner window made on the dialog's thread */
    void (*open)(dialog_thread_t *) = NULL;

    static unsigned __stdcall run(void *arg)
    {
        dialog_thread_t *t = (dialog_thread_t *)arg;
        if (t->make_owner)
            t->owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPED, 0, 0, 100, 100, NULL, NULL, NULL, NULL);
        if (t->open)
            t->open(t);
        else
            t->result = upddialog_open(t->owner);
        return 0;
    }
    /* Starts the thread and waits until the dialog is up. */
    bool start(void)
    {
        update_dialog_hwnd = NULL;
        thread = (HANDLE)_beginthreadex(NULL, 0, run, this, 0, NULL);
        return thread && pump_until([] { return dialog() && IsWindowVisible(dialog()); });
    }
    /* Waits for the dialog's thread to end. */
    bool end(DWORD ms = 10000)
    {
        if (!thread) return true;
        bool ended = pump_until([&] { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }, ms);
        if (ended) {
            CloseHandle(thread);
            thread = NULL;
        }
        return ended;
    }
    ~dialog_thread_t()
    {
        if (thread && dialog()) PostMessageW(dialog(), WM_COMMAND, IDCANCEL, 0);
        end();
    }
};

/* A window of the test thread standing for the main window: it counts how often a
   modal dialog disabled it. */
int main_disabled;
LRESULT CALLBACK main_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_ENABLE && !wp) main_disabled++;
    return DefWindowProcW(w, msg, wp, lp);
}
HWND main_make(void)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = main_proc;
    wc.lpszClassName = L"upddialog_test_main";
    wc.hInstance = GetModuleHandleW(NULL);
    RegisterClassW(&wc);
    main_disabled = 0;
    return CreateWindowExW(0, wc.lpszClassName, L"Tolvane", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, NULL, NULL,
                           wc.hInstance, NULL);
}

void language_set(const std::wstring &lines)
{
    wchar_t *text = (wchar_t *)malloc((lines.size() + 1) * sizeof(wchar_t));
    wcscpy(text, lines.c_str());
    vault_parselines(&lang_vault, text);
}

/* One device whose shown driver comes from DP_Web_3.7z, a pack known here only by
   its index: the Update dialog marks that pack as needed for this PC. */
struct shown_t {
    listscene_t scene{{[] {
        tdev_t d;
        tcand_t c;
        c.status = CAND_NEWER | CAND_BETTER;
        c.pack = 3;
        d.cands = {c};
        d.driver = false;
        return d;
    }()}};
    tlist_t list{&scene.matcher};
};
shown_t *shown;

class UpdDialog : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        vaults_create();
        vault_loadfromres(&lang_vault, RES_LANG_ENGLISH);
        settings_reset();
        std::wstring work = e2e_workdir(L"upddialog");
        ASSERT_TRUE(SetCurrentDirectoryW(work.c_str()));
        CreateDirectoryW(L"drivers", NULL);
        file_write(L"drivers\\DP_LAN_14.7z", "older");
        btsession_config_t config = {0, 1};
        ASSERT_TRUE(btsession_create(&config));
        std::string torrent = torrent_make(FILES);
        ASSERT_FALSE(torrent.empty());
        ASSERT_TRUE(btsession_addtorrent(torrent.data(), (int)torrent.size(), 0, 0));
        btsession_pause();
        ASSERT_TRUE(update_torrent_hasmetadata());
        shown = new shown_t;
        manager_applyfilter(&shown->list.list, 0x4);
        manager_cur = &shown->list.list;
    }
    static void TearDownTestSuite()
    {
        manager_cur = &managers[0];
        delete shown;
        shown = NULL;
        update_session_close();
        vaults_destroy();
        SetCurrentDirectoryW(TESTS_WORK);
    }
    void SetUp() override
    {
        settings_reset();
        verbose = LOG_VERBOSE_LOG_CON | LOG_VERBOSE_LOG_ERR;
        hintdelay = 1;
        btsession_pause();
        priorities_set("0000000");
        paused_set(1);
        memset(&update_view, 0, sizeof update_view);
        update_roundstopped = 0;
        logcap_begin();
    }
    void TearDown() override
    {
        logcap_end();
        btsession_pause();
        memset(&update_view, 0, sizeof update_view);
    }
};

/* The dialog opens with the language's texts and a row for the program, the index
   files and each newer pack. */
TEST_F(UpdDialog, OpensWithRowsAndTexts)
{
    optflags |= OPT_ONLYUPDATES;
    dialog_thread_t t;
    ASSERT_TRUE(t.start());
    EXPECT_EQ(window_text(dialog()), L"Updates");
    const std::pair<int, const wchar_t *> texts[] = {
        {IDC_UPD_ONLYUPDATES, L"Only update"}, {IDC_UPD_CHECKALL, L"Check all"},
        {IDC_UPD_UNCHECKALL, L"Check none"},   {IDC_UPD_THISPC, L"Check only needed for this PC"},
        {IDOK, L"OK"},                         {IDCANCEL, L"Cancel"},
        {IDC_UPD_ACCEPT, L"Apply"},            {IDC_UPD_TOTAL, L"Total download size: 0 MB"},
    };
    for (const auto &t : texts) EXPECT_EQ(control_text(t.first), t.second) << t.first;
    const wchar_t *headers[] = {L"Name", L"Size", L"Done", L"New", L"Current", L"For this PC"};
    for (int c = 0; c < 6; c++) EXPECT_EQ(header(c), headers[c]);
    EXPECT_EQ(IsDlgButtonChecked(dialog(), IDC_UPD_ONLYUPDATES), BST_CHECKED) << "\"-onlyupdates\" is set";

    const std::vector<std::vector<std::wstring>> rows = {
        {L"New version of the program", L"3 MB", L"0%", L" VNX_R171", L" VNX_R169", L"Yes"},
        {L"Index files", L"1 MB", L"0%", L"", L"", L"Yes"},
        {L"DP_LAN_15.7z", L"5 MB", L"0%", L"15", L"14", L"No"},
        {L"DP_Video_20.7z", L"2 MB", L"0%", L"20", L"Missing", L"No"},
        {L"DP_Web_3.7z", L"1 MB", L"0%", L"3", L"Missing", L"Yes"},
    };
    ASSERT_EQ(row_count(), ROWS);
    for (int r = 0; r < ROWS; r++)
        for (int c = 0; c < 6; c++) EXPECT_EQ(cell(r, c), rows[r][c]) << "row " << r << " column " << c;
    EXPECT_EQ(checks(), "00000");
    press(IDCANCEL);
    EXPECT_TRUE(t.end());
    EXPECT_EQ(t.result, IDCANCEL);
}

/* What the user does in the dialog and what the choice leaves: the checks shown, the
   total, the torrent's priorities (program and index files 2, chosen packs 1, all
   else 0, in the order of FILES) and "-onlyupdates". */
struct choice_t {
    const char *name;
    const char *before;         /* priorities when the dialog opens */
    int paused;                 /* download_paused then */
    const char *opened;         /* the checks it opens with */
    const char *actions;        /* digits: click that row's box; a all, n none, p this PC,
                                   o the "Only update" box */
    int close;                  /* the button that ends it */
    const char *checks;         /* the checks before that button */
    const wchar_t *total;
    const char *after;          /* priorities after it */
    int onlyupdates;
};

const choice_t CHOICES[] = {
    {"one pack", "0000000", 1, "00000", "2", IDOK, "00100", L"Total download size: 5 MB", "0000100", 0},
    {"all but one pack", "0000000", 1, "00000", "a3", IDOK, "11101", L"Total download size: 10 MB", "2202101", 0},
    {"all then none", "0000000", 1, "00000", "an", IDOK, "00000", L"Total download size: 0 MB", "0000000", 0},
    {"needed for this PC", "0000000", 1, "00000", "p", IDOK, "11001", L"Total download size: 5 MB", "2202001", 0},
    {"the program only", "0000000", 1, "00000", "0", IDOK, "10000", L"Total download size: 3 MB", "2200000", 0},
    /* A pack that the installer asked for and the user leaves unchecked loses it. */
    {"nothing, over an installer's pack", "0000010", 1, "00000", "", IDOK, "00000", L"Total download size: 0 MB",
     "0000000", 0},
    {"only update", "0000000", 1, "00000", "o", IDOK, "00000", L"Total download size: 0 MB", "0000000", 1},
    {"cancel keeps all", "0000100", 1, "00000", "ao", IDCANCEL, "11111", L"Total download size: 12 MB", "0000100",
     0},
    /* Reopened while a download runs: packs by their files, the first row by any
       program or index file; the indexes row below it keeps its own state. */
    {"reopened during a download", "2202010", 0, "10010", "", IDOK, "10010", L"Total download size: 5 MB", "2200010",
     0},
    {"reopened while paused", "2202010", 1, "00000", "", IDCANCEL, "00000", L"Total download size: 0 MB", "2202010",
     0},
};

class UpdDialogChoice : public UpdDialog, public ::testing::WithParamInterface<choice_t> {};

TEST_P(UpdDialogChoice, Leaves)
{
    const choice_t &c = GetParam();
    priorities_set(c.before);
    paused_set(c.paused);
    dialog_thread_t t;
    ASSERT_TRUE(t.start());
    ASSERT_EQ(row_count(), ROWS);
    EXPECT_EQ(checks(), c.opened);
    for (const char *a = c.actions; *a; a++) {
        if (*a >= '0' && *a <= '9') click_row(*a - '0');
        if (*a == 'a') press(IDC_UPD_CHECKALL);
        if (*a == 'n') press(IDC_UPD_UNCHECKALL);
        if (*a == 'p') press(IDC_UPD_THISPC);
        if (*a == 'o') press(IDC_UPD_ONLYUPDATES);
    }
    EXPECT_EQ(checks(), c.checks);
    EXPECT_EQ(control_text(IDC_UPD_TOTAL), c.total);
    press(c.close);
    ASSERT_TRUE(t.end());
    EXPECT_EQ(t.result, c.close);
    EXPECT_EQ(dialog(), (HWND)NULL);
    EXPECT_EQ(priorities(), c.after);
    EXPECT_EQ((optflags & OPT_ONLYUPDATES) != 0, c.onlyupdates != 0);
    std::string log = logcap_text();
    EXPECT_EQ(log.find("torrent_resume\n") != std::string::npos, c.close == IDOK) << log;
}

INSTANTIATE_TEST_SUITE_P(, UpdDialogChoice, ::testing::ValuesIn(CHOICES),
                         [](const ::testing::TestParamInfo<choice_t> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; p++)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

/* Accept starts the download of the choice and keeps the dialog open. */
TEST_F(UpdDialog, AcceptKeepsItOpen)
{
    dialog_thread_t t;
    ASSERT_TRUE(t.start());
    HWND open = dialog();
    click_row(4);
    press(IDC_UPD_ACCEPT);
    EXPECT_EQ(priorities(), "0000001");
    EXPECT_EQ(dialog(), open);
    EXPECT_TRUE(IsWindowVisible(open));
    click_row(3);
    press(IDC_UPD_ACCEPT);
    EXPECT_EQ(priorities(), "0000011");
    /* The close box is Cancel: what Accept set stays. */
    SendMessageW(open, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(t.end());
    EXPECT_EQ(t.result, IDCANCEL);
    EXPECT_EQ(priorities(), "0000011");
}

/* Without the torrent's file list the dialog is empty, and OK asks for nothing: the
   round counts as stopped, so an installer that waits goes on. */
TEST_F(UpdDialog, NoMetadataNoRows)
{
    btsession_forget(NULL);
    ASSERT_FALSE(update_torrent_hasmetadata());
    dialog_thread_t t;
    ASSERT_TRUE(t.start());
    EXPECT_EQ(row_count(), 0);
    press(IDC_UPD_CHECKALL);
    EXPECT_EQ(control_text(IDC_UPD_TOTAL), L"Total download size: 0 MB");
    press(IDOK);
    ASSERT_TRUE(t.end());
    EXPECT_EQ(t.result, IDOK);
    EXPECT_EQ(update_roundstopped, 1);
    ASSERT_TRUE(btsession_readd());
    ASSERT_TRUE(update_torrent_hasmetadata());
}

/* The hint of the "needed" button shows after the hint delay over it and goes when
   the mouse leaves it. */
TEST_F(UpdDialog, HintButtonHover)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"upddialog_test_popup";
    RegisterClassW(&wc);
    hPopupWnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, wc.lpszClassName, L"", WS_POPUP, 0, 0, 50, 20, NULL,
                                NULL, NULL, NULL);
    ASSERT_NE(hPopupWnd, (HWND)NULL);
    dialog_thread_t t;
    ASSERT_TRUE(t.start());
    HWND button = GetDlgItem(dialog(), IDC_UPD_THISPC);
    RECT r;
    GetWindowRect(button, &r);
    POINT over = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    /* A move that reaches the display before the new dialog's window is mapped is
       delivered to nobody, and on a loaded machine a hover can be lost the same way:
       move again until the button has shown its hint. */
    bool shown = false;
    for (int i = 0; i < 8 && !shown; i++) {
        POINT beside = {over.x - 1 - i % 2, over.y};
        mouse_to(beside);
        mouse_to(over);
        shown = pump_until([] { return IsWindowVisible(hPopupWnd) != 0; }, 2500);
    }
    EXPECT_TRUE(shown) << "no hint over the button";
    EXPECT_EQ(popup_kind, HINTKIND_TEXT);
    EXPECT_EQ(popup_id, STR_UPD_BTN_THISPC_H);
    EXPECT_EQ(update_hintbutton_tracking, 1);
    POINT inside = {over.x + 3, over.y};
    mouse_to(inside);
    EXPECT_TRUE(pump_until([] { return IsWindowVisible(hPopupWnd) != 0; }));

    RECT d;
    GetWindowRect(GetDlgItem(dialog(), IDC_UPD_TOTAL), &d);
    POINT away = {(d.left + d.right) / 2, (d.top + d.bottom) / 2};
    mouse_to(away);
    EXPECT_TRUE(pump_until([] { return !IsWindowVisible(hPopupWnd) && update_hintbutton_tracking == 0; }))
        << "the hint stays after leaving";
    EXPECT_EQ(popup_kind, HINTKIND_NONE);
    EXPECT_EQ(update_hintbutton_tracking, 0);

    press(IDCANCEL);
    EXPECT_TRUE(t.end());
    DestroyWindow(hPopupWnd);
    hPopupWnd = NULL;
}

/* Every 2 seconds while the session runs the rows follow the torrent and the local
   packs, keeping their checks; while it is paused they stay. */
TEST_F(UpdDialog, RefreshWhileTheSessionRuns)
{
    dialog_thread_t t;
    ASSERT_TRUE(t.start());
    click_row(4);
    file_write(L"drivers\\DP_Video_20.7z", "the same version arrived");
    Sleep(2600);
    EXPECT_EQ(row_count(), ROWS) << "refreshed while paused";
    btsession_resume();
    EXPECT_TRUE(pump_until([] { return row_count() == ROWS - 1; }, 6000)) << "not refreshed";
    EXPECT_EQ(cell(3, 0), L"DP_Web_3.7z");
    EXPECT_EQ(checks(), "0001");
    EXPECT_EQ(control_text(IDC_UPD_TOTAL), L"Total download size: 1 MB");
    btsession_pause();
    DeleteFileW(L"drivers\\DP_Video_20.7z");
    press(IDCANCEL);
    EXPECT_TRUE(t.end());
}

unsigned __stdcall refill_thread(void *out)
{
    *(int *)out = update_view.dialog_refill();
    return 0;
}

/* The end of a download pass reaches the open dialog from the download thread: its
   rows are made afresh, unchecked. */
TEST_F(UpdDialog, RefillAtThePassEnd)
{
    upddialog_viewfill();
    ASSERT_NE(update_view.dialog_refill, nullptr);
    EXPECT_EQ(update_view.dialog_refill(), 0) << "no dialog is open";
    dialog_thread_t t;
    ASSERT_TRUE(t.start());
    press(IDC_UPD_CHECKALL);
    ASSERT_EQ(checks(), "11111");
    int refilled = -1;
    HANDLE other = (HANDLE)_beginthreadex(NULL, 0, refill_thread, &refilled, 0, NULL);
    ASSERT_TRUE(pump_until([&] { return WaitForSingleObject(other, 0) == WAIT_OBJECT_0; }));
    CloseHandle(other);
    EXPECT_EQ(refilled, 1);
    EXPECT_EQ(row_count(), ROWS);
    EXPECT_EQ(checks(), "00000");
    EXPECT_EQ(control_text(IDC_UPD_TOTAL), L"Total download size: 0 MB");
    press(IDCANCEL);
    EXPECT_TRUE(t.end());
}

/* A language change reaches the dialog from another thread; the total's pattern of a
   language file is filled only when it asks for exactly one number. */
TEST_F(UpdDialog, TextsFromAnotherThread)
{
    dialog_thread_t t;
    ASSERT_TRUE(t.start());
    click_row(2);
    const std::pair<const wchar_t *, const wchar_t *> totals[] = {
        {L"\"Gesamt: %d MB\"", L"Gesamt: 5 MB"},
        {L"\"%s MB\"", L"%s MB"},
        {L"\"%d of %d MB\"", L"%d of %d MB"},
        {L"\"%n%d\"", L"%n%d"},
        {L"\"\"", L""},
    };
    for (const auto &row : totals) {
        language_set(std::wstring(L"STR_UPD_BTN_OK = \"Fertig\"\nSTR_UPD_COL_NAME = \"Datei\"\nSTR_UPD_TOTALSIZE = ") +
                     row.first + L"\n");
        update_dialog_settexts();
        EXPECT_EQ(control_text(IDOK), L"Fertig");
        EXPECT_EQ(header(0), L"Datei");
        EXPECT_EQ(control_text(IDC_UPD_TOTAL), row.second) << narrow(row.first);
    }
    vault_loadfromres(&lang_vault, RES_LANG_ENGLISH);
    update_dialog_settexts();
    EXPECT_EQ(control_text(IDOK), L"OK");
    EXPECT_EQ(control_text(IDC_UPD_TOTAL), L"Total download size: 5 MB");
    press(IDCANCEL);
    EXPECT_TRUE(t.end());
}

/* A dialog that its owner's destruction takes along leaves no handle behind that
   another thread could still write texts into. */
TEST_F(UpdDialog, OwnerDestroyedReleasesTheHandle)
{
    dialog_thread_t t;
    t.make_owner = true;
    ASSERT_TRUE(t.start());
    ASSERT_NE(t.owner, (HWND)NULL);
    HWND open = dialog();
    DWORD thread = GetWindowThreadProcessId(t.owner, NULL);
    SendMessageW(t.owner, WM_CLOSE, 0, 0);
    /* The modal loop sees its window gone at its next message. */
    PostThreadMessageW(thread, WM_NULL, 0, 0);
    ASSERT_TRUE(t.end());
    EXPECT_EQ(t.result, 0);
    EXPECT_FALSE(IsWindow(open));
    EXPECT_EQ(dialog(), (HWND)NULL);
}

/* Only a list of the GUI thread asks the shown item list whether a pack is needed
   here: on the download thread ("-autoupdate") a hand-over may be rebuilding it. */
TEST_F(UpdDialog, NeededColumnOnlyOnTheGuiThread)
{
    for (int thispc = 0; thispc < 2; thispc++) {
        update_list_t list;
        updlist_init(&list);
        list.thispc = thispc;
        update_list_fill(&list, 0, NULL);
        ASSERT_EQ(list.count, ROWS);
        EXPECT_STREQ(list.rows[4].name, L"DP_Web_3.7z");
        EXPECT_STREQ(list.rows[4].cells[5], thispc ? L"Yes" : L"No");
        EXPECT_STREQ(list.rows[0].cells[5], L"Yes");
        updlist_free(&list);
    }
}

/* "-autoupdate": the download thread's dialog, over the main window, checks every
   row and accepts at once; the option is spent, so the next opening waits. */
TEST_F(UpdDialog, AutoupdateTakesEveryRowOnce)
{
    hMain = main_make();
    ASSERT_NE(hMain, (HWND)NULL);
    upddialog_viewfill();
    optflags |= OPT_AUTOUPDATE;
    dialog_thread_t t;
    t.open = [](dialog_thread_t *) { update_view.autoupdate_dialog(); };
    t.thread = (HANDLE)_beginthreadex(NULL, 0, dialog_thread_t::run, &t, 0, NULL);
    ASSERT_TRUE(t.end());
    EXPECT_EQ(main_disabled, 1) << "the dialog was not modal over the main window";
    EXPECT_TRUE(IsWindowEnabled(hMain));
    EXPECT_EQ(optflags & OPT_AUTOUPDATE, 0u);
    EXPECT_EQ(priorities(), "2202111");
    EXPECT_EQ(dialog(), (HWND)NULL);
    EXPECT_NE(logcap_text().find("torrent_resume\n"), std::string::npos);

    btsession_pause();
    priorities_set("0000000");
    dialog_thread_t again;
    ASSERT_TRUE(again.start());
    EXPECT_EQ(checks(), "00000");
    press(IDCANCEL);
    EXPECT_TRUE(again.end());
    EXPECT_EQ(priorities(), "0000000");
    DestroyWindow(hMain);
    hMain = NULL;
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

/* "-autoupdate" from the update check to the files in place: the download thread
   opens the dialog over the main window, which takes every offered row; one pass
   fetches them from the seeder; later passes wait to be asked. */
TEST(UpdDialogSwarm, AutoupdateThroughTheDialog)
{
    std::map<std::string, int> ports = swarm_ports();
    ASSERT_FALSE(ports.empty()) << "the swarm is not up (swarm.sh start)";
    ASSERT_TRUE(trust_ca());
    vaults_create();
    vault_loadfromres(&lang_vault, RES_LANG_ENGLISH);
    std::wstring work = e2e_workdir(L"upddialog_swarm");
    ASSERT_TRUE(SetCurrentDirectoryW(work.c_str()));
    settings_reset();
    verbose = LOG_VERBOSE_LOG_CON | LOG_VERBOSE_LOG_ERR;
    port = free_port();
    wchar_t host[64];
    swprintf(host, 64, L"localhost:%d", ports["https_main"]);
    SetEnvironmentVariableW(L"TOLVANE_UPDATE_HOST", host);
    SetEnvironmentVariableW(L"TOLVANE_UPDATE_LOOPBACK", L"1");
    const wchar_t *folders[] = {L"drivers", L"indexes", L"indexes\\VNX", L"tools", L"tools\\VNX"};
    for (const wchar_t *f : folders) CreateDirectoryW(f, NULL);
    paused_set(1);
    memset(&update_view, 0, sizeof update_view);

    hMain = main_make();
    ASSERT_NE(hMain, (HWND)NULL);
    upddialog_viewfill();
    optflags |= OPT_CHECKUPDATES | OPT_AUTOUPDATE;
    logcap_begin();
    downloadthread_start();
    update_check_signal();
    const wchar_t *want[] = {L"drivers\\DP_LAN_15.7z", L"drivers\\DP_Audio_150.7z", L"drivers\\DP_Video_20.7z",
                             L"VNX_R170.exe", L"indexes\\VNX\\_P_LAN_15.bin", L"tools\\VNX\\langs\\Deutsch.txt"};
    bool landed = pump_until(
        [&] {
            if (logcap_text().find("}torrent_stop\n") == std::string::npos) return false;
            for (const wchar_t *w : want)
                if (!file_exists(w)) return false;
            return true;
        },
        90000);
    /* Long enough for a second dialog or pass, were there one. */
    pump_until([] { return false; }, 1500);
    std::string log = logcap_text();
    EXPECT_TRUE(landed) << log;
    for (const wchar_t *w : want) EXPECT_TRUE(file_exists(w)) << narrow(w);
    EXPECT_EQ(main_disabled, 1) << "one modal dialog over the main window";
    EXPECT_EQ(optflags & OPT_AUTOUPDATE, 0u);
    /* The update check's signal, then the thread's own for the dialog. */
    EXPECT_EQ(count_of(log, "Event 1\n"), 2u) << log;
    EXPECT_EQ(count_of(log, "{torrent_start\n"), 1u) << log;
    EXPECT_FALSE(file_exists(L"update"));

    downloadthread_stop();
    update_session_close();
    logcap_end();
    memset(&update_view, 0, sizeof update_view);
    DestroyWindow(hMain);
    hMain = NULL;
    vaults_destroy();
    SetCurrentDirectoryW(TESTS_WORK);
}

} // namespace
