/* Tests of the prompt autoclicker over real windows on the prefix's display: the
   geometry of its rules, the clicks in this process, the programs it never clicks,
   a hung window that must not stop it, and the F7 log. */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <process.h>
#include <string>

#include "core/log.h"
#include "core/settings.h"
#include "e2e.h"
#include "install/autoclicker.h"

static bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

/* A prompt-shaped window of this process: a parent of a given style and outer size with
   one button, on a thread of its own that pumps its messages (or stops pumping them
   while `hang` is set). */
struct prompt_t {
    DWORD style;
    int w, h;                     /* the parent's outer size */
    RECT button;                  /* left, top, width, height in the parent's client area */
    bool hang = false;
    std::atomic<int> clicks{0};
    HWND parent = NULL, child = NULL;
    HANDLE thread = NULL, ready = NULL, release = NULL;
};

static LRESULT CALLBACK prompt_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    prompt_t *p = (prompt_t *)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED && p) {
        p->clicks++;
        return 0;
    }
    if (msg == WM_CLOSE) {
        DestroyWindow(hwnd);
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

static unsigned __stdcall prompt_thread(void *arg)
{
    prompt_t *p = (prompt_t *)arg;
    static std::atomic<int> registered{0};
    if (!registered.exchange(1)) {
        WNDCLASSW wc;
        ZeroMemory(&wc, sizeof wc);
        wc.lpfnWndProc = prompt_proc;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = L"tolvane_test_prompt";
        RegisterClassW(&wc);
    }
    p->parent = CreateWindowExW(0, L"tolvane_test_prompt", L"Test prompt", p->style, 40, 40, p->w, p->h, NULL, NULL,
                                GetModuleHandleW(NULL), NULL);
    if (p->parent) {
        SetWindowLongPtrW(p->parent, GWLP_USERDATA, (LONG_PTR)p);
        p->child = CreateWindowExW(0, L"BUTTON", L"Install this driver software anyway",
                                   WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, p->button.left, p->button.top,
                                   p->button.right, p->button.bottom, p->parent, NULL, GetModuleHandleW(NULL), NULL);
        /* Not activated: without a window manager, Wine then takes the window down at
           once instead of waiting for one. */
        ShowWindow(p->parent, SW_SHOWNOACTIVATE);
    }
    SetEvent(p->ready);
    if (p->hang) WaitForSingleObject(p->release, INFINITE);
    MSG m;
    while (GetMessageW(&m, NULL, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return 0;
}

static void prompt_open(prompt_t *p)
{
    p->ready = CreateEventW(NULL, TRUE, FALSE, NULL);
    p->release = CreateEventW(NULL, TRUE, FALSE, NULL);
    p->thread = (HANDLE)_beginthreadex(NULL, 0, prompt_thread, p, 0, NULL);
    WaitForSingleObject(p->ready, 10000);
}

static void prompt_close(prompt_t *p)
{
    SetEvent(p->release);
    if (p->parent) PostMessageW(p->parent, WM_CLOSE, 0, 0);
    WaitForSingleObject(p->thread, 10000);
    CloseHandle(p->thread);
    CloseHandle(p->ready);
    CloseHandle(p->release);
}

/* The three shapes of prompt used below: the first, second and fifth rule. */
static void prompt_rule1(prompt_t *p)
{
    p->style = WS_POPUP | WS_DLGFRAME;   /* three pixels of frame on each side */
    p->w = 396;
    p->h = 289;
    p->button = {107, 249, 132, 23};
}
static void prompt_rule2(prompt_t *p)
{
    p->style = WS_POPUP;
    p->w = 500;
    p->h = 270;
    p->button = {47, 139, 448, 87};
}
static void prompt_rule5(prompt_t *p)
{
    p->style = WS_POPUP;
    p->w = 640;
    p->h = 212;
    p->button = {301, 118, 94, 23};
}

/* The autoclicker's loop as driver_install runs it, until stop() is called. */
struct clicker_t {
    HANDLE thread;
    void start()
    {
        autoclicker_enabled = 1;
        thread = (HANDLE)_beginthreadex(NULL, 0, autoclicker_loop, NULL, 0, NULL);
    }
    /* true when the loop ended within limit_ms of the flag being cleared */
    bool stop(DWORD limit_ms = 20000)
    {
        autoclicker_enabled = 0;
        bool ended = WaitForSingleObject(thread, limit_ms) == WAIT_OBJECT_0;
        if (ended) CloseHandle(thread);
        return ended;
    }
};

/* Waits until cond() holds, at most limit_ms; returns whether it did. */
template <class F> static bool wait_for(F cond, DWORD limit_ms = 20000)
{
    for (DWORD waited = 0; !cond(); waited += 20) {
        if (waited >= limit_ms) return false;
        Sleep(20);
    }
    return true;
}

TEST(AutoclickerRules, WildcardsAndExactValues)
{
    typedef autoclicker_geometry_t g_t;
    struct {
        g_t g;
        int rule;   /* the first rule that matches, 0 for none */
    } rows[] = {
        {{396, 289, 390, 283, 107, 249, 132, 23}, 1},
        {{396, 5000, 390, 283, 107, 249, 132, 23}, 1},   /* any height */
        {{397, 289, 390, 283, 107, 249, 132, 23}, 0},
        {{396, 289, 390, 283, 107, 249, 132, 24}, 0},
        {{500, 270, 500, 270, 47, 139, 448, 87}, 2},
        {{500, 230, 500, 230, 47, 120, 448, 66}, 3},
        {{500, 244, 500, 244, 47, 126, 448, 74}, 4},
        {{500, 244, 500, 244, 47, 126, 448, 75}, 0},
        {{123, 212, 117, 212, 999, 118, 94, 23}, 5},     /* any widths and child x */
        {{123, 212, 117, 211, 5, 118, 94, 23}, 0},
        {{123, 212, 117, 212, 5, 119, 94, 23}, 0},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const auto &r : rows) {
        int first = 0;
        for (int i = 0; i < AUTOCLICKER_RULES && !first; i++)
            if (autoclicker_rule_matches(&r.g, &autoclicker_rules[i])) first = i + 1;
        EXPECT_EQ(first, r.rule) << r.g.parent_w << "x" << r.g.parent_h << " child " << r.g.child_x << ","
                                 << r.g.child_y << " " << r.g.child_w << "x" << r.g.child_h;
    }
}

/* The measure reads what the system's window information says, as the rules need it. */
TEST(AutoclickerMeasure, RealWindowsGiveTheirRule)
{
    void (*shapes[])(prompt_t *) = {prompt_rule1, prompt_rule2, prompt_rule5};
    int rule_of[] = {0, 1, 4};
    for (int s = 0; s < 3; s++) {
        prompt_t p;
        shapes[s](&p);
        prompt_open(&p);
        ASSERT_TRUE(p.parent && p.child) << "windows need the prefix's display";
        autoclicker_geometry_t g;
        ASSERT_TRUE(autoclicker_measure(&g, p.child));
        EXPECT_TRUE(autoclicker_rule_matches(&g, &autoclicker_rules[rule_of[s]]))
            << g.parent_w << "," << g.parent_h << "," << g.parent_cw << "," << g.parent_ch << "," << g.child_x << ","
            << g.child_y << "," << g.child_w << "," << g.child_h;
        EXPECT_FALSE(autoclicker_measure(&g, p.parent)) << "a window without a parent has no child geometry";
        prompt_close(&p);
    }
}

/* Prompts of this process are clicked once they held still; a window one pixel off
   every rule is not. */
TEST(AutoclickerLoop, ClicksPromptsOfThisProcess)
{
    prompt_t a, b, off;
    prompt_rule1(&a);
    prompt_rule5(&b);
    prompt_rule2(&off);
    off.button.bottom = 88;
    prompt_open(&a);
    prompt_open(&b);
    prompt_open(&off);
    int saved = verbose;
    verbose = LOG_VERBOSE_LOG_CON;
    logcap_begin();
    clicker_t c;
    c.start();
    bool clicked = wait_for([&] { return a.clicks > 0 && b.clicks > 0; });
    EXPECT_TRUE(c.stop());
    std::string log = logcap_end();
    verbose = saved;
    EXPECT_TRUE(clicked) << a.clicks << "," << b.clicks;
    EXPECT_EQ(off.clicks, 0);
    EXPECT_TRUE(has(log, "Autoclicker fired\n")) << log;
    prompt_close(&a);
    prompt_close(&b);
    prompt_close(&off);
}

/* A prompt whose program stops answering delays a walk by bounded waits at most: the
   loop still ends when the installation call is over. */
TEST(AutoclickerLoop, HungWindowDoesNotStopTheLoop)
{
    prompt_t p;
    prompt_rule2(&p);
    p.hang = true;
    prompt_open(&p);
    ASSERT_TRUE(p.child);
    clicker_t c;
    c.start();
    Sleep(1500);   /* the walk is now past the settling time, at the clicks */
    bool ended = c.stop();
    SetEvent(p.release);
    if (!ended) WaitForSingleObject(c.thread, INFINITE);
    EXPECT_TRUE(ended) << "the loop waited on a window that does not answer";
    prompt_close(&p);
}

struct target_find_t {
    DWORD pid;
    HWND found;
};

static BOOL CALLBACK target_enum(HWND w, LPARAM lp)
{
    target_find_t *f = (target_find_t *)lp;
    DWORD owner = 0;
    wchar_t cls[64];
    GetWindowThreadProcessId(w, &owner);
    if ((!f->pid || owner == f->pid) && GetClassNameW(w, cls, 64) && !wcscmp(cls, L"tolvane_autoclick_target") &&
        IsWindowVisible(w) && GetWindow(w, GW_CHILD))
        f->found = w;
    return TRUE;
}

/* The prompt of the target program running as process pid (0: any), or NULL when it
   did not appear. */
static HWND target_window(DWORD pid)
{
    target_find_t f = {pid, NULL};
    wait_for(
        [&] {
            EnumWindows(target_enum, (LPARAM)&f);
            return f.found != NULL;
        },
        10000);
    return f.found;
}

/* Prompt-shaped windows of other programs are never clicked; the helper that the
   installation runs (a child of this process named "install64.exe") is. Each row runs
   the same target program under another name or by another parent, while a prompt
   of this process, clicked in the same walk, shows that the walk reached it. */
TEST(AutoclickerLoop, ClicksOnlyTheProgramsThatShowPrompts)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(NULL, self, MAX_PATH);
    std::wstring bin = self;
    bin = bin.substr(0, bin.rfind(L'\\'));
    std::wstring target = bin + L"\\autoclick_target.exe";
    std::wstring dir = e2e_workdir(L"autoclick");
    CreateDirectoryW((dir + L"\\extract").c_str(), NULL);
    CreateDirectoryW((dir + L"\\other").c_str(), NULL);
    std::wstring helper = dir + L"\\extract\\install64.exe";
    struct {
        const char *name;
        std::wstring path;
        bool by_another;   /* started by another program (cmd's "start") */
        bool clicked;
    } rows[] = {
        {"another program", target, false, false},
        {"the helper", helper, false, true},
        {"a program named like the helper, not started by this process", helper, true, false},
        {"a program named like the system's, elsewhere", dir + L"\\other\\drvinst.exe", false, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        if (r.path != target) {
            ASSERT_TRUE(CopyFileW(target.c_str(), r.path.c_str(), FALSE));
        }
        STARTUPINFOW si;
        ZeroMemory(&si, sizeof si);
        si.cb = sizeof si;
        PROCESS_INFORMATION pi;
        std::wstring exe = r.by_another ? L"C:\\windows\\system32\\cmd.exe" : r.path;
        std::wstring cmd = r.by_another ? L"cmd /c start \"\" \"" + r.path + L"\"" : L"\"" + r.path + L"\"";
        ASSERT_TRUE(CreateProcessW(exe.c_str(), &cmd[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi));
        if (r.by_another) {
            WaitForSingleObject(pi.hProcess, 10000);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        HWND w = target_window(r.by_another ? 0 : pi.dwProcessId);
        ASSERT_TRUE(w);
        if (r.by_another) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            pi.hProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
            pi.hThread = NULL;
            ASSERT_TRUE(pi.hProcess);
        }
        prompt_t control;
        prompt_rule5(&control);
        prompt_open(&control);
        clicker_t c;
        c.start();
        EXPECT_TRUE(wait_for([&] { return control.clicks > 0; }));
        EXPECT_TRUE(c.stop());
        prompt_close(&control);
        PostMessageW(w, WM_CLOSE, 0, 0);
        WaitForSingleObject(pi.hProcess, 10000);
        DWORD clicks = 0xFFFF;
        GetExitCodeProcess(pi.hProcess, &clicks);
        if (pi.hThread) CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        if (r.clicked) {
            EXPECT_GE(clicks, 1u);
        } else {
            EXPECT_EQ(clicks, 0u);
        }
    }
}

/* F7: every window with its handles, texts and classes, each descendant with its
   geometry in the order of the rules; nothing is clicked. */
TEST(AutoclickerLog, LogsTheWalkAndClicksNothing)
{
    prompt_t p;
    prompt_rule2(&p);
    prompt_open(&p);
    ASSERT_TRUE(p.child);
    logcap_begin();
    autoclicker_logwindows(AUTOCLICKER_LOGONLY);
    std::string log = logcap_end();
    char line[128];
    snprintf(line, sizeof line, "Window %06X,%06X 'Test prompt'\n", (unsigned)(UINT_PTR)p.parent,
             (unsigned)(UINT_PTR)GetParent(p.parent));
    EXPECT_TRUE(has(log, line)) << log;
    EXPECT_TRUE(has(log, "Class: 'tolvane_test_prompt'\nRealClass: 'tolvane_test_prompt'\n\n")) << log;
    snprintf(line, sizeof line, "Window %06X,%06X 'Install this driver software anyway'\nClass: 'Button'\n",
             (unsigned)(UINT_PTR)p.child, (unsigned)(UINT_PTR)p.parent);
    EXPECT_TRUE(has(log, line)) << log;
    EXPECT_TRUE(has(log, "* MainWindow (500,270) (500,270)\n* Child (47,139,448,87)\n\n")) << log;
    Sleep(200);
    EXPECT_EQ(p.clicks, 0);
    prompt_close(&p);
}
