/* packname_test.cpp: pack versions and prefixes, and the older local pack, which has
   exactly the new pack's prefix: another vendor's pack whose name only begins the
   same way is never taken for it. */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "e2e.h"
#include "update/packname.h"

namespace {

TEST(PackName, Versions)
{
    const struct {
        const char *name;
        int version;
    } rows[] = {
        {"DP_Audio_150.7z", 150}, {"DP_LAN_Realtek_14.7z", 14}, {"DP_x_2_7.7z", 2}, {"DP_Video.7z", 0},
        {"DP_3D_1.7z", 3}, {"_5", 5}, {"DP_x_99999999999.7z", 2147483647}, {"", 0}, {"DP_x_", 0},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(packname_version(row.name), row.version) << row.name;
        EXPECT_EQ(packname_wversion(widen(row.name).c_str()), row.version) << row.name;
    }
}

TEST(PackName, SamePrefixIsExact)
{
    const struct {
        const wchar_t *a, *b;
        bool same;
    } rows[] = {
        {L"DP_LAN_15.7z", L"DP_LAN_14.7z", true},
        {L"DP_LAN_15.7z", L"dp_lan_9.7z", true},
        {L"DP_LAN_15.7z", L"DP_LAN_Realtek_14.7z", false},
        {L"DP_LAN_Realtek_16.7z", L"DP_LAN_14.7z", false},
        {L"DP_LAN_15.7z", L"XDP_LAN_14.7z", false},
        {L"DP_Video.7z", L"DP_Video.7z", false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(packname_sameprefix(row.a, row.b) != 0, row.same) << narrow(row.a) << " " << narrow(row.b);
}

/* The folder walk with more packs than its first allocation holds: every name stays
   readable after the list grew. */
TEST(PackName, LocalPacksNewestOfExactPrefix)
{
    std::wstring dir = e2e_workdir(L"packname_local");
    CreateDirectoryW((dir + L"\\sub").c_str(), NULL);
    for (int i = 0; i < 70; i++) file_write(dir + L"\\DP_Fill" + std::to_wstring(i) + L"_1.7z", "x");
    file_write(dir + L"\\DP_LAN_14.7z", "x");
    file_write(dir + L"\\sub\\DP_LAN_15.7z", "x");
    file_write(dir + L"\\DP_LAN_Realtek_30.7z", "x");
    file_write(dir + L"\\DP_LAN_20.txt", "not a pack");
    localpacks_t list;
    EXPECT_EQ(localpacks_scan(&list, dir.c_str()), 73);
    for (int i = 0; i < list.count; i++) EXPECT_EQ(list.packs[i].name, list.packs[i].path + list.packs[i].name_at);
    const localpack_t *newest = localpacks_newest(&list, L"DP_LAN_16.7z");
    ASSERT_NE(newest, nullptr);
    EXPECT_STREQ(newest->name, L"DP_LAN_15.7z");
    EXPECT_EQ(packname_localversion(&list, L"DP_LAN_16.7z"), 15);
    EXPECT_EQ(packname_localversion(&list, L"DP_Audio_1.7z"), 0);
    localpacks_free(&list);
    EXPECT_EQ(localpacks_scan(&list, (dir + L"\\missing").c_str()), 0);
}

} // namespace
