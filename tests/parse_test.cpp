/* parse_test.cpp: the INF cursor, %key% expansion, the date, version and
   feature-score readers, marked and UTF-16 text, the INF fixtures read alike by the
   system's own parser (SetupAPI), reads that must stop at the section end, and the
   real INF files of the extra corpus. */
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>
#include <windows.h>
#include <setupapi.h>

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
    driverpack_putstring(pack, key, (int)strlen(key), value, (int)strlen(value));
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
        {"k = \"a\" , b\n", "k=[a][b];"},              /* a blank after a closing quote */
        {"k = \"a \" , b\n", "k=[a ][b];"},            /* blanks inside quotes stay */
        {"k = \"a\" \"b\", c\n", "k=[a b][c];"},          /* quoted pieces join */
        {"k = \"a\"b, c\n", "k=[ab][c];"},
        {"k = \"open\nnext = 1\n", "k=[open];next=[1];"},  /* an unclosed quote ends at the line end */
        {"k = \"say \"\"hi\"\" now\", z\n", "k=[say \"hi\" now][z];"},  /* a doubled quote is one quote */
        {"k = \"p\"\"\", q\n", "k=[p\"][q];"},
        {"k = \"\"\"\"\n", "k=[\"];"},
        {"k = \"\", x\n", "k=[][x];"},
        {"k = \"open\"\"\nnext = 1\n", "k=[open\"];next=[1];"},
        /* A backslash that ends a line continues it. */
        {"k = a, \\\n   b, c\n", "k=[a][b][c];"},
        {"k = a, \\\r\n\tb\r\nn = 1\r\n", "k=[a][b];n=[1];"},
        {"k = PCI\\VEN_1, \\ ; more\n  PCI\\VEN_2\n", "k=[PCI\\VEN_1][PCI\\VEN_2];"},
        {"k = abc\\\n  def, g\n", "k=[abcdef][g];"},
        {"k = a \\\n  b\n", "k=[ab];"},
        {"k = \\\n  v\n", "k=[v];"},
        {"k = \"a\", \\\n \"b\"\n", "k=[a][b];"},
        {"k = a, \\\n\nnext = 1\n", "k=[a];next=[1];"},    /* onto an empty line: the line ends */
        {"k = a, \\\n; note\nnext = 1\n", "k=[a];next=[1];"},
        {"k = a, \\", "k=[a];"},                       /* at the section end */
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

/* Lines that each expand to a buffer's worth, thousands of them: the cursor's heap
   holds the current token only, and every token still reads whole. */
