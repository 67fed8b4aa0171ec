/* updpath_test.cpp: what a torrent path may become: the known kinds with their
   destinations (folder names replaced only as the leading component), and every
   unsafe or unknown path refused before anything is made for it. */
#include <gtest/gtest.h>

#include "update/updpath.h"

namespace {

const updfolders_t FOLDERS = {L"D:\\packs", L"idx", L"data", L"tolvane.exe"};

struct path_row_t {
    const wchar_t *path;        /* as the torrent names it, top folder first */
    int kind;
    const wchar_t *dest;        /* the destination, or a part of the refusal's reason */
};

const path_row_t ROWS[] = {
    {L"VNX\\drivers\\DP_LAN_15.7z", UPDFILE_PACK, L"D:\\packs\\DP_LAN_15.7z"},
    {L"VNX\\DRIVERS\\sub\\DP_LAN_15.7z", UPDFILE_PACK, L"D:\\packs\\sub\\DP_LAN_15.7z"},
    {L"VNX\\indexes\\VNX\\DP_LAN_15.bin", UPDFILE_INDEX, L"idx\\_P_LAN_15.bin"},
    {L"VNX\\tools\\VNX\\langs\\Deutsch.txt", UPDFILE_DATA, L"data\\langs\\Deutsch.txt"},
    {L"VNX\\tools\\VNX\\themes\\Blue.webp", UPDFILE_DATA, L"data\\themes\\Blue.webp"},
    {L"VNX\\VNX_R170.exe", UPDFILE_RELEASE, L"VNX_R170.exe"},
    /* "drivers" inside a name or a later folder stays as it is. */
    {L"VNX\\tools\\VNX\\themes\\drivers_blue.txt", UPDFILE_DATA, L"data\\themes\\drivers_blue.txt"},
    {L"VNX\\tools\\VNX\\langs\\drivers\\x.txt", UPDFILE_REFUSED, L"language or theme"},
    {L"VNX\\old\\drivers\\DP_LAN_15.7z", UPDFILE_REFUSED, L"kind"},
    /* Unsafe paths. */
    {L"VNX\\drivers\\..\\..\\up.7z", UPDFILE_REFUSED, L"dots"},
    {L"VNX\\..\\x.7z", UPDFILE_REFUSED, L"dots"},
    {L"VNX\\drivers\\. \\x.7z", UPDFILE_REFUSED, L"dots"},
    {L"VNX\\\\drivers\\x.7z", UPDFILE_REFUSED, L"empty"},
    {L"VNX\\C:\\Windows\\x.exe", UPDFILE_REFUSED, L"drive"},
    {L"VNX\\drivers\\x.7z:stream", UPDFILE_REFUSED, L"drive or stream"},
    {L"VNX\\drivers\\DP_LAN_15.7z.", UPDFILE_REFUSED, L"ending"},
    {L"VNX\\drivers\\CON.7z", UPDFILE_REFUSED, L"reserved"},
    {L"VNX\\drivers\\nul", UPDFILE_REFUSED, L"reserved"},
    {L"VNX\\indexes\\VNX\\COM1.DP_x.bin", UPDFILE_REFUSED, L"reserved"},
    {L"VNX\\tools\\VNX\\langs\\LPT9 .txt", UPDFILE_REFUSED, L"reserved"},
    {L"VNX\\drivers\\a?b.7z", UPDFILE_REFUSED, L"character"},
    {L"VNX", UPDFILE_REFUSED, L"no path"},
    /* Kinds the program never takes. */
    {L"VNX\\settings.cfg", UPDFILE_REFUSED, L"kind"},
    {L"VNX\\tools\\VNX\\settings.cfg", UPDFILE_REFUSED, L"language or theme"},
    {L"VNX\\tools\\VNX\\langs\\x.dll", UPDFILE_REFUSED, L"language or theme"},
    {L"VNX\\zlib.dll", UPDFILE_REFUSED, L"kind"},
    {L"VNX\\drivers\\zlib.dll", UPDFILE_REFUSED, L"not a driver pack"},
    {L"VNX\\autorun.inf", UPDFILE_REFUSED, L"autorun"},
    {L"VNX\\drivers\\autorun.inf\\x.7z", UPDFILE_REFUSED, L"autorun"},
    {L"VNX\\run.bat", UPDFILE_REFUSED, L"batch"},
    {L"VNX\\drivers\\DP_x_1.bat.7z", UPDFILE_REFUSED, L"batch"},
    {L"VNX\\tolvane.exe", UPDFILE_REFUSED, L"running program"},
    {L"VNX\\TOLVANE.EXE", UPDFILE_REFUSED, L"running program"},
    {L"VNX\\tools\\new.exe", UPDFILE_REFUSED, L"kind"},
    {L"VNX\\indexes\\VNX\\readme.bin", UPDFILE_REFUSED, L"index"},
    {L"VNX\\indexes\\VNX\\txt\\DP_x.bin", UPDFILE_REFUSED, L"index"},
};

TEST(UpdPath, KindsAndDestinations)
{
    for (const path_row_t &row : ROWS) {
        updpath_t out;
        updpath_classify(row.path, &FOLDERS, &out);
        SCOPED_TRACE(::testing::Message() << "path " << ::testing::PrintToString(std::wstring(row.path)));
        EXPECT_EQ(out.kind, row.kind);
        if (row.kind == UPDFILE_REFUSED) {
            ASSERT_NE(out.reason, nullptr);
            EXPECT_NE(wcsstr(out.reason, row.dest), nullptr) << ::testing::PrintToString(std::wstring(out.reason));
            EXPECT_STREQ(out.dest, L"");
        } else {
            EXPECT_STREQ(out.dest, row.dest);
            EXPECT_EQ(out.reason, nullptr);
        }
    }
}

TEST(UpdPath, TooLongIsRefused)
{
    std::wstring path = L"VNX\\drivers\\" + std::wstring(UPDPATH_MAX, L'a') + L".7z";
    updpath_t out;
    updpath_classify(path.c_str(), &FOLDERS, &out);
    EXPECT_EQ(out.kind, UPDFILE_REFUSED);
}

} // namespace
