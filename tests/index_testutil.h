/* index_testutil.h: small helpers of the driver-pack index tests: a collection with
   one pack, INF fixtures as strings or files, UTF-16 forms of them, real INF files
   of the extra corpus, text indexes as strings, and text placed right before an
   inaccessible page so that a read past its end faults. */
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

/* Makes pack with 7zz (and its switches) from files {path inside the pack, bytes},
   written below the folder scratch first and removed after. */
inline bool pack_make(const std::wstring &pack, const std::wstring &scratch,
                      const std::vector<std::pair<std::wstring, std::string>> &files,
                      const std::wstring &switches = L"")
{
    for (const auto &f : files) {
        std::wstring path = scratch + L"\\" + f.first;
        for (size_t at = path.find(L'\\', scratch.size()); at != std::wstring::npos; at = path.find(L'\\', at + 1))
            CreateDirectoryW(path.substr(0, at).c_str(), NULL);
        if (!file_write(path, f.second)) return false;
    }
    bool ok = sevenzip_make(pack, scratch, switches);
    tree_remove(scratch);
    return ok;
}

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

/* An INF file written for these tests (tests/data/inf), as its bytes. */
inline std::string fixture_read(const std::wstring &name)
{
    return file_read(std::wstring(TESTS_DATA) + L"\\inf\\" + name);
}

/* UTF-8 text as UTF-16: little-endian with its mark unless asked otherwise. */
inline std::string utf16_of(const std::string &utf8, bool mark = true, bool big_endian = false)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), NULL, 0);
    std::wstring w((size_t)n, L'\0');
    if (n) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &w[0], n);
    if (mark) w.insert(w.begin(), (wchar_t)0xFEFF);
    std::string out;
    for (wchar_t c : w) {
        char lo = (char)(c & 0xFF), hi = (char)(c >> 8);
        out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

/* The extra corpus of real INF files (TOLVANE_INF_CORPUS) exists beside some
   checkouts only; tests over it skip with this reason when it is absent. */
#define CORPUS_ABSENT "the extra corpus of real INF files (TOLVANE_INF_CORPUS) is absent"

/* A real INF file of the extra corpus. */
inline std::string inf_read(const std::wstring &rel)
{
    return file_read(std::wstring(TESTS_INF) + L"\\" + rel);
}

/* The INF files of one folder of the extra corpus; none when it is absent. */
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

/* Every INF file of the extra corpus; none when it is absent. */
inline std::vector<std::wstring> corpus_list()
{
    std::vector<std::wstring> files = inf_list(L"reactos");
    std::vector<std::wstring> more = inf_list(L"reactos-drivers");
    files.insert(files.end(), more.begin(), more.end());
    return files;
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