TEST_F(Parse, ExpansionHeapHoldsOneToken)
{
    test_pack_t tp;
    define(tp.pack, "a", std::string(3000, 'a').c_str());
    std::string text;
    for (int i = 0; i < 2000; i++) text += "x" + std::to_string(i) + "=%a%%a%, y%a%\n";
    parse_info_t *p = new parse_info_t;
    parse_create(p, tp.pack);
    parse_section_t sec = {0, (int)text.size()};
    parse_entersection(p, &text[0], &sec);
    int lines = 0, most = 0;
    while (parse_nextkey(p)) {
        lines++;
        char *s, *e;
        ASSERT_TRUE(parse_nextvalue(p));
        EXPECT_EQ(parse_token(p, &s, &e), PARSE_BUFSIZE - 1);
        EXPECT_EQ(std::string(s, e), std::string(PARSE_BUFSIZE - 1, 'a'));
        if (p->heap.used > most) most = p->heap.used;
        ASSERT_TRUE(parse_nextvalue(p));
        EXPECT_EQ(parse_token(p, &s, &e), 3001);
        EXPECT_EQ(*s, 'y');
        if (p->heap.used > most) most = p->heap.used;
    }
    EXPECT_EQ(lines, 2000);
    EXPECT_LE(most, PARSE_BUFSIZE);
    EXPECT_LE(p->heap.capacity, PARSE_HEAPSIZE);
    logcap_begin();
    parse_destroy(p);
    std::string log = logcap_end();
    delete p;
    EXPECT_NE(log.find("Parse_used " + std::to_string(2000 * (PARSE_BUFSIZE + 3002))), std::string::npos) << log;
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

/* The encodings INF files come in: {bytes, ANSI text wanted, or NULL when the text
   is taken as it stands}. The ANSI forms of non-ASCII texts come from the code page. */
TEST_F(Parse, TextEncodings)
{
    const std::wstring word = L"[Ger\x00E4t]\r\n";
    const std::string ansi_word = narrow(word);
    auto le = [](const std::wstring &w) {
        std::string s;
        for (wchar_t c : w) s += std::string(1, (char)(c & 0xFF)) + std::string(1, (char)(c >> 8));
        return s;
    };
    auto be = [](const std::wstring &w) {
        std::string s;
        for (wchar_t c : w) s += std::string(1, (char)(c >> 8)) + std::string(1, (char)(c & 0xFF));
        return s;
    };
    struct {
        const char *what;
        std::string bytes;
        const char *want;
    } rows[] = {
        {"UTF-16 LE with its mark", "\xFF\xFE" + le(word), ansi_word.c_str()},
        {"UTF-16 LE without a mark", le(word), ansi_word.c_str()},
        {"UTF-16 BE with its mark", "\xFE\xFF" + be(word), ansi_word.c_str()},
        {"UTF-16 BE without a mark", be(word), ansi_word.c_str()},
        {"UTF-8 with its mark", "\xEF\xBB\xBF[Ger\xC3\xA4t]\r\n", ansi_word.c_str()},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", ""},
        {"UTF-16 mark alone, 4 bytes", std::string("\xFF\xFE" "A\0", 4), NULL},
        {"FF FE and a character whose high byte is not 0", "\xFF\xFE\x41\x42xx", NULL},
        {"ANSI", "[Version]\r\n", NULL},
        {"an odd last byte of UTF-16", le(L"[V]") + "x", "[V]"},
    };
    for (auto &r : rows) {
        int size = (int)r.bytes.size();
        EXPECT_EQ(utf16_test(r.bytes.data(), size) != 0, r.want != NULL) << r.what;
        if (!r.want) continue;
        int need = utf16_ansisize(r.bytes.data(), size);
        EXPECT_EQ(need, (int)strlen(r.want)) << r.what;
        std::vector<char> out((size_t)need + 1, 'x');
        EXPECT_EQ(utf16_toansi(out.data(), need + 1, r.bytes.data(), size), need) << r.what;
        EXPECT_STREQ(out.data(), r.want) << r.what;
    }

    /* Too little room converts nothing rather than writing past it. */
    std::string text = "\xFF\xFE" + le(L"[Version]\r\n");
    char small[8] = "zzzzzzz";
    verbose |= LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    EXPECT_EQ(utf16_toansi(small, 4, text.data(), (int)text.size()), 0);
    EXPECT_NE(logcap_end().find("Error:122"), std::string::npos);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(small[4], 'z');
    char one[2] = "z";
    EXPECT_EQ(utf16_toansi(one, 1, text.data(), (int)text.size()), 0);
    EXPECT_EQ(one[1], 0);

    /* Long texts go through the conversion in pieces of 4096 units or bytes: the
       character of two units (four bytes of UTF-8) at the end of the first piece, and
       the characters after it, stay whole. */
    std::wstring longw = L"[V]" + std::wstring(4092, L'a') + L"\xD83D\xDE00";
    for (int i = 0; i < 5000; i++) longw += (i % 7 == 0) ? std::wstring(L"\xD83D\xDE00") : std::wstring(L"ab\x00E4");
    std::string want = narrow(longw);
    for (const std::string &bytes : {"\xFF\xFE" + le(longw), be(longw)}) {
        int need = utf16_ansisize(bytes.data(), (int)bytes.size());
        ASSERT_EQ(need, (int)want.size());
        std::vector<char> out((size_t)need + 1);
        utf16_toansi(out.data(), need + 1, bytes.data(), (int)bytes.size());
        EXPECT_TRUE(std::string(out.data()) == want) << bytes.size();
    }
    int n8 = WideCharToMultiByte(CP_UTF8, 0, longw.data(), (int)longw.size(), NULL, 0, NULL, NULL);
    std::string u8(n8, '\0');
    WideCharToMultiByte(CP_UTF8, 0, longw.data(), (int)longw.size(), &u8[0], n8, NULL, NULL);
    u8 = "\xEF\xBB\xBF" + u8;
    int need = utf16_ansisize(u8.data(), (int)u8.size());
    ASSERT_EQ(need, (int)want.size());
    std::vector<char> out((size_t)need + 1);
    utf16_toansi(out.data(), need + 1, u8.data(), (int)u8.size());
    EXPECT_TRUE(std::string(out.data()) == want) << u8.size();
}

/* INF files that start with a byte-order mark, or are UTF-16 without one or
   big-endian, give the same records as the plain text. */
TEST_F(Parse, MarkedAndWideInfFiles)
{
    const std::string ansi = "[Version]\r\nClass=Net\r\nDriverVer=06/21/2006,10.0.0.1\r\n[Manufacturer]\r\n"
                             "m = Models\r\n[Models]\r\nd = Inst, PCI\\VEN_1\r\n";
    std::wstring w = widen(ansi);
    std::string le, be;
    for (wchar_t c : w) {
        le += std::string(1, (char)(c & 0xFF)) + std::string(1, (char)(c >> 8));
        be += std::string(1, (char)(c >> 8)) + std::string(1, (char)(c & 0xFF));
    }
    test_pack_t plain;
    plain.add(ansi);
    const std::string want = pack_text(plain.pack);
    ASSERT_NE(want.find("class                       Net"), std::string::npos) << want;
    struct {
        const char *what;
        std::string bytes;
    } rows[] = {
        {"UTF-8 mark", "\xEF\xBB\xBF" + ansi},
        {"UTF-16 LE mark", "\xFF\xFE" + le},
        {"UTF-16 LE", le},
        {"UTF-16 BE mark", "\xFE\xFF" + be},
        {"UTF-16 BE", be},
    };
    for (auto &r : rows) {
        test_pack_t tp;
        tp.add(r.bytes);
        EXPECT_EQ(pack_text(tp.pack), want) << r.what;
        EXPECT_EQ(tp.pack->inffiles[0].date.year, 2006) << r.what;
    }
}

/* One INF file opened by SetupAPI, the system's own INF parser: the oracle of how
   lines split into keys and values. */
class Oracle {
public:
    explicit Oracle(const std::wstring &path)
    {
        UINT line = 0;
        inf_ = SetupOpenInfFileW(path.c_str(), NULL, INF_STYLE_WIN4, &line);
    }
    ~Oracle()
    {
        if (inf_ != INVALID_HANDLE_VALUE) SetupCloseInfFile(inf_);
    }
    bool open() const { return inf_ != INVALID_HANDLE_VALUE; }

    /* The fields of each line of a section, the key first, in the ANSI code page. */
    std::vector<std::vector<std::string>> lines(const std::string &section, const char *key = NULL) const
    {
        std::vector<std::vector<std::string>> out;
        INFCONTEXT c;
        std::wstring wkey = key ? widen(key) : L"";
        if (!SetupFindFirstLineW(inf_, widen(section).c_str(), key ? wkey.c_str() : NULL, &c)) return out;
        do {
            std::vector<std::string> fields;
            for (DWORD i = 0; i <= SetupGetFieldCount(&c); i++) fields.push_back(field(&c, i));
            out.push_back(fields);
        } while (key ? SetupFindNextMatchLineW(&c, wkey.c_str(), &c) : SetupFindNextLine(&c, &c));
        return out;
    }

private:
    static std::string field(INFCONTEXT *c, DWORD i)
    {
        DWORD need = 0;
        if (!SetupGetStringFieldW(c, i, NULL, 0, &need) || need == 0) return "";
        std::wstring w(need, L'\0');
        if (!SetupGetStringFieldW(c, i, &w[0], need, NULL)) return "";
        w.resize(need - 1);
        return narrow(w);
    }
    HINF inf_ = INVALID_HANDLE_VALUE;
};

std::string lower(std::string s)
{
    for (char &c : s) c = (char)tolower((unsigned char)c);
    return s;
}

std::string upper(std::string s)
{
    for (char &c : s) c = (char)toupper((unsigned char)c);
    return s;
}

std::string date_text(const datever_t &d)
{
    char buf[96];
    snprintf(buf, sizeof buf, "date %d/%d/%d version %d.%d.%d.%d\n", d.month, d.day, d.year, d.v1, d.v2, d.v3, d.v4);
    return buf;
}

/* The section a model line's feature score comes from: the found name, the first of
   a "$" list; "" when there is none or it is the models section itself. */
std::string score_section(const std::string &found, const std::string &models)
{
    if (found == "{missing}" || found == models) return "";
    if (!found.empty() && found[0] == '$') return found.substr(1, found.find(',') - 1);
    return found;
}

/* The records of an INF file as text, so that ours and SetupAPI's reading can be
   compared: [version] columns, DriverVer, every manufacturer line with its models
   sections, and every model line with its install section, IDs and the feature
   score of the section it found. This one: our records of a pack's only INF file. */
std::string records_ours(const driverpack_t *pack)
{
    const inffile_t *inf = &pack->inffiles[0];
    std::string out;
    for (int c = 0; c < INF_COLUMNS; c++)
        if (c != INF_DRIVERVER && inf->fields[c])
            out += std::string(inf_column_names[c]) + " = " + driverpack_str(pack, inf->fields[c]) + "\n";
    out += date_text(inf->date);
    for (int m = 0; m < pack->manufacturer_heap.count; m++) {
        const manufacturer_t *man = &pack->manufacturers[m];
        out += std::string("{") + driverpack_str(pack, man->name) + "}";
        const int32_t *secs = (const int32_t *)driverpack_str(pack, man->sections);
        for (int s = 0; s < man->count; s++) out += std::string(s ? ", " : " ") + driverpack_str(pack, secs[s]);
        out += "\n";
        for (int s = 0; s < man->count; s++) {
            char name[4096];
            driverpack_modelsection(pack, name, sizeof name, s, m);
            out += std::string("[") + name + "]\n";
            for (int d = 0; d < pack->desc_heap.count; d++) {
                const desc_t *desc = &pack->descs[d];
                if (desc->manufacturer != m || desc->decoration != s) continue;
                out += std::string("  ") + driverpack_str(pack, desc->description) + " = " +
                       driverpack_str(pack, desc->installsection);
                for (int h = 0; h < pack->hwid_heap.count; h++)
                    if (pack->hwids[h].desc == d) out += std::string(" | ") + driverpack_str(pack, pack->hwids[h].id);
                char fs[16];
                snprintf(fs, sizeof fs, " fs %02X\n", desc->featurescore);
                out += fs;
            }
        }
    }
    return out;
}

/* SetupAPI's reading of the same file, found sections taken from our records (the
   search for them is not the parser's). */
std::string records_oracle(const Oracle &o, const driverpack_t *pack)
{
    std::string out;
    for (int c = 0; c < INF_COLUMNS; c++) {
        if (c == INF_DRIVERVER) continue;
        auto l = o.lines("Version", inf_column_names[c]);
        if (!l.empty() && l[0].size() > 1) out += std::string(inf_column_names[c]) + " = " + l[0][1] + "\n";
    }
    datever_t dv = {};
    dv.year = dv.v1 = -1;
    auto dl = o.lines("Version", "DriverVer");
    if (!dl.empty() && dl[0].size() > 1) {
        parse_datefield(dl[0][1].data(), dl[0][1].data() + dl[0][1].size(), &dv);
        if (dl[0].size() > 2) parse_versionfield(dl[0][2].data(), dl[0][2].data() + dl[0][2].size(), &dv);
    }
    out += date_text(dv);
    /* A reference that [strings] lacks stays as written there, lower case here. */
    auto ref = [](const std::string &v) {
        return v.size() > 1 && v[0] == '%' && v.back() == '%' ? lower(v) : v;
    };
    int d = 0;
    for (auto &man : o.lines("Manufacturer")) {
        out += "{" + man[0] + "}";
        for (size_t s = 1; s < man.size(); s++) out += std::string(s > 1 ? ", " : " ") + lower(man[s]);
        out += "\n";
        for (size_t s = 1; s < man.size(); s++) {
            std::string models = lower(man[1]) + (s > 1 ? "." + lower(man[s]) : "");
            out += "[" + models + "]\n";
            for (auto &line : o.lines(models)) {
                out += "  " + ref(line[0]) + " = " + (line.size() > 1 ? ref(line[1]) : "");
                for (size_t i = 2; i < line.size(); i++)
                    if (!line[i].empty()) out += " | " + upper(line[i]);
                int score = 0xFF;
                if (d < pack->desc_heap.count) {
                    std::string sec = score_section(driverpack_str(pack, pack->descs[d].foundsection), models);
                    std::vector<std::vector<std::string>> fs;
                    if (!sec.empty()) fs = o.lines(sec, "FeatureScore");
                    if (!fs.empty() && fs[0].size() > 1)
                        score = parse_hexbyte(fs[0][1].data(), fs[0][1].data() + fs[0][1].size());
                }
                d++;
                char buf[16];
                snprintf(buf, sizeof buf, " fs %02X\n", score);
                out += buf;
            }
        }
    }
    return out;
}

/* The INF fixtures, as files in the encodings they come in, read by our parser and
   by SetupAPI: every key, value and ID must be split alike. */
TEST_F(Parse, FixturesReadAsSetupApiReadsThem)
{
    struct {
        const wchar_t *fixture;
        const char *form;       /* "" as committed; "utf16", "utf16-nomark" made here */
        int min_ids;            /* IDs at least, so that a fixture read as nothing fails */
    } rows[] = {
        {L"display.inf", "", 60},
        {L"network.inf", "", 11},
        {L"network.inf", "utf16-nomark", 11},
        {L"wlan.inf", "", 6},
        {L"chipset.inf", "", 2},
        {L"storage.inf", "", 5},
        {L"camera.inf", "utf16", 6},
    };
    std::wstring dir = e2e_workdir(L"parse_oracle");
    for (auto &r : rows) {
        std::string bytes = fixture_read(r.fixture);
        ASSERT_FALSE(bytes.empty()) << narrow(r.fixture);
        if (!strcmp(r.form, "utf16")) bytes = utf16_of(bytes);
        if (!strcmp(r.form, "utf16-nomark")) bytes = utf16_of(bytes, false);
        std::wstring path = dir + L"\\" + r.fixture;
        ASSERT_TRUE(file_write(path, bytes));
        test_pack_t tp;
        tp.add(bytes);
        ASSERT_EQ(tp.pack->inffile_heap.count, 1);
        EXPECT_GE(tp.pack->hwid_heap.count, r.min_ids) << narrow(r.fixture) << " " << r.form;
        Oracle o(path);
        ASSERT_TRUE(o.open()) << narrow(r.fixture) << " " << GetLastError();
        EXPECT_EQ(records_ours(tp.pack), records_oracle(o, tp.pack)) << narrow(r.fixture) << " " << r.form;
    }
}

/* The real INF files of the extra corpus, read by both. */
TEST_F(Parse, CorpusReadAsSetupApiReadsIt)
{
    std::vector<std::wstring> files = corpus_list();
    if (files.empty()) GTEST_SKIP() << CORPUS_ABSENT;
    for (const std::wstring &f : files) {
        test_pack_t tp;
        tp.add(inf_read(f));
        Oracle o(std::wstring(TESTS_INF) + L"\\" + f);
        ASSERT_TRUE(o.open()) << narrow(f);
        EXPECT_EQ(records_ours(tp.pack), records_oracle(o, tp.pack)) << narrow(f);
    }
}

/* Reads that end at the very last byte of the text must not touch the next one. */
TEST_F(Parse, ReadsStopAtSectionEnd)
{
    const char *texts[] = {
        "k = \"a\"", "\"", "k = \"", "\"=", "k = a,", "k = %", "k = %a", "k=", "k", ";", "k = \"abc",
        "k = 1.2.", "%x% = %y", "k = a \\", "k = \"a\"\"", "k = \"a\" ", "k = a,\\ ; c", "k = x\\\r",
        "k = \"a\"\"b", "k = \\",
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
    std::vector<std::wstring> files = corpus_list();
    if (files.empty()) GTEST_SKIP() << CORPUS_ABSENT;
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
