/* draw_bench.cpp: paints the main window off screen, frame after frame, and prints
   milliseconds per frame beside the animation's frame budget of 16 ms: the background
   and the 13 panels of the built-in theme, the same with a tiled picture behind the
   window and the panels, the copy of a whole frame to a second bitmap, each popup, and
   the list window over lists of 150 and of 10,000 items (matched from INF texts, so
   every item has its real texts and status), at the top and scrolled.
   A benchmark, not a test (bench/draw_bench.sh runs it).
   Usage: draw_bench.exe [data folder] */
#include <windows.h>

#include <stdio.h>

#include <algorithm>

#include "core/settings.h"
#include "draw/box.h"
#include "draw/coords.h"
#include "draw/image.h"
#include "draw/listpaint.h"
#include "draw/panel.h"
#include "draw/popup.h"
#include "draw/popupitem.h"
#include "draw/shown.h"
#include "draw/uistate.h"
#include "draw/vault.h"
#include "drawtest.h"
#include "gui/layout.h"
#include "gui/listview.h"
#include "matchertest.h"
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

/* The median of BATCHES batches of FRAMES / BATCHES frames: other work on the machine
   slows some batches down, not the median. */
#define BATCHES 15
static void report(const char *what, dib_t *dib, void (*paint)(HDC))
{
    paint(dib->dc);
    GdiFlush();
    double batch[BATCHES];
    for (int b = 0; b < BATCHES; b++) {
        double start = now_ms();
        for (int i = 0; i < FRAMES / BATCHES; i++) paint(dib->dc);
        GdiFlush();
        batch[b] = (now_ms() - start) / (FRAMES / BATCHES);
    }
    std::sort(batch, batch + BATCHES);
    double per = batch[BATCHES / 2];
    printf("%-52s %8.3f ms/frame   budget 16 ms   %5.1f%% of it\n", what, per, per * 100.0 / 16.0);
}

/* A machine of n devices, each matched by one model line of one of five INF files of
   different dates against an installed driver of 2011 (every other device) or none:
   newer, older and missing drivers, 2 items a device (its pack-name header, hidden, and
   its driver). */
static scene_t *list_machine(int devices)
{
    scene_t *s = new scene_t(61, 64);
    static const char *dates[5] = {"01/10/2008", "03/14/2010", "06/01/2012", "09/20/2014", "02/02/2015"};
    std::string infs[5];
    for (int d = 0; d < devices; d++) {
        char line[160];
        snprintf(line, sizeof line, "\"Vendor Device %d Controller (rev %02X)\" = Inst, PCI\\VEN_%04X&DEV_%04X\n", d, d % 256,
                 0x1000 + d % 5, d);
        infs[d % 5] += line;
    }
    for (int k = 0; k < 5; k++) {
        wchar_t pack[64];
        wsprintfW(pack, L"DP_Bench_%d.7z", k);
        s->inf(s->pack(pack), inf_text(std::string("DriverVer = ") + dates[k] + ",1.0.0." + std::to_string(k) + "\n",
                                       "Models", "[Models]\n" + infs[k]));
    }
    for (int d = 0; d < devices; d++) {
        wchar_t id[64];
        wsprintfW(id, L"PCI\\VEN_%04X&DEV_%04X", 0x1000 + d % 5, d);
        int i = s->device({id});
        if (d % 2) {
            testdriver_t t;
            t.matching_id = id;
            t.date = {1, 6, 2011, 1, 0, 0, 0};
            s->driver(i, t);
        } else {
            state_device(&s->state, i)->problem = 28;
            state_device(&s->state, i)->node_status = 0x400;
        }
    }
    s->run();
    return s;
}

static manager_t bench_list;
static int bench_scroll;
static HDC background_dc;

static void list_frame(HDC dc)
{
    BitBlt(dc, 0, 0, field_width, field_height, background_dc, 0, 0, SRCCOPY);
    manager_paint(&bench_list, dc, bench_scroll);
}

/* The list over a machine, every driver shown, laid out and at rest. */
static void list_report(scene_t *machine_scene, dib_t *dib)
{
    manager_create(&bench_list, &machine_scene->matcher);
    manager_rebuild(&bench_list);
    manager_applyfilter(&bench_list, 0x1FFE & ~(0x400 | 0x10));
    manager_layout(&bench_list);
    for (int i = 0; i < bench_list.items_heap.count; i++) bench_list.items[i].pos = bench_list.items[i].target;
    int items = bench_list.items_heap.count - SLOT_COUNT, shown = 0, lowest = 0;
    for (int i = SLOT_COUNT; i < bench_list.items_heap.count; i++)
        if (bench_list.items[i].shown) {
            shown++;
            if (listitem_y(&bench_list.items[i]) > lowest) lowest = listitem_y(&bench_list.items[i]);
        }
    char what[96];
    bench_scroll = 0;
    snprintf(what, sizeof what, "list of %d items (%d shown), at the top", items, shown);
    report(what, dib, list_frame);
    bench_scroll = lowest / 2;
    snprintf(what, sizeof what, "list of %d items (%d shown), scrolled %d", items, shown, bench_scroll);
    report(what, dib, list_frame);
    /* Every item outside the window: what the walk over the list costs alone. */
    bench_scroll = lowest + 100000;
    snprintf(what, sizeof what, "list of %d items, none in the window", items);
    report(what, dib, list_frame);
    manager_free(&bench_list);
}

int wmain(int argc, wchar_t **argv)
{
    /* The machines first: their set-up resets the options. */
    scene_t *small = list_machine(75), *large = list_machine(5000);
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

    /* The list window beside the panels, with its own canvas. */
    int lx = main_absx(theme_num(DRVLIST_OFSX)), ly = main_absy(theme_num(DRVLIST_OFSY));
    int lw = main_abswx(theme_num(DRVLIST_WX), lx), lh = main_abswy(theme_num(DRVLIST_WY), ly);
    field_width = lw - GetSystemMetrics(SM_CXVSCROLL);
    field_height = lh;
    dib_t field, back;
    dib_create(&field, lw, lh, 0);
    dib_create(&back, lw, lh, 0);
    box_draw(back.dc, -lx, -ly, main_width - lx, main_height - ly, BOX_MAINWND);
    background_dc = back.dc;
    SelectObject(field.dc, font);
    hGuiFont = font;
    printf("List window %dx%d\n", field_width, field_height);
    list_report(small, &field);
    list_report(large, &field);
    hGuiFont = NULL;
    dib_free(&field);
    dib_free(&back);
    delete small;
    delete large;

    DeleteObject(font);
    dib_free(&dib);
    dib_free(&target);
    state_destroy(&machine);
    vaults_destroy();
    return 0;
}
