/* parse_test.cpp: the INF cursor, %key% expansion, the date, version and
   feature-score readers, UTF-16 text, reads that must stop at the section end, and
   real INF files. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hash.h"
#include "core/log.h"
#include "core/settings.h"
#include "index/parse.h"
#include "index_testutil.h"

namespace {

class Parse : public ::testing::Test {
protected:
    void SetUp() override { settings_reset(); }
};

/* Reads every key and its values of the text as one section: "key=[v1][v2];key2=;". */
std::string read_all(driverpack_t *pack, char *text, int size)
{
    parse_info_t *p = new parse_info_t;
    parse_create(p, pack);
    parse_section_t sec = {0, size};
    parse_entersection(p, text, &sec);
    std::string out;
    while (parse_nextkey(p)) {
        char *s, *e;
        parse_token(p, &s, &e);
        out += std::string(s, e) + "=";
        while (parse_nextvalue(p)) {
            parse_token(p, &s, &e);
            out += "[" + std::string(s, e) + "]";
        }
        out += ";";
    }
    parse_destroy(p);
    delete p;
    return out;
}

std::string read_text(driverpack_t *pack, std::string text)
{
    return read_all(pack, &text[0], (int)text.size());
}

void define(driverpack_t *pack, const char *key, const char *value)
{
    hash_add(&pack->strings, key, (int)strlen(key), (int)(intptr_t)_strdup(value), HASH_MODE_ADDNEW);
}

TEST_F(Parse, KeysAndValues)
{
    struct {
        const char *text, *want;
    } rows[] = {
        {"Key = a, b ; comment\n", "Key=[a][b];"},
        {"Key =\n", "Key=;"},
        {"Key = a,,b\n", "Key=[a][][b];"},
        {"Key = \"a,b\", c\n", "Key=[a,b][c];"},
        {"no equals here\n   Indented = x\n", "Indented=[x];"},
        {"\"Name\" = x\n", "Name=[x];"},
        {"k = \"a\" , b\n", "k=[a];"},                 /* a blank after a closing quote ends the list */
        {"k = \"open\nnext = 1\n", "k=[open];next=[1];"},  /* an unclosed quote ends at the line end */
        {"; only a comment\n\n\t\\ k=v\r\n", "k=[v];"},
        {"k = a \\ b\n", "k=[a \\ b];"},                 /* a backslash is no continuation */
        {"a = 1 ; x = 2\nb = 3\n", "a=[1];b=[3];"},
        {"k = last", "k=[last];"},                       /* a last line without a line break */
        {"\x1A" "k = v\n", "k=[v];"},
        {"k = ,\n", "k=[];"},
    };
    test_pack_t tp;
    for (auto &r : rows) EXPECT_EQ(read_text(tp.pack, r.text), r.want) << r.text;
}

TEST_F(Parse, Expansion)
{
    test_pack_t tp;
    define(tp.pack, "desc", "Fast NIC");
    define(tp.pack, "foo", "FOO");
    struct {
        const char *text, *want;
    } rows[] = {
        {"k = %Desc%\n", "k=[Fast NIC];"},
        {"k = x%desc%y\n", "k=[xFast NICy];"},
        {"k = %nokey%\n", "k=[%nokey%];"},
        {"k = %NicDesc%\n", "k=[%nicdesc%];"},          /* a missing key stays, lower-cased */
        {"k = %Foo% Bar\n", "k=[FOO bar];"},            /* the tail was lower-cased by the first try */
        {"k = 100%%\n", "k=[100%%];"},
        {"k = %\n", "k=[%];"},
        {"k = a%nokey%desc%b\n", "k=[a%nokeyFast NICb];"}, /* a closing % may open the next key */
        {"%desc% = v\n", "Fast NIC=[v];"},
    };
    for (auto &r : rows) EXPECT_EQ(read_text(tp.pack, r.text), r.want) << r.text;

    /* A value built in the expansion heap stays valid after later expansions moved it. */
    std::string text = "k = x%desc%y";
    for (int i = 0; i < 3000; i++) text += ", a%desc%b";
    text += "\n";
    parse_info_t *p = new parse_info_t;
    parse_create(p, tp.pack);
    parse_section_t sec = {0, (int)text.size()};
    parse_entersection(p, &text[0], &sec);
    ASSERT_TRUE(parse_nextkey(p));
    int n = 0;
    while (parse_nextvalue(p)) n++;
    EXPECT_EQ(n, 3001);
    parse_destroy(p);
    delete p;
}

TEST_F(Parse, LongExpansionIsCut)
{
    test_pack_t tp;
    define(tp.pack, "big", std::string(3000, 'x').c_str());
    std::string got = read_text(tp.pack, "k = %big%%big%\n");
    EXPECT_EQ(got.size(), strlen("k=[];") + PARSE_BUFSIZE - 1);
}

