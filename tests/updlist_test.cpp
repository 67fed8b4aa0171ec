/* updlist_test.cpp: the update list over torrent file tables made in the test: what is
   offered and counted, the priorities that the rows' checks ask for (files the program
   would never take are never asked for), and a refresh after the offer changed. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e.h"
#include "update/updlist.h"
#include "update/updstatus.h"

namespace {

struct table_t {
    std::vector<btfile_t> files;
    void add(const std::wstring &path, int64_t size, int priority = 0)
    {
        btfile_t f = {};
        wcscpy(f.path, path.c_str());
        f.size = size;
        f.priority = priority;
        files.push_back(f);
    }
    btfiles_t list() { return btfiles_t{files.data(), (int)files.size()}; }
};

updlist_input_t input(btfiles_t *files, const localpacks_t *locals)
{
    updlist_input_t in = {};
    in.files = files;
    in.locals = locals;
    in.folders = updfolders_t{L"drivers", L"indexes\\VNX", L"tools\\VNX", L"tolvane.exe"};
    return in;
}

TEST(UpdList, ManyPacksStayPacks)
{
    table_t t;
    t.add(L"VNX\\VNX_R171.exe", 1000);
    for (int i = 0; i < 300; i++) t.add(L"VNX\\drivers\\DP_P" + std::to_wstring(i) + L"_2.7z", 100);
    btfiles_t files = t.list();
    localpacks_t none = {};
    updlist_input_t in = input(&files, &none);
    update_list_t list;
    updlist_init(&list);
    updoffer_t offer;
    ASSERT_TRUE(updlist_build(&list, 0, &in, &offer));
    EXPECT_EQ(offer.packs, 300);
    EXPECT_EQ(offer.release, 171);
    EXPECT_EQ(update_offer_value(offer.release, offer.packs) >> 8, 171);
    EXPECT_EQ(list.count, 301);
    EXPECT_EQ(list.rows[0].param, UPD_ROW_APP);
    updlist_free(&list);
}

/* Checking the program row asks for the release and the language file, never for a
   DLL, a settings file or a script beside them; unchecked packs are 0 whatever they
   were before. */
TEST(UpdList, PrioritiesFromChecks)
{
    table_t t;
    t.add(L"VNX\\VNX_R170.exe", 1000, 1);
    t.add(L"VNX\\tools\\VNX\\langs\\Deutsch.txt", 10);
    t.add(L"VNX\\zlib.dll", 10);
    t.add(L"VNX\\settings.cfg", 10);
    t.add(L"VNX\\tools\\VNX\\drivers\\DP_X_1.7z", 10);
    t.add(L"VNX\\drivers\\DP_A_2.7z", 10, 1);
    t.add(L"VNX\\drivers\\DP_B_2.7z", 10);
    t.add(L"VNX\\indexes\\VNX\\DP_A_2.bin", 10);
    btfiles_t files = t.list();
    localpacks_t none = {};
    updlist_input_t in = input(&files, &none);
    update_list_t list;
    updlist_init(&list);
    updoffer_t offer;
    ASSERT_TRUE(updlist_build(&list, 0, &in, &offer));
    ASSERT_EQ(list.count, 4);   /* program, indexes, DP_A, DP_B */
    EXPECT_EQ(offer.packs, 2) << "the pack below tools\\VNX is no driver pack";
    updlist_setcheck(&list, 0, 1);
    updlist_setcheck(&list, 3, 1);
    std::vector<int> prio(files.count, -1);
    updlist_prioritiesfromchecks(&list, &files, &in.folders, prio.data());
    EXPECT_EQ(prio, (std::vector<int>{2, 2, 0, 0, 0, 0, 1, 0}));
    updlist_free(&list);
}

/* A refresh whose rows no longer match (a rescan found the pack meanwhile) lists
   afresh and keeps the checks of the rows that stay. */
TEST(UpdList, RefreshAfterTheOfferChanged)
{
    table_t t;
    t.add(L"VNX\\drivers\\DP_A_2.7z", 10);
    t.add(L"VNX\\drivers\\DP_B_2.7z", 10);
    btfiles_t files = t.list();
    localpacks_t none = {};
    updlist_input_t in = input(&files, &none);
    update_list_t list;
    updlist_init(&list);
    updoffer_t offer;
    ASSERT_TRUE(updlist_build(&list, 0, &in, &offer));
    ASSERT_EQ(list.count, 2);
    updlist_setcheck(&list, 1, 1);

    localpack_t here = {};
    wcscpy(here.path, L"drivers\\DP_A_2.7z");
    here.name = here.path + 8;
    here.name_at = 8;
    here.version = 2;
    localpacks_t locals = {&here, 1};
    in.locals = &locals;
    ASSERT_TRUE(updlist_build(&list, 1, &in, &offer));
    ASSERT_EQ(list.count, 1);
    EXPECT_STREQ(list.rows[0].name, L"DP_B_2.7z");
    EXPECT_EQ(list.rows[0].checked, 1);
    EXPECT_EQ(offer.packs, 1);
    updlist_free(&list);
}

} // namespace
