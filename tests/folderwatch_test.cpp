/* Tests of the folder watches under Wine: files created, written, renamed and deleted
   in watched folders give their MONITOR lines and callbacks while the thread waits
   alertably; muting; a storm of changes gives one reload message; a lost batch of
   records counts as everything changed; crafted records are walked within what the
   system wrote; a folder that goes away stops its watch; the four watches of the
   program. */
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "core/sysutil.h"
#include "draw/folderwatch.h"
#include "draw/uistate.h"
#include "e2e.h"

static bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

static int count_of(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

/* What the callback of a test watch received. */
struct change_t {
    std::wstring name;
    int action;
};
static std::vector<change_t> changes;
static void record_change(const wchar_t *name, int action, void *user)
{
    changes.push_back({name, action});
}

/* Reload messages that reached the main window. */
static int langs_posted, themes_posted;
static LRESULT CALLBACK main_proc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_LANGS_CHANGED) langs_posted++;
    if (msg == WM_THEMES_CHANGED) themes_posted++;
    return DefWindowProcW(wnd, msg, wp, lp);
}

/* Waits alertably for ms, as the message loop does, handling what arrives. */
static void pump(DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        DWORD spent = GetTickCount() - start;
        if (spent >= ms) break;
        MsgWaitForMultipleObjectsEx(0, NULL, ms - spent, QS_ALLINPUT, MWMO_ALERTABLE);
        MSG m;
        while (PeekMessageW(&m, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
}

/* Pumps until done() holds or ms have passed; returns done(). Changes reach a watch
   some time after they happen, later still on a loaded machine. */
static bool pump_until(const std::function<bool()> &done, DWORD ms = 5000)
{
    DWORD start = GetTickCount();
    while (!done() && GetTickCount() - start < ms) pump(20);
    return done();
}

/* Captures the log with the console lines of the watches. */
struct WatchLog {
    WatchLog()
    {
        verbose = LOG_VERBOSE_LOG_CON | LOG_VERBOSE_LOG_ERR;
        logcap_begin();
    }
    ~WatchLog() { logcap_end(); }
    std::string text() const { return logcap_text(); }
    bool has(const std::string &part) const { return text().find(part) != std::string::npos; }
};

static void write_file(const std::wstring &path, const std::string &bytes)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    WriteFile(h, bytes.data(), (DWORD)bytes.size(), &done, NULL);
    CloseHandle(h);
}

class FolderWatch : public ::testing::Test {
  protected:
    std::wstring dir;
    void SetUp() override
    {
        settings_reset();
        verbose = LOG_VERBOSE_LOG_CON | LOG_VERBOSE_LOG_ERR;
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = e2e_workdir(L"watch_" + widen(info->name()));
        changes.clear();
        langs_posted = themes_posted = 0;
        folderwatch_muted = 0;
    }
    void TearDown() override
    {
        folderwatch_muted = 0;
        settings_reset();
    }
};

/* One change at a time in a watched folder: its line, and whether it counts. */
TEST_F(FolderWatch, ChangesAndTheirLines)
{
    folderwatch_t *watch = folderwatch_open(dir.c_str(), WATCH_FILTER, 1, record_change);
    ASSERT_NE(watch, nullptr);
    std::string full = narrow(dir) + "\\";
    {
        /* A new file does not count while it is only added; saved (written and closed),
           its modification counts once its writer is gone. */
        WatchLog log;
        write_file(dir + L"\\new.txt", "");
        std::string added = "-MONITOR: a:1,m:2,e:00,        0,'" + full + "new.txt'\n";
        EXPECT_TRUE(pump_until([&] { return log.has(added); })) << log.text();
        EXPECT_TRUE(changes.empty());
        write_file(dir + L"\\new.txt", "STR_LANG_NAME = \"Test\"\n");
        std::string line = "+MONITOR: a:3,m:2,e:00,       23,'" + full + "new.txt'\n";
        EXPECT_TRUE(pump_until([&] { return log.has(line); })) << log.text();
        ASSERT_FALSE(changes.empty());
        EXPECT_EQ(changes.back().name, L"new.txt");
        EXPECT_EQ(changes.back().action, FILE_ACTION_MODIFIED);
    }
    {
        /* A name that cannot be opened when its addition is seen counts as added: here
           the file is gone again before the thread waits. */
        changes.clear();
        WatchLog log;
        write_file(dir + L"\\brief.txt", "x");
        DeleteFileW((dir + L"\\brief.txt").c_str());
        std::string line = "+MONITOR: a:1,m:0,e:02,       -1,'" + full + "brief.txt'\n";
        EXPECT_TRUE(pump_until([&] { return log.has(line); })) << log.text();
        ASSERT_GE(changes.size(), 1u);
        EXPECT_EQ(changes[0].action, FILE_ACTION_ADDED);
    }
    {
        /* A rename counts for nothing: its lines are marked with a minus (Wine reports
           the old name only). */
        write_file(dir + L"\\old.txt", "x");
        pump(300);
        changes.clear();
        WatchLog log;
        MoveFileW((dir + L"\\old.txt").c_str(), (dir + L"\\renamed.txt").c_str());
        EXPECT_TRUE(pump_until([&] { return log.has("-MONITOR: a:4,"); })) << log.text();
        pump(200);
        EXPECT_FALSE(log.has("+MONITOR: a:4,") || log.has("+MONITOR: a:5,")) << log.text();
        EXPECT_TRUE(changes.empty()) << log.text();
    }
    {
        /* A deletion counts, with no size. */
        changes.clear();
        WatchLog log;
        DeleteFileW((dir + L"\\renamed.txt").c_str());
        std::string line = "+MONITOR: a:2,m:0,e:02,       -1,'" + full + "renamed.txt'\n";
        EXPECT_TRUE(pump_until([&] { return log.has(line); })) << log.text();
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].action, FILE_ACTION_REMOVED);
    }
    {
        /* A modification while the writer still has the file open does not count. */
        HANDLE writer = CreateFileW((dir + L"\\open.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, NULL,
                                    CREATE_ALWAYS, 0, NULL);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        pump(300);
        changes.clear();
        WatchLog log;
        DWORD done;
        WriteFile(writer, "abc", 3, &done, NULL);
        FlushFileBuffers(writer);
        EXPECT_TRUE(pump_until([&] { return log.has("-MONITOR: a:3,m:1,"); })) << log.text();
        CloseHandle(writer);
        EXPECT_TRUE(changes.empty()) << log.text();
    }
    WatchLog log;
    folderwatch_close(watch);
    EXPECT_EQ(log.text(), "");
}

