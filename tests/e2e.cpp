/* e2e.cpp: starting the program from the Windows side and reading its results. */
#include "e2e.h"

#include <windows.h>

#include <vector>

std::string repeat(const std::string &s, int n)
{
    std::string out;
    out.reserve(s.size() * (size_t)(n > 0 ? n : 0));
    for (int i = 0; i < n; i++) out += s;
    return out;
}

std::string narrow(const std::wstring &w)
{
    int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), (int)w.size(), NULL, 0, NULL, NULL);
    std::string s(n, 0);
    if (n) WideCharToMultiByte(CP_ACP, 0, w.c_str(), (int)w.size(), &s[0], n, NULL, NULL);
    return s;
}

std::wstring widen(const std::string &s)
{
    int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), (int)s.size(), NULL, 0);
    std::wstring w(n, 0);
    if (n) MultiByteToWideChar(CP_ACP, 0, s.c_str(), (int)s.size(), &w[0], n);
    return w;
}

std::string file_read(const std::wstring &path)
{
    FILE *f = _wfopen(path.c_str(), L"rb");
    if (!f) return "";
    std::string s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

bool file_write(const std::wstring &path, const std::string &bytes)
{
    FILE *f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

bool file_exists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void tree_remove(const std::wstring &path)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring full = path + L"\\" + name;
            /* A name that ends in a dot or a blank reaches another entry ("..." the
               parent): such entries are left to the Unix side that made them. */
            if (name.back() == L'.' || name.back() == L' ') continue;
            SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            /* A folder link is removed itself, never entered: it may lead up the tree. */
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                if (!RemoveDirectoryW(full.c_str())) DeleteFileW(full.c_str());
            } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                tree_remove(full);
            } else {
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(path.c_str());
}

std::wstring e2e_workdir(const std::wstring &name)
{
    std::wstring dir = std::wstring(TESTS_WORK) + L"\\" + name;
    tree_remove(dir);
    CreateDirectoryW(TESTS_WORK, NULL);
    CreateDirectoryW(dir.c_str(), NULL);
    return dir;
}

