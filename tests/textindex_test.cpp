/* textindex_test.cpp: text indexes against golden files checked by hand against the
   INF fixtures they come from, and the rules of the format on small fixtures. */
#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"
#include "index_testutil.h"

namespace {

class TextIndex : public ::testing::Test {
protected:
    void SetUp() override { settings_reset(); }
};

/* Compares with tests/data/index/<name>; on a difference the output is left in the
   work folder for inspection. */
void expect_golden(const std::string &got, const std::wstring &name)
{
    std::string want;
    for (char c : file_read(std::wstring(TESTS_DATA) + L"\\index\\" + name))
        if (c != '\r') want += c;
    if (got != want) file_write(std::wstring(TESTS_WORK) + L"\\actual_" + name, got);
    EXPECT_EQ(got, want) << narrow(name);
}

/* The INF fixtures as a pack: decorated and repeated models sections, catalogs per
   architecture, continued lines, doubled quotes, a byte-order mark, a file without a
   final line break, and a UTF-16 copy and a plain copy that list each other. */
TEST_F(TextIndex, InfFixturesMatchGolden)
{
    test_pack_t tp(L"DP_Test_1.7z");
    tp.add(fixture_read(L"display.inf"), L"display.inf", L"video\\");
    tp.add(fixture_read(L"network.inf"), L"network.inf", L"lan\\");
    tp.add(fixture_read(L"storage.inf"), L"storage.inf", L"storage\\");
    tp.add(fixture_read(L"wlan.inf"), L"wlan.inf", L"lan\\wireless\\");
    tp.add(fixture_read(L"chipset.inf"), L"chipset.inf", L"");
    tp.add(utf16_of(fixture_read(L"display.inf")), L"display16.inf", L"video\\unicode\\");
    expect_golden(pack_text(tp.pack), L"DP_Test_1.txt");
}

TEST_F(TextIndex, FormatRules)
{
    test_pack_t empty(L"empty.7z");
    EXPECT_EQ(pack_text(empty.pack), "drivers\\empty.7z (0 inf files)\n  HWIDS:1/0\n");

    test_pack_t tp(L"rules.7z");
    tp.add("[Manufacturer]\n%Mfg% = Models, NTamd64.10.0, NTx86\n"
           "[Models]\nd1 = Inst, ID_A, ID_B\n"
           "[Models.NTamd64.10.0]\nd2 = Inst, ID_C\n"
           "[Models.NTx86]\nd3 = Inst, ID_D\n[Strings]\nMfg=Acme\n");
    expect_golden(pack_text(tp.pack), L"rules.txt");
}

/* A description longer than a line buffer is written whole, with its line feed. */
TEST_F(TextIndex, LongDescriptionKeepsItsLine)
{
    test_pack_t tp(L"long.7z");
    std::string desc(20000, 'd');
    desc[0] = 'A';
    desc.back() = 'Z';
    tp.add("[Manufacturer]\nm = M\n[M]\n%D% = Inst, ID_LONG\n[Inst]\n[Strings]\nD = \"" + desc + "\"\n");
    std::string text = pack_text(tp.pack);
    EXPECT_NE(text.find("\t" + desc + "\n          feature:"), std::string::npos) << text.size();
}

/* collection_writetxt names each file after its pack, in the text-index folder. */
TEST_F(TextIndex, FilesPerPack)
{
    std::wstring dir = e2e_workdir(L"textindex_files");
    collection_t col;
    collection_create(&col, L"drivers", L"indexes", dir.c_str(), OPT_COMPRESSINDEX, 0);
    collection_addpack(&col, L"drivers", PACK0_NAME);
    collection_addpack(&col, L"drivers\\Old Packs", L"DP_X_2.7z");
    collection_writetxt(&col);
    EXPECT_TRUE(file_exists(dir + L"\\unpacked.txt"));
    std::string text = file_read(dir + L"\\DP_X_2_Old_Packs.txt");
    EXPECT_EQ(text, "drivers\\Old Packs\\DP_X_2.7z (0 inf files)\r\n  HWIDS:1/0\r\n");
    collection_destroy(&col);
}

}  // namespace

namespace {

/* Identical INF files: each group's first file lists the others and every other
   one the first, so the lines grow with the number of files. */
TEST_F(TextIndex, DuplicatesAreListedOncePerFile)
{
    test_pack_t tp(L"dups.7z");
    const std::string same = "[Version]\nClass=Net\n[Manufacturer]\nm = M\n[M]\nd = I, PCI\\VEN_1\n[I]\n";
    const int n = 2000;  /* every file under every other would be four million lines */
    for (int i = 0; i < n; i++) tp.add(same, (L"same" + std::to_wstring(i) + L".inf").c_str());
    tp.add("[Version]\nClass=Other\n", L"other.inf");
    tp.add("[Version]\nClass=Pair\n", L"p1.inf", L"x\\");
    tp.add("[Version]\nClass=Pair\n", L"p2.inf", L"y\\");
    std::string text = pack_text(tp.pack);
    size_t lines = 0;
    for (size_t at = text.find("\n**"); at != std::string::npos; at = text.find("\n**", at + 1)) lines++;
    EXPECT_EQ(lines, 2 * (size_t)(n - 1) + 2);
    /* The first lists every other; a later one names the first only. */
    size_t first = text.find("  sub\\same0.inf ("), second = text.find("  sub\\same1.inf (");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(text.find("**sub\\same1999.inf\n", first), std::string::npos);
    EXPECT_EQ(text.substr(text.find('\n', second) + 1, 17), "**sub\\same0.inf\n ");
    EXPECT_NE(text.find("  x\\p1.inf (21 bytes)\n**y\\p2.inf\n"), std::string::npos) << "a pair lists each other";
    EXPECT_NE(text.find("  y\\p2.inf (21 bytes)\n**x\\p1.inf\n"), std::string::npos);
    EXPECT_EQ(text.find("other.inf (20 bytes)\n**"), std::string::npos);
}

}  // namespace
