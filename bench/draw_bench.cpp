/* draw_bench.cpp: paints the main window off screen, frame after frame, and prints
   milliseconds per frame beside the animation's frame budget of 16 ms: the background
   and the 13 panels of the built-in theme, the same with a tiled picture behind the
   window and the panels, the copy of a whole frame to a second bitmap, and each popup.
   A benchmark, not a test (bench/draw_bench.sh runs it).
   Usage: draw_bench.exe [data folder] */
#include <windows.h>

#include <stdio.h>

#include "core/settings.h"
#include "draw/box.h"
#include "draw/coords.h"
#include "draw/image.h"
#include "draw/panel.h"
#include "draw/popup.h"
#include "draw/shown.h"
#include "draw/vault.h"
#include "drawtest.h"
#include "state/state.h"
#include "state/sysinfo.h"

#define FRAMES 300

static state_t machine;
static state_t *machine_state(void) { return &machine; }
static int checked_count(void) { return 42; }

static double now_ms(void)
{
    static LARGE_INTEGER freq;
    if (!freq.QuadPart) QueryPerformanceFrequency(&freq);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart * 1000.0 / freq.QuadPart;
}

static void main_frame(HDC dc)
{
    box_draw(dc, 0, 0, main_width, main_height, BOX_MAINWND);
    for (int i = 0; i < PANEL_COUNT; i++) panel_paint(dc, i);
}

static HDC target_dc;
static void copy_frame(HDC dc)
{
    BitBlt(target_dc, 0, 0, main_width, main_height, dc, 0, 0, SRCCOPY);
}

static void report(const char *what, dib_t *dib, void (*paint)(HDC))
{
    paint(dib->dc);
    GdiFlush();
    double start = now_ms();
    for (int i = 0; i < FRAMES; i++) paint(dib->dc);
    GdiFlush();
    double per = (now_ms() - start) / FRAMES;
    printf("%-44s %8.3f ms/frame   budget 16 ms   %5.1f%% of it\n", what, per, per * 100.0 / 16.0);
}

int wmain(int argc, wchar_t **argv)
{
    settings_reset();
    /* The data folder holds the built-in theme's check boxes (themes\metallic). */
    if (argc > 1) wcscpy(data_dir, argv[1]);
    vaults_create();
    theme_builtin();
    panels_chooselayout();
    panels_applyfilters(filters);
    expertmode = 1;
    state_sample(&machine);
    shown_source.state = machine_state;
    shown_source.checked = checked_count;
    main_width = theme_num(MAINWND_WX);
    main_height = theme_num(MAINWND_WY);

    dib_t dib, target;
    dib_create(&dib, main_width, main_height, 0);
    dib_create(&target, main_width, main_height, 0);
    target_dc = target.dc;
    HFONT font = gui_font();
    SelectObject(dib.dc, font);

    printf("Main window %dx%d, %d frames each\n", main_width, main_height, FRAMES);
    report("panels, built-in theme, expert mode", &dib, main_frame);

    /* The emblem tiled behind the window and every panel: 48 x 48 tiles with alpha. */
    theme_settext(MAINWND_BITMAP_FILENAME, L"RES_211");
    for (int n = 0; n < 13; n++) {
        theme_settext(PANEL1_BITMAP_FILENAME + 18 * n, L"RES_211");
        theme_set(PANEL1_BITMAP_FILL + 18 * n, FILL_HTILE | FILL_VTILE);
    }
    theme_images_load();
    report("panels, tiled 48x48 picture with alpha", &dib, main_frame);
    report("copy of a whole frame (the canvas's blit)", &dib, copy_frame);

    report("popup: system information", &dib, popup_systeminfo);
    report("popup: about", &dib, popup_abouttext);
    report("popup: download status", &dib, popup_downloadstatus);

    DeleteObject(font);
    dib_free(&dib);
    dib_free(&target);
    state_destroy(&machine);
    vaults_destroy();
    return 0;
}