/* The newest file whose name ends in "log.txt" in folder. */
static std::wstring newest_log(const std::wstring &folder)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*log.txt").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return L"";
    std::wstring best;
    FILETIME best_time = {0, 0};
    do {
        if (CompareFileTime(&fd.ftLastWriteTime, &best_time) >= 0) {
            best_time = fd.ftLastWriteTime;
            best = folder + L"\\" + fd.cFileName;
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return best;
}

e2e_result_t e2e_run(const std::wstring &workdir, const std::wstring &args, const std::wstring &logdir,
                     unsigned timeout_ms)
{
    return e2e_run_exe(TOLVANE_EXE, workdir, args, logdir, timeout_ms);
}

/* How long the output pipe is still read after the program has ended: a process it
   started may hold the pipe open, and nothing it prints after that is waited for. */
#define E2E_DRAIN_MS 3000

/* An overlapped pipe for the program's output: read is ours, write the inheritable end
   for the program. Returns false on failure. */
static bool output_pipe(HANDLE *read, HANDLE *write)
{
    static LONG serial;
    wchar_t name[96];
    _snwprintf(name, 96, L"\\\\.\\pipe\\tolvane-e2e-%lu-%ld", GetCurrentProcessId(), InterlockedIncrement(&serial));
    name[95] = 0;
    *read = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, NULL);
    if (*read == INVALID_HANDLE_VALUE) return false;
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
    *write = CreateFileW(name, GENERIC_WRITE, 0, &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (*write == INVALID_HANDLE_VALUE) {
        CloseHandle(*read);
        return false;
    }
    return true;
}

/* Reads the program's output into out while waiting for the process, never past a
   deadline: a program that hangs, with or without printing, is ended at timeout_ms
   (by its handle); after it has ended the pipe is read to its end, but for no longer
   than E2E_DRAIN_MS. Returns false when the program was ended at the timeout. */
static bool output_collect(HANDLE rd, HANDLE process, unsigned timeout_ms, std::string *out, bool *pipe_held)
{
    OVERLAPPED ov;
    ZeroMemory(&ov, sizeof ov);
    ov.hEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
    char buf[4096];
    DWORD start = GetTickCount();
    DWORD limit = timeout_ms;    /* ms after start that the current wait may last */
    bool running = true, ended_in_time = true, eof = false;
    *pipe_held = false;
    while (!eof) {
        DWORD n = 0;
        ResetEvent(ov.hEvent);
        if (ReadFile(rd, buf, sizeof buf, &n, &ov)) {
            out->append(buf, n);
            continue;
        }
        DWORD err = GetLastError();
        if (err == ERROR_BROKEN_PIPE) break;
        if (err != ERROR_IO_PENDING) break;
        for (;;) {
            DWORD spent = GetTickCount() - start;
            DWORD wait = spent < limit ? limit - spent : 0;
            HANDLE h[2] = {ov.hEvent, process};
            DWORD w = WaitForMultipleObjects(running ? 2 : 1, h, FALSE, wait);
            if (w == WAIT_OBJECT_0) {
                if (GetOverlappedResult(rd, &ov, &n, FALSE))
                    out->append(buf, n);
                else
                    eof = true;    /* the last writer closed its end */
                break;
            }
            if (w == WAIT_OBJECT_0 + 1) {
                /* Ended: what is still in the pipe is read, within the drain time. */
                running = false;
                limit = GetTickCount() - start + E2E_DRAIN_MS;
                continue;
            }
            if (running) {
                fprintf(stderr, "e2e: the program did not end within %u ms: ended it\n", timeout_ms);
                TerminateProcess(process, 0xFFFFFFFF);
                WaitForSingleObject(process, 5000);
                ended_in_time = false;
                running = false;
                limit = GetTickCount() - start + E2E_DRAIN_MS;
                continue;
            }
            /* A process the program started still holds the pipe: stop reading. */
            CancelIo(rd);
            if (GetOverlappedResult(rd, &ov, &n, TRUE)) out->append(buf, n);
            fprintf(stderr, "e2e: the output pipe was still open %u ms after the program ended: stopped reading\n",
                    (unsigned)E2E_DRAIN_MS);
            *pipe_held = true;
            eof = true;
            break;
        }
    }
    CloseHandle(ov.hEvent);
    return ended_in_time;
}

/* Starts exe with args in workdir, its output and errors into the pipe end wr (which
   it inherits). Returns CreateProcessW's result. */
static BOOL spawn_piped(const std::wstring &exe, const std::wstring &workdir, const std::wstring &args, HANDLE wr,
                        PROCESS_INFORMATION *pi)
{
    STARTUPINFOW si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = wr;
    si.hStdError = wr;
    std::wstring cmd = L"\"" + exe + L"\" " + args;
    std::vector<wchar_t> line(cmd.begin(), cmd.end());
    line.push_back(0);
    return CreateProcessW(exe.c_str(), line.data(), NULL, NULL, TRUE, 0, NULL, workdir.c_str(), &si, pi);
}

e2e_result_t e2e_run_exe(const std::wstring &exe, const std::wstring &workdir, const std::wstring &args,
                         const std::wstring &logdir, unsigned timeout_ms)
{
    e2e_result_t r;
    HANDLE rd = NULL, wr = NULL;
    if (!output_pipe(&rd, &wr)) {
        fprintf(stderr, "e2e: no output pipe (error %lu)\n", GetLastError());
        return r;
    }

    PROCESS_INFORMATION pi;
    BOOL ok = spawn_piped(exe, workdir, args, wr, &pi);
    CloseHandle(wr);
    if (!ok) {
        CloseHandle(rd);
        return r;
    }
    r.started = true;
    r.timed_out = !output_collect(rd, pi.hProcess, timeout_ms, &r.out, &r.pipe_held);
    CloseHandle(rd);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(pi.hProcess, &code);
    r.exit_code = r.timed_out ? 0xFFFFFFFF : code;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    bool absolute = logdir.size() > 1 && (logdir[1] == L':' || logdir[0] == L'\\');
    std::wstring folder = absolute ? logdir : workdir + L"\\" + logdir;
    r.log_path = newest_log(folder);
    if (!r.log_path.empty()) r.log = file_read(r.log_path);
    return r;
}

struct e2e_proc_t {
    PROCESS_INFORMATION pi;
    HANDLE out;                 /* read end of the output pipe */
    HANDLE reader;              /* the thread that collects the output */
    CRITICAL_SECTION lock;      /* guards text and ended */
    std::string text;
    bool ended;
};

static DWORD WINAPI proc_reader(void *param)
{
    e2e_proc_t *p = (e2e_proc_t *)param;
    char buf[4096];
    DWORD n;
    while (ReadFile(p->out, buf, sizeof buf, &n, NULL) && n) {
        EnterCriticalSection(&p->lock);
        p->text.append(buf, n);
        LeaveCriticalSection(&p->lock);
    }
    EnterCriticalSection(&p->lock);
    p->ended = true;
    LeaveCriticalSection(&p->lock);
    return 0;
}

e2e_proc_t *e2e_start(const std::wstring &workdir, const std::wstring &args)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
    HANDLE rd = NULL, wr = NULL;
    if (!CreatePipe(&rd, &wr, &sa, 0)) return NULL;
    SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
    e2e_proc_t *p = new e2e_proc_t();
    BOOL ok = spawn_piped(TOLVANE_EXE, workdir, args, wr, &p->pi);
    CloseHandle(wr);
    if (!ok) {
        CloseHandle(rd);
        delete p;
        return NULL;
    }
    p->out = rd;
    p->ended = false;
    InitializeCriticalSection(&p->lock);
    p->reader = CreateThread(NULL, 0, proc_reader, p, 0, NULL);
    return p;
}

