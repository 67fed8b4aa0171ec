/* Tests of the canvas, the check box and the hint popup's placement. The canvas and
   the popup need real windows: this program runs under a private Xvfb display
   (tests/xvfb-run.sh). The check box draws off screen. */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "core/settings.h"
#include "draw/box.h"
#include "draw/canvas.h"
#include "draw/coords.h"
#include "draw/image.h"
#include "draw/panel.h"
#include "draw/popuptext.h"
#include "draw/uistate.h"
#include "draw/vault.h"
#include "drawtest.h"
#include "e2e.h"

/* What the test window's paint handler does, set by each test. */
static void (*paint_body)(HDC dc, const RECT *update);
static int paints, mouse_moves;
static canvas_t test_canvas;
static int client_w = 300, client_h = 200;

static LRESULT CALLBACK test_proc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_PAINT) {
        HDC dc = canvas_begin(&test_canvas, wnd, client_w, client_h);
        if (dc && paint_body) paint_body(dc, &test_canvas.ps.rcPaint);
        canvas_end(&test_canvas);
        paints++;
        return 0;
    }
    if (msg == WM_MOUSEMOVE) mouse_moves++;
    if (msg == WM_ERASEBKGND) return 1;
    return DefWindowProcW(wnd, msg, wp, lp);
}

