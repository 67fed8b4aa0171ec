/* main.cpp: the program's spine above every subsystem: the process entry, start-up
   and shut-down, the one-shot runs that options ask for, the crash handler. */
#include <process.h>
#include <signal.h>
#include <windows.h>

#include "core/log.h"
#include "core/prestart.h"
#include "core/settings.h"
#include "core/strutil.h"
#include "core/sysutil.h"
#include "draw/listpaint.h"
#include "draw/vault.h"
#include "gui/gui.h"
#include "gui/listview.h"
#include "gui/manager.h"
#include "install/installthread.h"
#include "install/install.h"
#include "install/oneshot.h"
#include "matcher/bundle.h"
#include "matcher/rescan.h"
#include "draw/folderwatch.h"
#include "update/download.h"
#include "update/upddialog.h"
#include "update/updstatus.h"

HINSTANCE hinst;
int console_showmode = SW_HIDE;   /* SW_SHOWNOACTIVATE when started from another console */

/* Shows the console window when this process has one. */
static void console_show(int mode)
{
    HWND console = GetConsoleWindow();
    if (console) ShowWindow(console, mode);
}

static void sigsegv_handler(int sig)
{
    log_error("!!! Crashed %d!!!\n", sig);
    log_flush();
    log_close();
}

/* The C runtime keeps the SIGSEGV action per thread, so the handler set on the GUI
   thread would miss a crash on a worker: an unhandled access violation on any other
   thread takes the same way out, then the previous filter ends the process. */
static LPTOP_LEVEL_EXCEPTION_FILTER crash_prev_filter;
static DWORD crash_main_thread;

