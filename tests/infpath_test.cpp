/* infpath_test.cpp: which folders and names of INF and catalog files a pack may
   record: nothing that leads outside the driver-pack folder once joined to it, nor
   anything that the system's path handling would turn into another path. */
#include <gtest/gtest.h>

#include <string.h>
#include <windows.h>

#include "e2e.h"
#include "index/infpath.h"

namespace {

TEST(InfPath, UnsafePaths)
{
    struct {
        const wchar_t *path;
        bool unsafe;
    } rows[] = {
        {L"a\\b.inf", false},
        {L"x.inf", false},
        {L"a..b\\c.inf", false},
        {L"a.b\\c.inf", false},
        {L" a\\.b\\c.inf", false},          /* leading blanks and dots stay as they are */
        {L"net\\b57\\", false},             /* a folder as records keep it */
        {L"..\\c.inf", true},
        {L"a\\..\\..\\c.inf", true},
        {L"\\c.inf", true},
        {L"C:\\c.inf", true},
        {L"a\"b\\c.inf", true},
        {L"a\\..", true},
        /* The system drops trailing dots and blanks: these would become "..". */
        {L"...\\x.inf", true},
        {L".. \\.. \\x.inf", true},
        {L"a\\ .\\x.inf", true},
        {L"a\\.\\x.inf", true},
        {L" \\x.inf", true},
        /* ... and these another name than the one recorded. */
        {L"drv.\\x.inf", true},
        {L"drv \\x.inf", true},
        {L"x.inf.", true},
        {L"x.inf ", true},
        {L"a/.../x.inf", true},             /* '/' separates too */
    };
    for (auto &r : rows) {
        EXPECT_EQ(infpath_unsafe(r.path) != NULL, r.unsafe) << narrow(r.path);
        EXPECT_EQ(infpath_unsafe_narrow(narrow(r.path).c_str()) != NULL, r.unsafe) << narrow(r.path);
        EXPECT_EQ(infpath_unsafe_stored(r.path) != NULL, r.unsafe) << narrow(r.path);
    }
    EXPECT_NE(infpath_unsafe_narrow("a/../b.inf"), nullptr) << "'/' separates too";
    EXPECT_STREQ(infpath_unsafe(L"a\\...\\x.inf"), "a component of dots and blanks");
    EXPECT_STREQ(infpath_unsafe(L"a.\\x.inf"), "a component ending in a dot or a blank");
}

TEST(InfPath, NarrowFormsWithoutBestFit)
{
    /* Fullwidth forms have no exact ANSI form; best fit would make them "..\\" and ":". */
    char out[64];
    EXPECT_EQ(infpath_tonarrow(L"\xFF0E\xFF0E\xFF3C", out, sizeof out), -1);
    EXPECT_EQ(infpath_tonarrow(L"C\xFF1A\\x.inf", out, sizeof out), -1);
    EXPECT_EQ(infpath_tonarrow(L"net\\b57\\", out, sizeof out), 8);
    EXPECT_STREQ(out, "net\\b57\\");
    EXPECT_STREQ(infpath_unsafe_stored(L"\xFF0E\xFF0E\xFF3C" L"x.inf"), "characters without an exact ANSI form");
    /* Long paths are checked whole, not cut. */
    std::wstring deep;
    for (int i = 0; i < 2000; i++) deep += L"d\\";
    EXPECT_EQ(infpath_unsafe_stored((deep + L"x.inf").c_str()), nullptr);
    EXPECT_NE(infpath_unsafe_stored((deep + L"..\\x.inf").c_str()), nullptr);
}

}  // namespace