/* While muted nothing is logged or called back, and the watch goes on afterwards. */
TEST_F(FolderWatch, Muted)
{
    folderwatch_t *watch = folderwatch_open(dir.c_str(), WATCH_FILTER, 1, record_change);
    ASSERT_NE(watch, nullptr);
    folderwatch_muted = 1;
    {
        WatchLog log;
        write_file(dir + L"\\a.txt", "");
        pump(200);
        write_file(dir + L"\\a.txt", "a");
        DeleteFileW((dir + L"\\a.txt").c_str());
        pump(400);
        EXPECT_EQ(log.text(), "");
        EXPECT_TRUE(changes.empty());
    }
    folderwatch_muted = 0;
    WatchLog log;
    write_file(dir + L"\\b.txt", "");
    pump_until([&] { return log.has("b.txt'"); });
    write_file(dir + L"\\b.txt", "b");
    EXPECT_TRUE(pump_until([&] { return log.has("+MONITOR: a:3,m:2,e:00,        1,'" + narrow(dir) + "\\b.txt'"); }))
        << log.text();
    EXPECT_FALSE(changes.empty());
    folderwatch_close(watch);
}

/* The languages and themes folders: hundreds of files copied in give one reload each,
   after the copying has settled; without a main window nothing is posted. */
TEST_F(FolderWatch, StormGivesOneReload)
{
    CreateDirectoryW((dir + L"\\langs").c_str(), NULL);
    CreateDirectoryW((dir + L"\\themes").c_str(), NULL);
    wcscpy(data_dir, dir.c_str());
    WNDCLASSW wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = main_proc;
    wc.lpszClassName = L"watchmain";
    RegisterClassW(&wc);
    hMain = CreateWindowExW(0, L"watchmain", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    ASSERT_NE(hMain, (HWND)NULL);
    for (int i = 0; i < 200; i++) write_file(dir + L"\\langs\\lang" + std::to_wstring(i) + L".txt", "");
    write_file(dir + L"\\themes\\dark.txt", "");
    langthemes_watch();
    ASSERT_NE(lang_watch, nullptr);
    ASSERT_NE(theme_watch, nullptr);

    /* 200 language files saved one after the other, each change counting; the loop
       runs between the writes. */
    logcap_begin();
    /* A machine busy with other work can leave more than the settling time between
       two turns of the loop; each such pause may end a burst, so it may add a reload. */
    int pauses = 0;
    DWORD last = GetTickCount();
    for (int i = 0; i < 200; i++) {
        write_file(dir + L"\\langs\\lang" + std::to_wstring(i) + L".txt", "STR_LANG_CODE = 7\n");
        if (i % 20 == 0) {
            pump(10);
            DWORD now = GetTickCount();
            if (now - last >= WATCH_SETTLE_MS / 2) pauses++;
            last = now;
        }
    }
    write_file(dir + L"\\themes\\dark.txt", "THEME_NAME = \"Dark\"\n");
    pump(WATCH_SETTLE_MS * 4);
    std::string log = logcap_end();
    EXPECT_GE(langs_posted, 1);
    EXPECT_LE(langs_posted, 1 + pauses) << count_of(log, "Change lang");
    EXPECT_EQ(themes_posted, 1);
    EXPECT_GE(count_of(log, "Change lang"), 100);
    EXPECT_TRUE(has(log, "Change dark.txt\n")) << log;

    /* A later change, after the first reload, gives a second one. */
    int before = langs_posted;
    write_file(dir + L"\\langs\\lang0.txt", "STR_LANG_CODE = 9\n");
    pump(WATCH_SETTLE_MS * 3);
    EXPECT_EQ(langs_posted, before + 1);

    /* Closing the watches drops a reload that waits for its changes to settle. */
    {
        WatchLog log;
        write_file(dir + L"\\langs\\lang1.txt", "STR_LANG_CODE = 9\n");
        EXPECT_TRUE(pump_until([&] { return log.has("Change lang1.txt"); })) << log.text();
    }
    langthemes_unwatch();
    EXPECT_EQ(lang_watch, nullptr);
    pump(WATCH_SETTLE_MS * 2);
    EXPECT_EQ(langs_posted, before + 1);
    DestroyWindow(hMain);
    hMain = NULL;

    /* No main window: the change is logged, nothing is posted. */
    on_langs_changed(L"x.txt", FILE_ACTION_MODIFIED, NULL);
    pump(WATCH_SETTLE_MS * 2);
    EXPECT_EQ(langs_posted, before + 1);
}

/* A hand-made watch record, as the system would fill it; stop is set so that the
   completion issues no request. */
static folderwatch_t *fake_watch(const std::wstring &path)
{
    folderwatch_t *w = (folderwatch_t *)calloc(1, sizeof *w);
    wcscpy(w->path, path.c_str());
    w->folder = INVALID_HANDLE_VALUE;
    w->callback = record_change;
    w->stop = 1;
    return w;
}

/* A completion that lost its records (too many changes for the buffer) counts as
   one change of everything, not as none. */
TEST_F(FolderWatch, LostRecordsCountAsEverything)
{
    folderwatch_t *w = fake_watch(dir);
    logcap_begin();
    folderwatch_oncomplete(0, 0, &w->overlapped);
    folderwatch_oncomplete(ERROR_NOTIFY_ENUM_DIR, 0, &w->overlapped);
    std::string log = logcap_end();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].name, L"");
    EXPECT_EQ(changes[0].action, FILE_ACTION_MODIFIED);
    EXPECT_EQ(count_of(log, "+MONITOR: too many changes, all counted,'" + narrow(dir) + "'\n"), 2) << log;
    /* A cancelled request reports nothing. */
    changes.clear();
    folderwatch_oncomplete(ERROR_OPERATION_ABORTED, 0, &w->overlapped);
    EXPECT_TRUE(changes.empty());
    free(w);
}