TEST_F(Parse, DateVersionHexbyte)
{
    struct {
        const char *date, *version;
        int day, month, year, v1, v2, v3, v4;
    } rows[] = {
        {"06/21/2006", "10.0.0.1", 21, 6, 2006, 10, 0, 0, 1},
        {"6-21-06", "1.2", 21, 6, 1906, 1, 2, 0, 0},
        {"  12.31.2014", "5.1.2600.0", 31, 12, 2014, 5, 1, 2600, 0},
        {"13/45/2020", "", 45, 13, 2020, 0, 0, 0, 0},
        {"", "x1.2", 0, 0, 1900, 0, 1, 2, 0},
    };
    for (auto &r : rows) {
        datever_t dv = {};
        parse_datefield(r.date, r.date + strlen(r.date), &dv);
        parse_versionfield(r.version, r.version + strlen(r.version), &dv);
        EXPECT_EQ(dv.day, r.day) << r.date;
        EXPECT_EQ(dv.month, r.month) << r.date;
        EXPECT_EQ(dv.year, r.year) << r.date;
        EXPECT_EQ(dv.v1, r.v1) << r.version;
        EXPECT_EQ(dv.v2, r.v2) << r.version;
        EXPECT_EQ(dv.v3, r.v3) << r.version;
        EXPECT_EQ(dv.v4, r.v4) << r.version;
    }
    /* Parts beyond the span read 0 even when digits follow in memory. */
    const char *s = "1.2.3.4";
    datever_t dv = {};
    parse_versionfield(s, s + 3, &dv);
    EXPECT_EQ(dv.v2, 2);
    EXPECT_EQ(dv.v3, 0);

    struct {
        const char *text;
        int want;
    } hex[] = {{"0xFE", 0xFE}, {"0x5", 5}, {"0", 0}, {"0x00FE", 0xFE}, {"FE", 0xFE}, {"fe", 0xFE}, {"0x123", 0x12}, {"", 0}};
    for (auto &h : hex) EXPECT_EQ(parse_hexbyte(h.text, h.text + strlen(h.text)), h.want) << h.text;
}

TEST_F(Parse, Utf16Text)
{
    std::string le("\xFF\xFE" "[\0V\0]\0\n\0", 10);
    EXPECT_TRUE(utf16_test(le.data(), (int)le.size()));
    char out[32];
    EXPECT_EQ(utf16_toansi(out, sizeof out, le.data(), (int)le.size()), 4);
    EXPECT_STREQ(out, "[V]\n");
    std::string nobom("[\0V\0]\0", 6);
    EXPECT_FALSE(utf16_test(nobom.data(), (int)nobom.size())) << "first byte not 0";
    std::string zero("\0[\0V\0]", 6);
    EXPECT_TRUE(utf16_test(zero.data(), (int)zero.size()));
    std::string ansi("\xFF\xFE" "AB", 4 + 0);
    EXPECT_FALSE(utf16_test(ansi.data(), (int)ansi.size())) << "4 bytes are not longer than 4";
    std::string high("\xFF\xFE\x41\x42xx", 6);
    EXPECT_FALSE(utf16_test(high.data(), (int)high.size())) << "fourth byte not 0";
}

/* Reads that end at the very last byte of the text must not touch the next one. */
TEST_F(Parse, ReadsStopAtSectionEnd)
{
    const char *texts[] = {
        "k = \"a\"", "\"", "k = \"", "\"=", "k = a,", "k = %", "k = %a", "k=", "k", ";", "k = \"abc",
        "k = 1.2.", "%x% = %y",
    };
    test_pack_t tp;
    define(tp.pack, "x", "X");
    for (const char *t : texts) {
        guarded_t g(t);
        read_all(tp.pack, g.data, (int)strlen(t));
        /* The records reader's section pass and all of its readers over the same end. */
        std::string whole = std::string("[Version]\nDriverVer=") + t;
        guarded_t g2(whole);
        driverpack_parseinf(tp.pack, L"", L"x.inf", g2.data, (int)whole.size());
    }
    const char *infs[] = {"[", "[Manufacturer", "[Manufacturer]\nm = models", "[strings]\n\"",
                          "[Version]\nfeaturescore=0x", "[M]\nd = inst, \"ID"};
    for (const char *t : infs) {
        guarded_t g(t);
        driverpack_parseinf(tp.pack, L"", L"y.inf", g.data, (int)strlen(t));
    }
    guarded_t g(std::string("\xFF\xFE[\0", 4) + std::string("M\0", 2));
    driverpack_indexinf(tp.pack, L"", L"z.inf", g.data, 6);
    SUCCEED();
}

/* Every real INF file parses; a UTF-16 copy of an ASCII one gives the same records. */
TEST_F(Parse, RealInfFiles)
{
    std::vector<std::wstring> files = inf_list(L"reactos");
    std::vector<std::wstring> more = inf_list(L"reactos-drivers");
    files.insert(files.end(), more.begin(), more.end());
    ASSERT_GT(files.size(), 40u);
    int ascii = 0;
    for (const std::wstring &f : files) {
        std::string text = inf_read(f);
        ASSERT_FALSE(text.empty()) << narrow(f);
        test_pack_t plain, wide;
        plain.add(text, L"x.inf", L"\\");
        ASSERT_EQ(plain.pack->inffile_heap.count, 1) << narrow(f);
        bool is_ascii = true;
        for (unsigned char c : text) is_ascii = is_ascii && c < 0x80;
        if (!is_ascii) continue;
        ascii++;
        std::string utf16 = "\xFF\xFE";
        for (char c : text) utf16 += std::string(1, c) + std::string(1, '\0');
        wide.add(utf16, L"x.inf", L"\\");
        EXPECT_EQ(pack_text(wide.pack), pack_text(plain.pack)) << narrow(f);
    }
    EXPECT_GT(ascii, 10);
}

}  // namespace