HANDLE e2e_process(const e2e_proc_t *proc)
{
    return proc->pi.hProcess;
}

unsigned long e2e_pid(const e2e_proc_t *proc)
{
    return proc->pi.dwProcessId;
}

std::string e2e_output(e2e_proc_t *proc)
{
    EnterCriticalSection(&proc->lock);
    std::string s = proc->text;
    LeaveCriticalSection(&proc->lock);
    return s;
}

size_t e2e_waitout(e2e_proc_t *proc, const std::string &text, unsigned timeout_ms, size_t from)
{
    DWORD start = GetTickCount();
    for (;;) {
        EnterCriticalSection(&proc->lock);
        size_t at = proc->text.size() > from ? proc->text.find(text, from) : std::string::npos;
        bool ended = proc->ended;
        LeaveCriticalSection(&proc->lock);
        if (at != std::string::npos) return at + text.size();
        if (ended || GetTickCount() - start > timeout_ms) return std::string::npos;
        Sleep(20);
    }
}

e2e_result_t e2e_finish(e2e_proc_t *proc, const std::wstring &workdir, const std::wstring &logdir, unsigned timeout_ms)
{
    e2e_result_t r;
    r.started = true;
    if (WaitForSingleObject(proc->pi.hProcess, timeout_ms) != WAIT_OBJECT_0)
        TerminateProcess(proc->pi.hProcess, 0xFFFFFFFF);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(proc->pi.hProcess, &code);
    r.exit_code = code;
    WaitForSingleObject(proc->reader, 10000);
    r.out = e2e_output(proc);
    CloseHandle(proc->reader);
    CloseHandle(proc->out);
    CloseHandle(proc->pi.hThread);
    CloseHandle(proc->pi.hProcess);
    DeleteCriticalSection(&proc->lock);
    delete proc;
    bool absolute = logdir.size() > 1 && (logdir[1] == L':' || logdir[0] == L'\\');
    std::wstring folder = absolute ? logdir : workdir + L"\\" + logdir;
    r.log_path = newest_log(folder);
    if (!r.log_path.empty()) r.log = file_read(r.log_path);
    return r;
}

/* The Unix path of a Windows path, from Wine's own export; "" when there is none. */
static std::string unix_path(const std::wstring &path)
{
    typedef char *(CDECL * unixname_fn)(const wchar_t *);
    unixname_fn unixname =
        (unixname_fn)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    wchar_t full[MAX_PATH];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, NULL);
    if (!unixname || n == 0 || n >= MAX_PATH) return "";
    char *u = unixname(full);
    if (!u) return "";
    std::string s = u;
    HeapFree(GetProcessHeap(), 0, u);
    return s;
}

/* Wide text of UTF-8 text (Unix paths). */
static std::wstring from_utf8(const std::string &s)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), (int)s.size(), NULL, 0);
    std::wstring w(n, 0);
    if (n) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), (int)s.size(), &w[0], n);
    return w;
}