static LONG WINAPI crash_filter(EXCEPTION_POINTERS *info)
{
    if (info->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION &&
        GetCurrentThreadId() != crash_main_thread)
        sigsegv_handler(SIGSEGV);
    return crash_prev_filter ? crash_prev_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

/* The two scan sets, for the program's life; the worker gets their address. */
static bundle_t bundles[2];

/* The three working folders: a bare drive is used as it is. */
static void folders_create(void)
{
    const wchar_t *folders[3] = {drp_dir, index_dir, output_dir};
    for (int i = 0; i < 3; i++) mkdir_checked(folders[i]);
}

int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmdline, int show)
{
    (void)prev;
    (void)cmdline;

    HWND console = GetConsoleWindow();
    if (console) {
        DWORD owner = 0;
        GetWindowThreadProcessId(console, &owner);
        if (owner != GetCurrentProcessId()) console_showmode = SW_SHOWNOACTIVATE;
    }
    console_show(console_showmode);

    timer_total = timer_startup = (long)GetTickCount();
    hinst = inst;
    /* The option parse runs before the log exists: its messages go to the log too. */
    log_hold();
    installedid_clear();
    settings_reset();

    const wchar_t *line = GetCommandLineW();
    if (args_findcfg(line, installedid_opts.file)) {
        wchar_t *text = (wchar_t *)malloc(ARGS_TEXT * sizeof(wchar_t));
        if (text) {
            args_loadfile(installedid_opts.file, text);
            settings_parseargs(text, 0);
            free(text);
        }
    } else if (!settings_readfile(L"settings.cfg")) {
        settings_readfile(L"tools\\VNX\\settings.cfg");
    }
    /* A one-shot run that an options file asked for has ended the parse: the command
       line would only ask for another. */
    if (runmode != RUNMODE_STOP) settings_parseargs(line, 1);
    if (oneshot.kind == ONESHOT_7Z) exit_code = oneshot_archive(oneshot.args);
    if (oneshot.kind == ONESHOT_INSTALL) exit_code = oneshot_install(oneshot.hwid, oneshot.inf);

    wcscpy(log_dir_expanded, log_dir);
    expandenv(log_dir_expanded, OPT_TEXT);
    if (runmode == RUNMODE_STOP) {
        console_show(SW_SHOW);
        return (int)exit_code;
    }

    log_start(log_dir_expanded);
    installedid_run(&installedid_opts);
    if (runmode == RUNMODE_STOP) {
        console_show(SW_SHOW);
        return (int)exit_code;
    }
    signal(SIGSEGV, sigsegv_handler);
    crash_main_thread = GetCurrentThreadId();
    crash_prev_filter = SetUnhandledExceptionFilter(crash_filter);
    console_show((expertmode && (optflags & OPT_SHOWCONSOLE)) ? SW_SHOWNOACTIVATE : console_showmode);
    if (verbose & LOG_VERBOSE_ARGS) settings_print();
    folders_create();
    vaults_create();
    /* The list shows the install run's progress as it paints. */
    listpaint_progress = install_progress_paint;
    bundle_create(&bundles[0]);
    bundle_create(&bundles[1]);
    manager_create(&managers[0], &bundles[bundle_shown].matcher);
    manager_create(&managers[1], &bundles[bundle_shown].matcher);
    bundle_fastinfo(&bundles[bundle_shown]);
    /* English texts exist from here on, also without a window. */
    vault_loadfromres(&lang_vault, RES_LANG_ENGLISH);

    /* The lock outlives the worker: the window and the install thread enter it too. */
    rescan_createlock();
    rescan_event = CreateEventW(NULL, FALSE, FALSE, NULL);
    if (!rescan_event) log_syserror(GetLastError(), L"CreateEvent()");
    /* Without its event the worker could neither wait nor be ended. */
    HANDLE thr = rescan_event ? (HANDLE)_beginthreadex(NULL, 0, thread_rescan, bundles, 0, NULL) : NULL;
    if (rescan_event && !thr) log_error("ERROR in WinMain(): failed _beginthreadex(thread_rescan)\n");
    /* No download runs until the download thread reports one. */
    download_paused = 1;
    int windowed = !(optflags & OPT_NOGUI) || (optflags & OPT_AUTOINSTALL);
    /* The download thread may open the Update dialog over the window from its start. */
    if (windowed) upddialog_viewfill();
    if (optflags & OPT_CHECKUPDATES) downloadthread_start();
    folderwatch_t *drp_watch = folderwatch_open(drp_dir, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE, 1,
                                                drpdir_onchange);
    rootdrive_watch_start();
    rootdrive_check(L"", 0, NULL);
    if (windowed) gui(show);
    /* A window closed with "-autoclose" leaves an installation running: it stops at
       its next check and ends before anything it uses is freed. */
    install_thread_stop();

    if (drp_watch) folderwatch_close(drp_watch);
    /* Without a window the worker's first pass is still running: it completes it
       (a run without a window never drops a pass), wakes at once and ends. */
    rescan_quit = 1;
    if (rescan_event) SetEvent(rescan_event);
    if (thr) {
        WaitForSingleObject(thr, INFINITE);
        handle_close_checked(thr, L"WinMain", L"thr");
    }
    if (rescan_event) handle_close_checked(rescan_event, L"WinMain", L"event");
    rescan_event = NULL;
    /* The download thread reads the shown set: it ends before the sets are freed. */
    downloadthread_stop();
    bundle_destroy(&bundles[0]);
    bundle_destroy(&bundles[1]);
    vaults_destroy();
    manager_free(&managers[0]);
    manager_free(&managers[1]);
    /* Every thread that enters the lock has ended here. */
    rescan_deletelock();
    settings_save();
    rootdrive_watch_stop();
    timer_total = (long)GetTickCount() - timer_total;
    update_session_close();
    timers_report();
    log_close();
    signal(SIGSEGV, SIG_DFL);
    SetUnhandledExceptionFilter(crash_prev_filter);
    console_show(SW_SHOWNOACTIVATE);
    return (int)exit_code;
}

/* Console-subsystem entry: the command line without the program name and the show
   command of the start-up information, as a window program's entry would pass them. */
int main(void)
{
    STARTUPINFOA si;
    GetStartupInfoA(&si);
    int show = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : SW_SHOWDEFAULT;
    char *cmd = GetCommandLineA();
    int quoted = 0;
    while (*cmd && (quoted || (*cmd != ' ' && *cmd != '\t'))) {
        if (*cmd == '"') quoted = !quoted;
        cmd++;
    }
    while (*cmd == ' ' || *cmd == '\t') cmd++;
    return WinMain(GetModuleHandleW(NULL), NULL, cmd, show);
}