static void pump(void)
{
    MSG m;
    while (PeekMessageW(&m, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

class Canvas : public ::testing::Test {
  protected:
    HWND wnd = NULL;
    static void SetUpTestSuite()
    {
        WNDCLASSEXW wc;
        memset(&wc, 0, sizeof wc);
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = test_proc;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
        wc.lpszClassName = L"drawtest";
        RegisterClassExW(&wc);
    }
    void SetUp() override
    {
        settings_reset();
        vaults_create();
        verbose = LOG_VERBOSE_LOG_ERR;
        theme_builtin();
        paint_body = NULL;
        paints = mouse_moves = 0;
        client_w = 300;
        client_h = 200;
        wnd = CreateWindowExW(0, L"drawtest", L"test", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, NULL, NULL,
                              GetModuleHandleW(NULL), NULL);
        ASSERT_NE(wnd, (HWND)NULL) << "no window: is DISPLAY set to a running X server?";
        ASSERT_EQ(canvas_init(&test_canvas), 1);
        pump();
    }
    void TearDown() override
    {
        if (wnd) DestroyWindow(wnd);
        canvas_free(&test_canvas);
        if (hPopupWnd) DestroyWindow(hPopupWnd);
        hPopupWnd = NULL;
        hMain = NULL;
        popup_id = -1;
        popup_kind = HINTKIND_NONE;
        popup_width = popup_height = 1;
        key_ctrl = key_space = 0;
        vaults_destroy();
        settings_reset();
    }
    void paint_all(void)
    {
        InvalidateRect(wnd, NULL, FALSE);
        UpdateWindow(wnd);
    }
};

static COLORREF fill_colour;
static HFONT painter_font;
static void fill_body(HDC dc, const RECT *update)
{
    if (painter_font) SelectObject(dc, painter_font);
    drawrect(dc, 0, 0, client_w, client_h, (int)fill_colour, 0, 0, 0);
}

/* Two paints at one size keep the back bitmap; a new size makes one new bitmap. */
TEST_F(Canvas, BackBitmapKeptWhileTheSizeStays)
{
    paint_body = fill_body;
    fill_colour = RGB(255, 0, 0);
    paint_all();
    ASSERT_GE(paints, 1);
    HBITMAP first = test_canvas.bitmap;
    ASSERT_NE(first, (HBITMAP)NULL);
    paint_all();
    EXPECT_EQ(test_canvas.bitmap, first);
    client_w = 320;
    paint_all();
    HBITMAP second = test_canvas.bitmap;
    EXPECT_NE(second, first);
    EXPECT_EQ(GetObjectType(first), 0u);       /* the old one was deleted */
    EXPECT_EQ(test_canvas.width, 320);
    paint_all();
    EXPECT_EQ(test_canvas.bitmap, second);
}

/* A paint draws only inside the update rectangle: the rest of the back bitmap keeps
   what the last paint left, and the window shows the new part. */
TEST_F(Canvas, PaintClippedToTheUpdate)
{
    paint_body = fill_body;
    fill_colour = RGB(255, 0, 0);
    paint_all();
    fill_colour = RGB(0, 0, 255);
    RECT part = {10, 10, 20, 20};
    InvalidateRect(wnd, &part, FALSE);
    UpdateWindow(wnd);
    EXPECT_EQ(GetPixel(test_canvas.memdc, 15, 15), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(test_canvas.memdc, 50, 50), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(test_canvas.memdc, 20, 15), RGB(255, 0, 0));
    HDC screen = GetDC(wnd);
    EXPECT_EQ(GetPixel(screen, 15, 15), RGB(0, 0, 255));
    ReleaseDC(wnd, screen);
}

/* The font a painter selected does not stay in the canvas after the paint, so a
   theme reload can delete it. */
TEST_F(Canvas, PainterFontLeavesTheCanvas)
{
    painter_font = gui_font();
    paint_body = fill_body;
    fill_colour = RGB(0, 255, 0);
    paint_all();
    EXPECT_NE(GetCurrentObject(test_canvas.memdc, OBJ_FONT), (HGDIOBJ)painter_font);
    EXPECT_TRUE(DeleteObject(painter_font));
    EXPECT_EQ(GetObjectType(painter_font), 0u);
    painter_font = NULL;
    paint_all();                                   /* and painting goes on */
    EXPECT_EQ(GetPixel(test_canvas.memdc, 5, 5), RGB(0, 255, 0));
}

/* The popup: kinds with nothing to show hide it; near the work area's right edge it
   ends 5 pixels before it, near the bottom it opens above the cursor. */
TEST_F(Canvas, PopupPlacement)
{
    hPopupWnd = CreateWindowExW(WS_EX_TOOLWINDOW, L"drawtest", L"popup", WS_POPUP, 0, 0, 10, 10, NULL, NULL,
                                GetModuleHandleW(NULL), NULL);
    ASSERT_NE(hPopupWnd, (HWND)NULL);
    HWND desk = CreateWindowExW(0, L"drawtest", L"under", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 1024, NULL, NULL,
                                GetModuleHandleW(NULL), NULL);
    ASSERT_NE(desk, (HWND)NULL);
    MONITORINFO info;
    info.cbSize = sizeof info;
    POINT origin = {0, 0};
    ClientToScreen(desk, &origin);
    GetMonitorInfoW(MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST), &info);
    const RECT &work = info.rcWork;
    popup_width = 300;
    popup_height = 120;

    struct row_t {
        const char *what;
        int id, kind;
        int x, y;                 /* screen point */
        int kind_after;
        int left, top;            /* expected, when shown */
    } rows[] = {
        {"text hint", STR_INSTALL, HINTKIND_TEXT, 200, 200, HINTKIND_TEXT, 210, 220},
        {"empty id", STR_EMPTY, HINTKIND_TEXT, 200, 200, HINTKIND_NONE, 0, 0},
        {"empty hint id", STR_EMPTY_H, HINTKIND_TEXT, 200, 200, HINTKIND_NONE, 0, 0},
        {"no item", -1, HINTKIND_COMPARE, 200, 200, HINTKIND_NONE, 0, 0},
        {"no item for the table", -1, HINTKIND_ALTERNATIVES, 200, 200, HINTKIND_NONE, 0, 0},
        {"right edge", STR_INSTALL, HINTKIND_TEXT, (int)work.right - 20, 200, HINTKIND_TEXT,
         (int)work.right - 5 - 300, 220},
        {"bottom", STR_INSTALL, HINTKIND_TEXT, 200, (int)work.bottom - 5, HINTKIND_TEXT, 210,
         (int)work.bottom - 5 - 120 - 10},
        {"top left corner", STR_INSTALL, HINTKIND_TEXT, 2, 3, HINTKIND_TEXT, 15, 25},
        {"system information", 0, HINTKIND_SYSINFO, 300, 300, HINTKIND_SYSINFO, 310, 320},
    };
    for (const row_t &row : rows) {
        ShowWindow(hPopupWnd, SW_SHOWNOACTIVATE);
        popup_place(row.id, row.kind, row.x - origin.x, row.y - origin.y, desk);
        EXPECT_EQ(popup_kind, row.kind_after) << row.what;
        EXPECT_EQ(popup_id, row.id) << row.what;
        if (row.kind_after == HINTKIND_NONE) {
            EXPECT_FALSE(IsWindowVisible(hPopupWnd)) << row.what;
            continue;
        }
        RECT r;
        GetWindowRect(hPopupWnd, &r);
        EXPECT_EQ(r.left, row.left) << row.what;
        EXPECT_EQ(r.top, row.top) << row.what;
        EXPECT_EQ(r.right - r.left, 300) << row.what;
        EXPECT_EQ(r.bottom - r.top, 120) << row.what;
    }

    /* A language text that a file left empty shows no hint. */
    lang_vault.keys[STR_INSTALL_H].text = L"";
    popup_place(STR_INSTALL_H, HINTKIND_TEXT, 10, 10, desk);
    EXPECT_EQ(popup_kind, HINTKIND_NONE);

    /* The same id and kind move the popup without repainting its content. */
    ShowWindow(hPopupWnd, SW_SHOWNOACTIVATE);
    popup_place(STR_SELECT_ALL, HINTKIND_TEXT, 100, 100, desk);
    pump();
    ValidateRect(hPopupWnd, NULL);
    popup_place(STR_SELECT_ALL, HINTKIND_TEXT, 140, 100, desk);
    EXPECT_FALSE(GetUpdateRect(hPopupWnd, NULL, FALSE));
    popup_place(STR_SELECT_NONE, HINTKIND_TEXT, 140, 100, desk);
    EXPECT_TRUE(GetUpdateRect(hPopupWnd, NULL, FALSE));
    DestroyWindow(desk);
}

/* A new measured size nudges the mouse, so that the window under it places the popup
   again; the same size does not. */
TEST_F(Canvas, FitSizeNudgesOnlyOnChange)
{
    SetCursorPos(250, 200);
    pump();
    Sleep(50);
    pump();
    mouse_moves = 0;
    popup_fitsize(1, 1);                      /* the size at start */
    Sleep(50);
    pump();
    EXPECT_EQ(mouse_moves, 0);
    popup_fitsize(200, 100);
    Sleep(50);
    pump();
    EXPECT_GT(mouse_moves, 0);
    EXPECT_EQ(popup_width, 200);
    EXPECT_EQ(popup_height, 100);
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 250);
    EXPECT_EQ(p.y, 200);
}

/* Invalidating a panel marks exactly its rectangle of the main window. */
TEST_F(Canvas, PanelInvalidate)
{
    hMain = wnd;
    main_width = 300;
    main_height = 200;
    ValidateRect(wnd, NULL);
    panel_invalidate(0);
    RECT r;
    ASSERT_TRUE(GetUpdateRect(wnd, &r, FALSE));
    /* Panel 1: at (10, 10), 155 wide, rows of 17 plus one, and the two margins of 3. */
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right, 165);
    EXPECT_EQ(r.bottom, 10 + 18 * 3 + 6);
    main_width = main_height = 0;
}

