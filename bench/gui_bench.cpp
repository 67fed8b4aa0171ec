/* gui_bench.cpp: the window's side of bench/gui_bench.sh, not a test. Starts the
   program with its window on snapshot A (warm index files in the work folder), then
   drops snapshot B and A in turn on the main window: each drop posts a device change
   and a fresh pass. For each pass it times, from the drop, the end of the hand-over
   (the "}Sync" line of the program's output), the first change of the list window
   on the screen, and the slide-in that follows (distinct frames on the screen until
   it rests). Prints one line of figures per pass and their medians.
   The list shows the best driver found for each device (all the found-driver filters
   on), about one item a device.
   Usage: gui_bench.exe <work folder> <snapshot A> <snapshot B> [passes] */
#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "guidrive.h"

static double now_ms(void)
{
    static LARGE_INTEGER freq;
    if (!freq.QuadPart) QueryPerformanceFrequency(&freq);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart * 1000.0 / (double)freq.QuadPart;
}

static double median(std::vector<double> v)
{
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/* One pass's figures, ms from the drop; -1 when it did not come. */
struct passfig_t {
    double sync;                /* the hand-over has ended */
    double painted;             /* the list window first looks different */
    double rest;                /* the last change of the slide-in */
    int frames;                 /* distinct looks of the list from the first change on */
    double grab;                /* mean time of one look at the screen */
};

static passfig_t one_pass(guirun_t &run, const std::wstring &snapshot)
{
    passfig_t f = {-1, -1, -1, 0, 0};
    RECT client;
    GetClientRect(run.field, &client);
    std::string before = screen_grab(run.field, client), last = before;
    std::string out = e2e_output(run.proc);
    size_t from = out.size();
    double t0 = now_ms();
    if (!drop_on(run.main, e2e_pid(run.proc), snapshot)) return f;
    int grabs = 0;
    double grabbing = 0, still_since = 0;
    while (now_ms() - t0 < 30000) {
        if (f.sync < 0) {
            out = e2e_output(run.proc);
            if (out.find("}Sync", from) != std::string::npos) f.sync = now_ms() - t0;
        }
        double g0 = now_ms();
        std::string look = screen_grab(run.field, client);
        double g1 = now_ms();
        grabbing += g1 - g0;
        grabs++;
        if (look != last) {
            if (f.painted < 0) f.painted = g1 - t0;
            f.rest = g1 - t0;
            f.frames++;
            last = look;
            still_since = g1;
        } else if (f.painted >= 0 && f.sync >= 0 && g1 - still_since > 500) {
            break;
        }
    }
    f.grab = grabs ? grabbing / grabs : 0;
    /* Past the pass's end: the output moved on. */
    run.seen = e2e_output(run.proc).size();
    return f;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc < 4) {
        fwprintf(stderr, L"usage: gui_bench.exe <work folder> <snapshot A> <snapshot B> [passes]\n");
        return 2;
    }
    std::wstring work = argv[1], a = argv[2], b = argv[3];
    int passes = argc > 4 ? _wtoi(argv[4]) : 8;
    /* Every found driver's best candidate, about one item a device. */
    guirun_t run(work, L"-filters:2046 -ls:" + a);
    if (!run.proc || !run.up()) {
        fwprintf(stderr, L"the main window did not show the list\n");
        if (run.proc) run.close();
        return 1;
    }
    /* The mouse away from the window: no hint, no hover form. */
    SetCursorPos(1, 1);
    send_mouse(MOUSEEVENTF_MOVE);
    Sleep(2000);
    std::vector<double> sync, after, anim, fps;
    printf("%-6s %10s %10s %10s %8s %8s %8s\n", "pass", "sync_ms", "paint_ms", "rest_ms", "frames", "fps", "look_ms");
    for (int i = 0; i < passes; i++) {
        passfig_t f = one_pass(run, i % 2 ? a : b);
        double span = f.rest - f.painted;
        double rate = f.frames > 1 && span > 0 ? (f.frames - 1) * 1000.0 / span : 0;
        printf("%-6d %10.1f %10.1f %10.1f %8d %8.1f %8.1f\n", i + 1, f.sync, f.painted, f.rest, f.frames, rate, f.grab);
        if (f.sync >= 0 && f.painted >= 0) {
            sync.push_back(f.sync);
            after.push_back(f.painted - f.sync);
            anim.push_back(span);
            fps.push_back(rate);
        }
        fflush(stdout);
    }
    printf("median_sync_ms %.1f\n", median(sync));
    printf("median_paint_after_sync_ms %.1f\n", median(after));
    printf("median_slidein_ms %.1f\n", median(anim));
    printf("median_slidein_fps %.1f\n", median(fps));
    e2e_result_t r = run.close();
    return r.exit_code != 0;
}
