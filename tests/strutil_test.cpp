/* strutil_test.cpp: case mapping, copies, bounded replacement and expansion, blank
   skipping and in-place narrowing. */
#include <gtest/gtest.h>

#include <ctype.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "core/strutil.h"

TEST(MemCase, MapsOnlyTheGivenBytes)
{
    struct Row {
        const char *text;
        int n;
        const char *upper, *lower;
    } rows[] = {
        {"AbC xyz-09", 10, "ABC XYZ-09", "abc xyz-09"},
        {"abcdef", 3, "ABCdef", "abcdef"},
        {"ABCDEF", 0, "ABCDEF", "ABCDEF"},
        /* Bytes above 127 go through the functions as unsigned char; the C locale
           of the tests leaves them as they are. */
        {"\x80\xC4\xFFz", 4, "\x80\xC4\xFFZ", "\x80\xC4\xFFz"},
    };
    for (const Row &r : rows) {
        std::string up(r.text), low(r.text);
        mem_toupper(&up[0], r.n);
        mem_tolower(&low[0], r.n);
        EXPECT_EQ(up, r.upper) << r.text;
        EXPECT_EQ(low, r.lower) << r.text;
    }
}

/* The helpers map ASCII themselves: every byte must still come out as the C
   library maps it, in single-byte and double-byte code pages alike. */
TEST(MemCase, EveryByteAsTheLibraryMapsItInEveryCodePage)
{
    std::string saved = setlocale(LC_ALL, NULL);
    for (const char *loc : {"C", ".1252", ".1254", ".1251", ".932"}) {
        ASSERT_NE(setlocale(LC_ALL, loc), nullptr) << loc;
        for (int c = 0; c < 256; c++) {
            char up = (char)c, low = (char)c;
            mem_toupper(&up, 1);
            mem_tolower(&low, 1);
            EXPECT_EQ((unsigned char)up, (unsigned char)toupper(c)) << loc << " byte " << c;
            EXPECT_EQ((unsigned char)low, (unsigned char)tolower(c)) << loc << " byte " << c;
        }
    }
    setlocale(LC_ALL, saved.c_str());
}

TEST(StrdupLower, CopiesLowerCased)
{
    const char *rows[][2] = {{"", ""}, {"MiXeD Case", "mixed case"}, {"pci\\ven_8086", "pci\\ven_8086"}};
    for (auto &r : rows) {
        char *copy = strdup_lower(r[0]);
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy, r[1]);
        EXPECT_NE(copy, r[0]);
        free(copy);
    }
}

TEST(Memdupz, CopiesEmbeddedZerosAndTerminates)
{
    char *copy = memdupz("a\0b", 3);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(memcmp(copy, "a\0b\0", 4), 0);
    free(copy);
    copy = memdupz("xyz", 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], 0);
    free(copy);
    EXPECT_EQ(memdupz("x", -1), nullptr);
}

TEST(Wstrreplace, ReplacesTheFirstOccurrenceWithinTheCapacity)
{
    struct Row {
        const wchar_t *text;
        int capacity;
        const wchar_t *pattern, *replacement;
        int result;
        const wchar_t *expected;
    } rows[] = {
        {L"%windir%\\inf", 64, L"%WinDir%", L"C:\\Windows", 1, L"C:\\Windows\\inf"},
        {L"aXbxc", 64, L"x", L"--", 1, L"a--bxc"},
        {L"long pattern here", 64, L"PATTERN", L"p", 1, L"long p here"},
        {L"abc", 64, L"c", L"", 1, L"ab"},
        {L"abc", 64, L"q", L"zz", 0, L"abc"},
        {L"abc", 64, L"", L"zz", 0, L"abc"},
        /* "abXXXc" needs 7 characters with its terminator. */
        {L"abc", 7, L"b", L"bXXX", 1, L"abXXXc"},
        {L"abc", 6, L"b", L"bXXX", 0, L"abc"},
        {L"abc", 0, L"b", L"x", 0, L"abc"},
    };
    for (const Row &r : rows) {
        /* Guard characters behind the capacity show a write past it. */
        wchar_t buf[64];
        wmemset(buf, L'#', 64);
        wcscpy(buf, r.text);
        EXPECT_EQ(wstrreplace(buf, r.capacity, r.pattern, r.replacement), r.result) << r.text;
        EXPECT_STREQ(buf, r.expected);
        int keep = std::max(r.capacity, (int)wcslen(r.text) + 1);
        for (int i = keep; i < 64; i++) EXPECT_EQ(buf[i], L'#') << "written past the capacity at " << i;
    }
}

class Expandenv : public testing::Test {
protected:
    void SetUp() override
    {
        SetEnvironmentVariableW(L"TOLVANE_T", L"C:\\drv");
        std::wstring big(20000, L'v');
        SetEnvironmentVariableW(L"TOLVANE_BIG", big.c_str());
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(L"TOLVANE_T", NULL);
        SetEnvironmentVariableW(L"TOLVANE_BIG", NULL);
    }
};

TEST_F(Expandenv, ExpandsWhatFitsAndLeavesTheRestUnchanged)
{
    struct Row {
        const wchar_t *path;
        int capacity;
        int result;
        const wchar_t *expected;
    } rows[] = {
        {L"%TOLVANE_T%\\x", 4096, 1, L"C:\\drv\\x"},
        {L"no variables", 4096, 1, L"no variables"},
        {L"%TOLVANE_UNSET_VAR%", 4096, 1, L"%TOLVANE_UNSET_VAR%"},
        /* "C:\drv\x" is 8 characters and its terminator. */
        {L"%TOLVANE_T%\\x", 9, 1, L"C:\\drv\\x"},
        {L"%TOLVANE_T%\\x", 8, 0, L"%TOLVANE_T%\\x"},
        /* 40000 characters: more than any expansion holds. */
        {L"%TOLVANE_BIG%%TOLVANE_BIG%", 4096, 0, L"%TOLVANE_BIG%%TOLVANE_BIG%"},
    };
    for (const Row &r : rows) {
        wchar_t buf[64];
        wcscpy(buf, r.path);
        EXPECT_EQ(expandenv(buf, r.capacity), r.result) << r.path;
        EXPECT_STREQ(buf, r.expected);
    }
}

TEST(WskipBlanks, SkipsTheSixBlanksOnly)
{
    struct Row {
        const wchar_t *text;
        int skipped;
    } rows[] = {
        {L"", 0},
        {L"x", 0},
        {L" \t\n\v\f\rx ", 6},
        {L"   ", 3},
        {L"\x00A0x", 0},  /* no-break space is not a blank here */
        {L"\x001Cx", 0},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(wskip_blanks(r.text) - r.text, r.skipped) << (int)r.text[0];
        wchar_t buf[16];
        wcscpy(buf, r.text);
        wchar_t *p = wskip_blanks(buf);
        EXPECT_EQ(p - buf, r.skipped);
    }
}

TEST(WnarrowInplace, KeepsTheLowByteOfEachCharacter)
{
    struct Row {
        const wchar_t *text;
        const char *narrow;
        int bytes;
    } rows[] = {
        {L"", "", 1},
        {L"abc", "abc", 4},
        {L"PCI\\VEN_8086&DEV_1234", "PCI\\VEN_8086&DEV_1234", 22},
        {L"\x0141\x00E9z", "\x41\xE9z", 4},
    };
    for (const Row &r : rows) {
        wchar_t buf[64];
        wcscpy(buf, r.text);
        EXPECT_EQ(wnarrow_inplace(buf), r.bytes);
        EXPECT_EQ(memcmp(buf, r.narrow, r.bytes), 0) << r.narrow;
    }
}