/* The check box: the system's own without theme pictures; with them the picture,
   blended when it has alpha, copied or stretched when not; nothing off the canvas. */
TEST_F(Canvas, CheckBoxes)
{
    dib_t dib;
    ASSERT_TRUE(dib_create(&dib, 60, 60, RGB(255, 0, 0)));
    theme_images_free();
    checkbox_paint(dib.dc, 10, 10, 16, 16, 0, 0);
    int unchecked = dib_count_not(&dib, 10, 10, 26, 26, RGB(255, 0, 0));
    EXPECT_GT(unchecked, 100);
    EXPECT_EQ(dib_count_not(&dib, 0, 0, 60, 10, RGB(255, 0, 0)), 0);
    dib_t checked;
    ASSERT_TRUE(dib_create(&checked, 60, 60, RGB(255, 0, 0)));
    checkbox_paint(checked.dc, 10, 10, 16, 16, 1, 0);
    EXPECT_FALSE(dib_same(&dib, &checked, 10, 10, 26, 26));
    dib_free(&checked);

    std::wstring dir = e2e_workdir(L"canvas_checkbox");
    CreateDirectoryW((dir + L"\\themes").c_str(), NULL);
    wcscpy(data_dir, dir.c_str());
    ASSERT_TRUE(magick(dir + L"\\themes\\half.webp", "-size 16x16 xc:'#0000ff80' -define webp:lossless=true"));
    ASSERT_TRUE(magick(dir + L"\\themes\\green.webp", "-size 16x16 xc:'#00ff00' -define webp:lossless=true"));
    theme_settext(BUTTON_BITMAP_UNCHECKED, L"half.webp");
    theme_settext(BUTTON_BITMAP_UNCHECKED_H, L"half.webp");
    theme_settext(BUTTON_BITMAP_CHECKED, L"green.webp");
    theme_settext(BUTTON_BITMAP_CHECKED_H, L"green.webp");
    theme_images_load();

    dib_fill(&dib, RGB(255, 0, 0));
    checkbox_paint(dib.dc, 10, 10, 16, 16, 0, 1);
    COLORREF blended = dib_pixel(&dib, 15, 15);
    EXPECT_NEAR(GetRValue(blended), 127, 2);
    EXPECT_EQ(GetGValue(blended), 0);
    EXPECT_NEAR(GetBValue(blended), 128, 2);
    dib_fill(&dib, RGB(255, 0, 0));
    checkbox_paint(dib.dc, 10, 10, 30, 30, 1, 0);                 /* stretched */
    EXPECT_EQ(dib_count_not(&dib, 10, 10, 40, 40, RGB(0, 255, 0)), 0);
    EXPECT_EQ(dib_pixel(&dib, 41, 41), RGB(255, 0, 0));
    dib_fill(&dib, RGB(255, 0, 0));
    checkbox_paint(dib.dc, -16, 10, 16, 16, 1, 0);               /* ends at x = 0 */
    checkbox_paint(dib.dc, 10, -20, 16, 20, 1, 0);               /* ends at y = 0 */
    EXPECT_EQ(dib_count_not(&dib, 0, 0, 60, 60, RGB(255, 0, 0)), 0);
    dib_free(&dib);
}
