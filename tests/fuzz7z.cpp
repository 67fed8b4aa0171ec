/* fuzz7z.cpp: the Windows side of scripts/fuzz.sh (not a test). Seals mutated packs
   (their header CRCs made right, so that the readers parse the mutation), reads one
   pack with the collection load's 7z reader, and runs every case through both
   readers in child processes, with their full exit codes and a time limit:
     fuzz7z seal FOLDER               every FOLDER\N\x.7z gets CRCs that match
     fuzz7z read FOLDER               one collection load over FOLDER
     fuzz7z run FOLDER TOLVANE_EXE    each case FOLDER\N\x.7z: "read", "-7z t", "-7z x"
   "run" prints one line per crash or stall and the counts; it ends with 1 when
   anything crashed or stalled. */
#include <stdio.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "e2e.h"
#include "hostile7z.h"
#include "index/collectionload.h"
#include "index/driverpack.h"

namespace {

const DWORD LIMIT_MS = 30000;   /* a child still running then counts as stalled */
const int PARALLEL = 6;

std::vector<std::wstring> list(const std::wstring &pattern, bool folders)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        bool dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (dir == folders && wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L"..")) names.push_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
}

int seal(const std::wstring &folder)
{
    int n = 0;
    for (const std::wstring &c : list(folder + L"\\*", true)) {
        std::wstring path = folder + L"\\" + c + L"\\x.7z";
        std::string sealed = z7_seal(file_read(path));
        /* A mutated start header that points outside the pack stays as it is. */
        if (!sealed.empty() && file_write(path, sealed)) n++;
    }
    printf("sealed %d\n", n);
    return 0;
}

int read(const std::wstring &folder)
{
    settings_reset();
    verbose = 0;
    collection_t col;
    collection_create(&col, folder.c_str(), folder.c_str(), folder.c_str(), optflags, 0);
    driverpack_genindex(&col);
    int failed = 0, infs = 0;
    for (int i = 1; i < collection_packcount(&col); i++) {
        failed += collection_pack(&col, i)->failed != 0;
        infs += collection_pack(&col, i)->inffile_heap.count;
    }
    collection_destroy(&col);
    printf("failed %d infs %d\n", failed, infs);
    return 0;
}

struct child_t {
    HANDLE process;
    DWORD started;
    std::wstring what;   /* reader and case */
};

HANDLE start(const std::wstring &exe, const std::wstring &args, const std::wstring &cwd)
{
    std::wstring cmd = L"\"" + exe + L"\" " + args;
    std::vector<wchar_t> line(cmd.begin(), cmd.end());
    line.push_back(0);
    STARTUPINFOW si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    /* The readers' own output is of no interest here. */
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    si.hStdInput = NULL;
    si.hStdOutput = nul;
    si.hStdError = nul;
    PROCESS_INFORMATION pi;
    BOOL ok = CreateProcessW(exe.c_str(), line.data(), NULL, NULL, TRUE, 0, NULL, cwd.c_str(), &si, &pi);
    CloseHandle(nul);
    if (!ok) return NULL;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

int run(const std::wstring &folder, const std::wstring &tolvane)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(NULL, self, MAX_PATH);
    std::vector<std::wstring> cases = list(folder + L"\\*", true);
    std::vector<std::pair<std::wstring, std::wstring>> jobs;   /* exe + args, label */
    std::vector<std::wstring> dirs;
    for (const std::wstring &c : cases) {
        std::wstring dir = folder + L"\\" + c;
        jobs.push_back({std::wstring(self) + L"\n" + L"read \"" + dir + L"\"", L"read " + c});
        jobs.push_back({tolvane + L"\n" + L"-7z t x.7z", L"7z t " + c});
        /* Extraction as the installer runs it: names reach the file system. */
        jobs.push_back({tolvane + L"\n" + L"-7z x -y -oout x.7z", L"7z x " + c});
        for (int i = 0; i < 3; i++) dirs.push_back(dir);
    }
    /* A crash must end the child, not wait in a debugger. */
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    std::vector<child_t> running;
    size_t next = 0;
    int crashes = 0, stalls = 0, done = 0, bad_start = 0;
    while (next < jobs.size() || !running.empty()) {
        while (next < jobs.size() && running.size() < PARALLEL) {
            const std::wstring &job = jobs[next].first;
            size_t nl = job.find(L'\n');
            HANDLE p = start(job.substr(0, nl), job.substr(nl + 1), dirs[next]);
            if (p)
                running.push_back({p, GetTickCount(), jobs[next].second});
            else
                bad_start++;
            next++;
        }
        std::vector<HANDLE> handles;
        for (const child_t &c : running) handles.push_back(c.process);
        WaitForMultipleObjects((DWORD)handles.size(), handles.data(), FALSE, 200);
        for (size_t i = 0; i < running.size();) {
            child_t &c = running[i];
            DWORD code = STILL_ACTIVE;
            GetExitCodeProcess(c.process, &code);
            bool stalled = code == STILL_ACTIVE && GetTickCount() - c.started > LIMIT_MS;
            if (code == STILL_ACTIVE && !stalled) {
                i++;
                continue;
            }
            if (stalled) {
                TerminateProcess(c.process, 0xFFFFFFFF);
                printf("STALL %ls\n", c.what.c_str());
                stalls++;
            } else if (code >= 0xC0000000u) {
                printf("CRASH 0x%08lX %ls\n", code, c.what.c_str());
                crashes++;
            }
            fflush(stdout);
            done++;
            CloseHandle(c.process);
            running.erase(running.begin() + i);
        }
    }
    printf("cases %d runs %d crashes %d stalls %d not started %d\n", (int)cases.size(), done, crashes, stalls, bad_start);
    return crashes || stalls || bad_start ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc == 3 && !wcscmp(argv[1], L"seal")) return seal(argv[2]);
    if (argc == 3 && !wcscmp(argv[1], L"read")) return read(argv[2]);
    if (argc == 4 && !wcscmp(argv[1], L"run")) return run(argv[2], argv[3]);
    fprintf(stderr, "usage: fuzz7z seal FOLDER | read FOLDER | run FOLDER TOLVANE_EXE\n");
    return 2;
}
