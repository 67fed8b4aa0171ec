/* popupwnd_test.cpp: the hint popup sized to its text, the licence dialog with the
   program's licence text, its two answers, and its fit into a low work area. */
#include <gtest/gtest.h>

#include <thread>

#include "core/resource.h"
#include "draw/popuptext.h"
#include "gui/popupwnd.h"
#include "guitest.h"

namespace {

class PopupWnd : public ::testing::Test {
protected:
    guienv_t env{gdevices(2)};
    /* Sets language key id to text (kept for the store's life). */
    void lang_set(int id, const std::wstring &text)
    {
        std::wstring line = std::wstring(lang_vault.keys[id].name) + L" = \"" + text + L"\"\n";
        wchar_t *copy = (wchar_t *)malloc((line.size() + 1) * sizeof(wchar_t));
        wcscpy(copy, line.c_str());
        vault_parselines(&lang_vault, copy);
    }
    RECT hint_rect(int id)
    {
        /* The size it measured for its text, which the next placement (at the next
           mouse move) gives the window: the window's own rectangle follows late on a
           busy display. */
        /* The popup's measuring nudges the mouse: over one of the windows, that would
           place the hint of whatever lies under it. */
        RECT main;
        GetWindowRect(hMain, &main);
        SetCursorPos(main.right + 5 < GetSystemMetrics(SM_CXSCREEN) ? main.right + 5 : 0,
                     main.bottom + 5 < GetSystemMetrics(SM_CYSCREEN) ? main.bottom + 5 : 0);
        pump(50);
        popup_place(id, HINTKIND_TEXT, 200, 200, hMain);
        pump(100);
        RECT r = {0, 0, popup_width, popup_height};
        return r;
    }
};

/* A long text wraps at POPUP_WX; a short one gives a narrow popup. */
TEST_F(PopupWnd, TextHintFitsItsText)
{
    lang_set(STR_HINT_DRIVER, L"Short");
    std::wstring many;
    for (int i = 0; i < 40; i++) many += L"word ";
    lang_set(STR_RESTOREPOINT_H, many);
    int wx = theme_num(POPUP_WX), ofs = theme_num(POPUP_OFSX);
    RECT shortr = hint_rect(STR_HINT_DRIVER);
    RECT longr = hint_rect(STR_RESTOREPOINT_H);
    int short_w = shortr.right - shortr.left, long_w = longr.right - longr.left;
    EXPECT_LT(short_w, wx / 2) << "a short text gives a narrow popup";
    EXPECT_GT(long_w, wx / 2);
    EXPECT_LE(long_w, wx + 2 * ofs + 2 * GetSystemMetrics(SM_CXBORDER) + 2) << "wrapped at POPUP_WX";
    EXPECT_GT(longr.bottom - longr.top, 2 * (shortr.bottom - shortr.top)) << "the long text takes lines";
    /* The popup never takes the focus and lets clicks through. */
    LONG ex = GetWindowLongW(hPopupWnd, GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_NOACTIVATE);
    EXPECT_TRUE(ex & WS_EX_TRANSPARENT);
    /* An unset text hides it. */
    lang_set(STR_HINT_DRIVER, L"");
    popup_place(STR_HINT_DRIVER, HINTKIND_TEXT, 200, 200, hMain);
    EXPECT_EQ(popup_kind, HINTKIND_NONE);
}

/* Ctrl and Space over a driver item: the popup paints the comparison and the table of
   alternatives, which measure themselves for the next placement. */
TEST_F(PopupWnd, ItemPopupsPaintTheirContents)
{
    int item = first_driver();
    ASSERT_GE(item, 0);
    for (int kind : {HINTKIND_COMPARE, HINTKIND_ALTERNATIVES}) {
        /* The size of an earlier hint, which the first paint replaces. */
        popup_width = popup_height = 50;
        popup_place(item, kind, 200, 200, hField);
        ASSERT_EQ(popup_kind, kind);
        ShowWindow(hPopupWnd, SW_SHOWNOACTIVATE);
        RedrawWindow(hPopupWnd, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
        EXPECT_GT(popup_width, 50) << "kind " << kind;
        EXPECT_GT(popup_height, 50) << "kind " << kind;
        ShowWindow(hPopupWnd, SW_HIDE);
    }
}

/* Answers the licence dialog of this process with a click on button id, once it is
   there and shows the licence text. */
struct licence_answer_t {
    std::thread thread;
    std::string text;
    RECT dialog = {}, edit = {}, ok = {}, cancel = {};
    explicit licence_answer_t(int id)
    {
        thread = std::thread([this, id] {
            HWND dlg = NULL;
            for (int i = 0; i < 200 && !dlg; i++) {
                dlg = FindWindowW(NULL, L"Tolvane License");
                if (!dlg) Sleep(25);
            }
            if (!dlg) return;
            Sleep(300);
            char buf[8192];
            GetWindowTextA(GetDlgItem(dlg, IDC_LICENSE_TEXT), buf, sizeof buf);
            text = buf;
            GetWindowRect(dlg, &dialog);
            GetWindowRect(GetDlgItem(dlg, IDC_LICENSE_TEXT), &edit);
            GetWindowRect(GetDlgItem(dlg, IDOK), &ok);
            GetWindowRect(GetDlgItem(dlg, IDCANCEL), &cancel);
            RECT b;
            GetWindowRect(GetDlgItem(dlg, id), &b);
            SetForegroundWindow(dlg);
            SetCursorPos((b.left + b.right) / 2, (b.top + b.bottom) / 2);
            input_mouse(MOUSEEVENTF_LEFTDOWN);
            Sleep(30);
            input_mouse(MOUSEEVENTF_LEFTUP);
        });
    }
    void wait()
    {
        if (thread.joinable()) thread.join();
    }
    ~licence_answer_t() { wait(); }
};

TEST_F(PopupWnd, LicenceDialogShowsTheTextAndAnswers)
{
    const void *bytes;
    int size;
    ASSERT_TRUE(get_resource(RES_LICENSE, &bytes, &size));
    std::string resource((const char *)bytes, size);
    int accepted, declined;
    std::string shown;
    {
        licence_answer_t answer(IDOK);
        accepted = license_ask();
        answer.wait();
        shown = answer.text;
    }
    {
        licence_answer_t answer(IDCANCEL);
        declined = license_ask();
    }
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(declined, 0);
    EXPECT_EQ(shown, resource);
}

/* A work area lower than the dialog: the dialog starts 10 pixels below its top, ends
   10 above its bottom, and the buttons stay visible under the shortened text box. */
TEST_F(PopupWnd, LicenceDialogFitsALowWorkArea)
{
    RECT saved, low = {0, 0, 1280, 400};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &saved, 0);
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETWORKAREA, 0, &low, 0));
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    if (work.bottom != 400) {
        SystemParametersInfoW(SPI_SETWORKAREA, 0, &saved, 0);
        GTEST_SKIP() << "this display does not take a smaller work area";
    }
    licence_answer_t answer(IDCANCEL);
    license_ask();
    answer.wait();
    SystemParametersInfoW(SPI_SETWORKAREA, 0, &saved, 0);
    EXPECT_EQ(answer.dialog.top, 10);
    EXPECT_EQ(answer.dialog.bottom, 390);
    EXPECT_LT(answer.ok.bottom, 390);
    EXPECT_LT(answer.cancel.bottom, 390);
    EXPECT_LT(answer.edit.bottom, answer.ok.top) << "the text box ends above the buttons";
    EXPECT_EQ(answer.ok.top, answer.cancel.top);
}

} // namespace
