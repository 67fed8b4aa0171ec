/* index_testutil.h: small helpers of the driver-pack index tests: a collection with
   one pack, INF fixtures as strings, real INF files, text indexes as strings, and
   text placed right before an inaccessible page so that a read past its end faults. */
#ifndef TOLVANE_TESTS_INDEX_TESTUTIL_H
#define TOLVANE_TESTS_INDEX_TESTUTIL_H

#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "e2e.h"
#include "index/driverpack.h"
#include "index/infindex.h"
#include "index/textindex.h"

/* A collection holding one pack "test.7z" in folder "drivers". */
struct test_pack_t {
    collection_t col;
    driverpack_t *pack;
    test_pack_t(const wchar_t *name = L"test.7z", const wchar_t *index_dir = L"indexes")
    {
        collection_create(&col, L"drivers", index_dir, L"txt", OPT_COMPRESSINDEX, 0);
        pack = collection_addpack(&col, L"drivers", name);
    }
    ~test_pack_t() { collection_destroy(&col); }
    /* Parses an INF text (a writable copy) as drivers\<folder><name>. */
    void add(const std::string &text, const wchar_t *name = L"a.inf", const wchar_t *folder = L"sub\\")
    {
        std::vector<char> buf(text.begin(), text.end());
        driverpack_indexinf(pack, folder, name, buf.data(), (int)buf.size());
    }
    const char *str(int32_t off) const { return driverpack_str(pack, off); }
};

/* The text index of a pack, with line feeds only. */
inline std::string pack_text(const driverpack_t *pack)
{
    wchar_t dir[MAX_PATH], name[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    GetTempFileNameW(dir, L"txi", 0, name);
    FILE *f = _wfopen(name, L"wt");
    driverpack_printtxt(pack, f);
    fclose(f);
    std::string s = file_read(name), out;
    DeleteFileW(name);
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

/* A real INF file of the shared test data. */
inline std::string inf_read(const std::wstring &rel)
{
    return file_read(std::wstring(TESTS_INF) + L"\\" + rel);
}

inline std::vector<std::wstring> inf_list(const std::wstring &sub)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((std::wstring(TESTS_INF) + L"\\" + sub + L"\\*.inf").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.push_back(sub + L"\\" + fd.cFileName);
    while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
}

/* n bytes that end exactly where an inaccessible page begins. */
struct guarded_t {
    char *base = NULL;
    char *data = NULL;
    explicit guarded_t(const std::string &bytes)
    {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        size_t page = si.dwPageSize, n = bytes.size();
        size_t span = (n + page - 1) / page * page + page;
        if (n == 0) span = 2 * page;
        base = (char *)VirtualAlloc(NULL, span, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        DWORD old;
        VirtualProtect(base + span - page, page, PAGE_NOACCESS, &old);
        data = base + span - page - n;
        memcpy(data, bytes.data(), n);
    }
    ~guarded_t() { VirtualFree(base, 0, MEM_RELEASE); }
};

#endif