/* Records are outside input of a kind: a walk never reads past what the system wrote. */
TEST_F(FolderWatch, CraftedRecordsStayInside)
{
    folderwatch_t *w = fake_watch(dir);
    auto put = [&](DWORD at, DWORD next, DWORD action, const std::wstring &name, DWORD length_bytes) {
        FILE_NOTIFY_INFORMATION *r = (FILE_NOTIFY_INFORMATION *)((char *)w->buffer + at);
        r->NextEntryOffset = next;
        r->Action = action;
        r->FileNameLength = length_bytes;
        memcpy(r->FileName, name.c_str(), name.size() * sizeof(wchar_t));
    };
    struct row_t {
        const char *what;
        DWORD next, length, bytes;
        size_t expect;
    } rows[] = {
        {"one record", 0, 8, 32, 1},
        {"next beyond the bytes", 4096, 8, 32, 1},
        {"next not aligned", 18, 8, 64, 1},
        {"name longer than the bytes", 0, 30000, 32, 0},
        {"bytes beyond the buffer", 32, 8, 0xFFFFFFF0, 2},
        {"a name of 300 characters", 0, 600, 640, 1},
    };
    for (const row_t &row : rows) {
        memset(w->buffer, 0, sizeof w->buffer);
        put(0, row.next, FILE_ACTION_REMOVED, std::wstring(300, L'a'), row.length);
        if (row.next == 32) put(32, 0xFFFFFFF0, FILE_ACTION_REMOVED, L"bbbb", 8);
        changes.clear();
        logcap_begin();
        folderwatch_oncomplete(0, row.bytes, &w->overlapped);
        logcap_end();
        EXPECT_EQ(changes.size(), row.expect) << row.what;
        for (const change_t &c : changes) EXPECT_LE(c.name.size(), 259u) << row.what;
    }
    free(w);
}

/* A completion after the watched folder went away stops the watch with one line
   instead of issuing requests that fail at once, over and over; so does a request
   that the system refuses. */
