/* e2e_child.cpp: a program for the tests of the harness's process running.
     e2e_child hang          prints a line, then waits for ever
     e2e_child spawn         starts "e2e_child hang" on the same output, prints its
                             process id and ends with 7 while it lives on
     e2e_child lines N       prints N numbered lines and ends with 3 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc >= 2 && !strcmp(argv[1], "hang")) {
        printf("child up\n");
        fflush(stdout);
        Sleep(INFINITE);
        return 0;
    }
    if (argc >= 2 && !strcmp(argv[1], "spawn")) {
        wchar_t self[MAX_PATH], line[MAX_PATH + 16];
        GetModuleFileNameW(NULL, self, MAX_PATH);
        _snwprintf(line, MAX_PATH + 16, L"\"%ls\" hang", self);
        line[MAX_PATH + 15] = 0;
        STARTUPINFOW si;
        ZeroMemory(&si, sizeof si);
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION pi;
        if (!CreateProcessW(self, line, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) return 1;
        printf("grandchild %lu\n", pi.dwProcessId);
        fflush(stdout);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return 7;
    }
    if (argc >= 3 && !strcmp(argv[1], "lines")) {
        long n = strtol(argv[2], NULL, 10);
        for (long i = 0; i < n; i++) printf("line %ld\n", i);
        return 3;
    }
    return 2;
}
