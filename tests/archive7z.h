/* archive7z.h: a 7z archive opened with the LZMA SDK's C reader as the collection
   load opens one, for tests that check what the reader or the block stream make of
   a pack. */
#ifndef TOLVANE_TESTS_ARCHIVE7Z_H
#define TOLVANE_TESTS_ARCHIVE7Z_H

#include <string>
#include <vector>

extern "C" {
#include "7z.h"
#include "7zAlloc.h"
#include "7zCrc.h"
#include "7zFile.h"
}

struct archive7z_t {
    CFileInStream file;
    CLookToRead look;
    CSzArEx db;
    ISzAlloc main_alloc = {SzAlloc, SzFree};
    ISzAlloc temp_alloc = {SzAllocTemp, SzFreeTemp};
    bool file_open = false;
    SRes res = SZ_ERROR_READ;     /* what SzArEx_Open gave */
    bool open = false;            /* res is SZ_OK */
    explicit archive7z_t(const std::wstring &path)
    {
        SzArEx_Init(&db);
        if (InFile_OpenW(&file.file, path.c_str()) != 0) return;
        file_open = true;
        FileInStream_CreateVTable(&file);
        LookToRead_CreateVTable(&look, False);
        look.realStream = &file.s;
        LookToRead_Init(&look);
        CrcGenerateTable();
        res = SzArEx_Open(&db, &look.s, &main_alloc, &temp_alloc);
        open = res == SZ_OK;
    }
    ~archive7z_t()
    {
        SzArEx_Free(&db, &main_alloc);
        if (file_open) File_Close(&file.file);
    }
    archive7z_t(const archive7z_t &) = delete;
    archive7z_t &operator=(const archive7z_t &) = delete;
    /* Entry i's name, with backslashes. */
    std::wstring name(UInt32 i) const
    {
        size_t n = SzArEx_GetFileNameUtf16(&db, i, NULL);
        std::vector<UInt16> buf(n + 1, 0);
        SzArEx_GetFileNameUtf16(&db, i, buf.data());
        std::wstring s;
        for (size_t k = 0; k < n && buf[k]; k++) s += buf[k] == '/' ? L'\\' : (wchar_t)buf[k];
        return s;
    }
};

#endif