TEST_F(FolderWatch, VanishedFolderStops)
{
    struct row_t {
        const char *what;
        const wchar_t *folder;
        DWORD error, bytes;
        const char *line;
    } rows[] = {
        {"folder gone, access denied", L"\\gone", ERROR_ACCESS_DENIED, 0, "the folder is gone"},
        {"folder gone, records", L"\\gone", 0, 32, "the folder is gone"},
        {"folder there, request refused", L"", 0, 32, "the system refuses the request"},
    };
    for (const row_t &row : rows) {
        std::wstring path = dir + row.folder;
        folderwatch_t *w = fake_watch(path);
        w->stop = 0;
        FILE_NOTIFY_INFORMATION *r = (FILE_NOTIFY_INFORMATION *)w->buffer;
        r->Action = FILE_ACTION_REMOVED;
        r->FileNameLength = 2;
        r->FileName[0] = L'f';
        changes.clear();
        logcap_begin();
        folderwatch_oncomplete(row.error, row.bytes, &w->overlapped);
        folderwatch_oncomplete(row.error, row.bytes, &w->overlapped);
        std::string log = logcap_end();
        EXPECT_EQ(w->stopped, 1) << row.what;
        EXPECT_EQ(w->pending, 0) << row.what;
        EXPECT_EQ(count_of(log, "MONITOR: watch of '" + narrow(path) + "' stopped, " + row.line + "\n"), 1)
            << row.what << log;
        EXPECT_EQ(changes.size(), row.bytes ? 2u : 0u) << row.what;
        folderwatch_close(w);
    }

    /* Under Wine a removed folder completes nothing; closing its watch still ends it. */
    std::wstring sub = dir + L"\\gone";
    CreateDirectoryW(sub.c_str(), NULL);
    folderwatch_t *watch = folderwatch_open(sub.c_str(), WATCH_FILTER, 1, record_change);
    ASSERT_NE(watch, nullptr);
    EXPECT_TRUE(RemoveDirectoryW(sub.c_str()));
    pump(300);
    logcap_begin();
    folderwatch_close(watch);
    EXPECT_EQ(logcap_end(), "");

    /* Folders that cannot be watched give no watch, silently. */
    logcap_begin();
    EXPECT_EQ(folderwatch_open((dir + L"\\missing").c_str(), WATCH_FILTER, 1, record_change), nullptr);
    EXPECT_EQ(folderwatch_open(std::wstring(WATCH_PATH, L'x').c_str(), WATCH_FILTER, 1, record_change), nullptr);
    EXPECT_EQ(logcap_end(), "");
    folderwatch_close(NULL);
}

/* The driver-pack folder logs its changes and does nothing else; the root folder of
   the current drive is watched without its sub-folders and re-runs the drive check. */
TEST_F(FolderWatch, DriverPacksAndRoot)
{
    std::wstring drivers = dir + L"\\drivers";
    CreateDirectoryW(drivers.c_str(), NULL);
    folderwatch_t *drp = folderwatch_open(drivers.c_str(), WATCH_FILTER, 1, drpdir_onchange);
    ASSERT_NE(drp, nullptr);
    SetCurrentDirectoryW(dir.c_str());
    rootdrive_watch_start();
    ASSERT_NE(rootdrive_watch, nullptr);

    std::wstring root_name = L"watchroot_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    WatchLog log;
    write_file(drivers + L"\\DP_Test_1.7z", "");
    write_file(L"\\" + root_name, "");
    write_file(dir + L"\\deep.txt", "");
    pump_until([&] { return log.has("a:1,m:2,e:00,        0,'\\" + narrow(root_name)); });
    write_file(drivers + L"\\DP_Test_1.7z", "7z");
    write_file(L"\\" + root_name, "x");
    write_file(dir + L"\\deep.txt", "not in the root");
    std::string pack = "+MONITOR: a:3,m:2,e:00,        2,'" + narrow(drivers) + "\\DP_Test_1.7z'\n";
    /* The root's names are opened in the root, not taken for a share ("\\name"). */
    std::string written = "+MONITOR: a:3,m:2,e:00,        1,'\\" + narrow(root_name) + "'\n";
    EXPECT_TRUE(pump_until([&] { return log.has(pack) && log.has(written); })) << log.text();
    DeleteFileW((L"\\" + root_name).c_str());
    std::string deleted = "+MONITOR: a:2,m:0,e:02,       -1,'\\" + narrow(root_name) + "'\n";
    EXPECT_TRUE(pump_until([&] { return log.has(deleted); })) << log.text();
    EXPECT_FALSE(log.has("deep.txt")) << log.text();

    rootdrive_watch_stop();
    EXPECT_EQ(rootdrive_watch, nullptr);
    folderwatch_close(drp);
    SetCurrentDirectoryW(TESTS_WORK);
}