bool sevenzip_make(const std::wstring &pack, const std::wstring &folder, const std::wstring &switches)
{
    typedef wchar_t *(CDECL * dosname_fn)(const char *);
    dosname_fn dosname =
        (dosname_fn)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name");
    std::string upack = unix_path(pack), ufolder = unix_path(folder);
    wchar_t *sh = dosname ? dosname("/bin/sh") : NULL;
    if (upack.empty() || ufolder.empty() || !sh) return false;
    std::wstring sh_path = sh;
    HeapFree(GetProcessHeap(), 0, sh);

    /* Wine neither waits for a Unix program nor passes its exit code on: the shell
       writes 7zz's exit code next to the pack, renamed into place once complete.
       7zz expands "*" itself, in the folder: its contents, recursively. */
    std::wstring rc = pack + L".rc";
    DeleteFileW(pack.c_str());
    DeleteFileW(rc.c_str());
    std::wstring cmd = L"sh -c \"cd \\\"$1\\\" && /usr/bin/7zz a -bso0 -bsp0 -y $2 \\\"$3\\\" '*';"
                       L" echo $? > \\\"$3.rc~\\\" && mv \\\"$3.rc~\\\" \\\"$3.rc\\\"\" sh \"" +
                       from_utf8(ufolder) + L"\" \"" + switches + L"\" \"" + from_utf8(upack) + L"\"";
    std::vector<wchar_t> line(cmd.begin(), cmd.end());
    line.push_back(0);
    STARTUPINFOW si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(sh_path.c_str(), line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    for (int waited = 0; !file_exists(rc) && waited < 120000; waited += 20) Sleep(20);
    /* A Unix program has no handle here to end it by: it is only reported. */
    if (!file_exists(rc)) fprintf(stderr, "e2e: 7zz did not end within 2 minutes: %s\n", narrow(pack).c_str());
    std::string code = file_read(rc);
    DeleteFileW(rc.c_str());
    return code == "0\n" && file_exists(pack);
}

bool unix_shell(const std::wstring &folder, const std::string &script)
{
    typedef wchar_t *(CDECL * dosname_fn)(const char *);
    dosname_fn dosname =
        (dosname_fn)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name");
    std::string ufolder = unix_path(folder);
    wchar_t *sh = dosname ? dosname("/bin/sh") : NULL;
    if (ufolder.empty() || !sh || script.find('"') != std::string::npos) {
        if (sh) HeapFree(GetProcessHeap(), 0, sh);
        return false;
    }
    std::wstring sh_path = sh;
    HeapFree(GetProcessHeap(), 0, sh);
    /* As in sevenzip_make: the exit code comes back through a file. */
    std::wstring rc = folder + L"\\.unix_shell.rc";
    DeleteFileW(rc.c_str());
    std::wstring cmd = L"sh -c \"cd \\\"$1\\\" && sh -c \\\"$2\\\"; echo $? > .unix_shell.rc~ && mv .unix_shell.rc~ .unix_shell.rc\" sh \"" +
                       from_utf8(ufolder) + L"\" \"" + from_utf8(script) + L"\"";
    std::vector<wchar_t> line(cmd.begin(), cmd.end());
    line.push_back(0);
    STARTUPINFOW si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(sh_path.c_str(), line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    for (int waited = 0; !file_exists(rc) && waited < 60000; waited += 20) Sleep(20);
    if (!file_exists(rc)) fprintf(stderr, "e2e: the shell script did not end within a minute: %s\n", script.c_str());
    std::string code = file_read(rc);
    DeleteFileW(rc.c_str());
    return code == "0\n";
}

#include "core/log.h"

static std::wstring logcap_path;

void logcap_begin(void)
{
    if (logfile) fclose(logfile);
    wchar_t dir[MAX_PATH], name[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    GetTempFileNameW(dir, L"log", 0, name);
    logcap_path = name;
    logfile = _wfopen(name, L"wt");
}

static std::string logcap_lf(const std::string &s)
{
    std::string out;
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

std::string logcap_text(void)
{
    if (logfile) fflush(logfile);
    return logcap_lf(file_read(logcap_path));
}

std::string logcap_end(void)
{
    if (logfile) fclose(logfile);
    logfile = NULL;
    std::string s = file_read(logcap_path);
    DeleteFileW(logcap_path.c_str());
    return logcap_lf(s);
}
