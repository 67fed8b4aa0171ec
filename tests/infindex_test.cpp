/* infindex_test.cpp: the records of one INF file: checksum, [strings], [version],
   manufacturers and their decorations, model lines and IDs, the install-section
   search and feature scores, the decoration table, and ID lookups through the HWID
   index of a pack. */
#include <gtest/gtest.h>

#include <limits.h>

#include <string>

#include "core/settings.h"
#include "index/collectionload.h"
#include "index/decor.h"
#include "index/indexfile.h"
#include "index_testutil.h"

namespace {

class InfIndex : public ::testing::Test {
protected:
    void SetUp() override { settings_reset(); }
};

int32_t checksum_of(const std::string &text)
{
    test_pack_t tp;
    tp.add(text);
    return tp.pack->inffiles[0].checksum;
}

TEST_F(InfIndex, ChecksumIgnoresLayoutOnly)
{
    const std::string base = "[Version]\nClass=Net\n[Models]\n%D% = inst, PCI\\VEN_1\n";
    int32_t sum = checksum_of(base);
    EXPECT_EQ(sum, checksum_of("; header comment\r\n\r\n[Version]\r\n   Class=Net\r\n\n[Models]\r\n\t%D% = inst, PCI\\VEN_1"));
    EXPECT_NE(sum, checksum_of("[Version]\nClass=Nat\n[Models]\n%D% = inst, PCI\\VEN_1\n"));
    EXPECT_NE(sum, checksum_of("[Version]\nClass=Net ; note\n[Models]\n%D% = inst, PCI\\VEN_1\n"));
    EXPECT_NE(sum, checksum_of("[Versio]\nClass=Net\n[Models]\n%D% = inst, PCI\\VEN_1\n"));
    /* Bytes above 0x7F count as negative. */
    EXPECT_EQ(checksum_of("[A]\n\xFF"), 'A' - 1);
}

TEST_F(InfIndex, VersionColumns)
{
    test_pack_t tp;
    tp.add("[Version]\nClass = Old\nCLASS = Net\nProvider=%P%\nCatalogFile.NTamd64 = x.cat\n"
           "DriverVer = 06/21/2006,10.0.0.1\nUnknown = 1\n[Strings]\nP = \"Maker\"\n");
    tp.add("[Strings]\nx = 1\n", L"b.inf");
    const inffile_t *inf = &tp.pack->inffiles[0];
    EXPECT_STREQ(tp.str(inf->fields[INF_CLASS]), "Net");
    EXPECT_STREQ(tp.str(inf->fields[INF_PROVIDER]), "Maker");
    EXPECT_STREQ(tp.str(inf->fields[INF_CATALOGFILE_NTAMD64]), "x.cat");
    EXPECT_EQ(inf->fields[INF_DRIVERVER], 0);
    EXPECT_EQ(inf->fields[INF_CLASSGUID], 0);
    EXPECT_EQ(inf->date.day, 21);
    EXPECT_EQ(inf->date.month, 6);
    EXPECT_EQ(inf->date.year, 2006);
    EXPECT_EQ(inf->date.v1, 10);
    EXPECT_EQ(inf->date.v4, 1);
    EXPECT_STREQ(tp.str(inf->folder), "sub\\");
    EXPECT_STREQ(tp.str(inf->name), "a.inf");

    const inffile_t *bare = &tp.pack->inffiles[1];
    EXPECT_EQ(bare->date.year, -1);
    EXPECT_EQ(bare->date.v1, -1);
    EXPECT_EQ(bare->date.day, 0);
    EXPECT_EQ(tp.pack->manufacturer_heap.count, 0);
}

TEST_F(InfIndex, ManufacturersModelsAndIds)
{
    test_pack_t tp;
    tp.add("[Manufacturer]\n%Mfg% = Models, NTx86, NTamd64\n"
           "[Models]\n%Dev% = Inst, PCI\\ven_8086&dev_1234, , *pnp0c14\n"
           "[Models.NTx86]\n\"Plain\" = Inst, USB\\VID_1\n"
           "[models.ntamd64]\n%Missing% = Inst, USB\\VID_2\n"
           "[Inst]\n[Strings]\nMfg = Acme\nDev = \"Fast NIC\"\nDev = Second\n");
    ASSERT_EQ(tp.pack->manufacturer_heap.count, 1);
    const manufacturer_t *m = &tp.pack->manufacturers[0];
    EXPECT_STREQ(tp.str(m->name), "Acme");
    ASSERT_EQ(m->count, 3);
    char buf[256];
    EXPECT_STREQ(driverpack_modelsection(tp.pack, buf, sizeof buf, 0, 0), "models");
    EXPECT_STREQ(driverpack_modelsection(tp.pack, buf, sizeof buf, 1, 0), "models.ntx86");
    EXPECT_STREQ(driverpack_modelsection(tp.pack, buf, sizeof buf, 2, 0), "models.ntamd64");

    ASSERT_EQ(tp.pack->desc_heap.count, 3);
    const desc_t *d = tp.pack->descs;
    EXPECT_STREQ(tp.str(d[0].description), "Fast NIC") << "the first [strings] definition wins";
    EXPECT_EQ(d[0].decoration, 0);
    EXPECT_STREQ(tp.str(d[1].description), "Plain");
    EXPECT_EQ(d[1].decoration, 1);
    EXPECT_STREQ(tp.str(d[2].description), "%missing%");
    EXPECT_EQ(d[2].decoration, 2);

    ASSERT_EQ(tp.pack->hwid_heap.count, 4);
    const hwid_t *h = tp.pack->hwids;
    EXPECT_STREQ(tp.str(h[0].id), "PCI\\VEN_8086&DEV_1234");
    EXPECT_EQ(h[0].position, 0);
    EXPECT_STREQ(tp.str(h[1].id), "*PNP0C14");
    EXPECT_EQ(h[1].position, 1);
    EXPECT_EQ(h[1].desc, 0);
    EXPECT_EQ(h[3].desc, 2);
    /* Equal texts are stored once. */
    EXPECT_EQ(d[0].installsection, d[1].installsection);
}

/* Install sections as found: {sections present, models section, line} -> name, score. */
TEST_F(InfIndex, InstallSectionSearch)
{
    struct {
        const char *sections, *manufacturer, *models, *line, *found;
        int score;
    } rows[] = {
        {"[Inst]\n[Inst.NT]\nFeatureScore=0x10\n", "m = Models", "Models", "d = Inst, ID1", "inst.nt", 0x10},
        {"[Inst.NTamd64.6.1]\n", "m = Models, NTamd64.6.1", "Models.NTamd64.6.1", "d = Inst, ID1",
         "inst.ntamd64.6.1", 0xFF},
        {"[Inst.NTamd64]\nfeaturescore = FE\n", "m = Models, NTamd64.6.1", "Models.NTamd64.6.1", "d = Inst, ID1",
         "inst.ntamd64", 0xFE},
        {"[Inst.NTx86]\nFeatureScore=0x00FE\n[Inst.NTamd64]\nFeatureScore=1\n", "m = Models", "Models",
         "d = Inst, ID1", "$inst.ntx86,inst.ntamd64,", 0xFE},
        {"", "m = Models", "Models", "d = Inst, ID1", "{missing}", 0xFF},
        {"[.nt]\n", "m = Models", "Models", "d = , ID1", ".nt", 0xFF},
        {"[Inst]\nFeatureScore=0x20\nFeatureScore=0x30\n", "m = Models", "Models", "d = Inst, ID1", "inst", 0x30},
        /* An install section that is its own models section has no feature score. */
        {"", "m = Models", "Models", "featurescore = Models, ID1", "models", 0xFF},
        /* Repeats: empty ones add nothing, an empty one alone still exists. */
        {"[Inst]\n[Inst]\nFeatureScore=0x20\n[Inst]\n; nothing\n", "m = Models", "Models", "d = Inst, ID1", "inst",
         0x20},
        {"[Inst.NT]\n\n; only a comment\n[Inst.NT]\n", "m = Models", "Models", "d = Inst, ID1", "inst.nt", 0xFF},
    };
    for (auto &r : rows) {
        test_pack_t tp;
        std::string inf = std::string("[Manufacturer]\n") + r.manufacturer + "\n[" + r.models + "]\n" + r.line +
                          "\n" + r.sections;
        tp.add(inf);
        ASSERT_GE(tp.pack->desc_heap.count, 1) << inf;
        const desc_t *d = &tp.pack->descs[0];
        EXPECT_STREQ(tp.str(d->foundsection), r.found) << inf;
        EXPECT_EQ(d->featurescore, r.score) << inf;
    }
}

/* A models section repeated, empty or not, and named by several manufacturer lines:
   each line gets every model line of the section's repeats, and an install section
   named again and again gives every line its feature score. */
TEST_F(InfIndex, RepeatedSectionsAndManufacturers)
{
    test_pack_t tp;
    tp.add("[Manufacturer]\nm1 = M\nm2 = M\n[M]\n[M]\na = I, ID_A\n[M]\n\n[M]\nb = J, ID_B\nc = I, ID_C\n"
           "[I]\nFeatureScore=0x05\n[J]\n[I]\nFeatureScore=0x07\n");
    ASSERT_EQ(tp.pack->manufacturer_heap.count, 2);
    ASSERT_EQ(tp.pack->desc_heap.count, 6);
    const char *ids[] = {"ID_A", "ID_B", "ID_C", "ID_A", "ID_B", "ID_C"};
    int scores[] = {7, 0xFF, 7, 7, 0xFF, 7};
    for (int i = 0; i < 6; i++) {
        const desc_t *d = &tp.pack->descs[i];
        EXPECT_EQ(d->manufacturer, i / 3) << i;
        EXPECT_STREQ(tp.str(tp.pack->hwids[i].id), ids[i]) << i;
        EXPECT_EQ(d->featurescore, scores[i]) << i;
    }
}

/* Lines that name many install sections in turn, in a base and a decorated models
   section: each line gets the section found for its own models section, however
   often and in whatever order the names come. */
TEST_F(InfIndex, InstallSectionsNamedInTurn)
{
    std::string inf = "[Manufacturer]\nm = Models, NTamd64\n";
    for (const char *models : {"[Models]\n", "[Models.NTamd64]\n"}) {
        inf += models;
        for (int round = 0; round < 3; round++)
            for (int k = 0; k < 10; k++) inf += "d = I" + std::to_string((k * 7 + round) % 10) + ", ID\n";
    }
    /* Odd sections exist plain, even ones only decorated. */
    for (int k = 0; k < 10; k++) {
        if (k % 2) inf += "[I" + std::to_string(k) + "]\nFeatureScore=1" + std::to_string(k) + "\n";
        else inf += "[I" + std::to_string(k) + ".NTamd64]\nFeatureScore=0" + std::to_string(k) + "\n";
    }
    test_pack_t tp;
    tp.add(inf);
    ASSERT_EQ(tp.pack->desc_heap.count, 60);
    for (int i = 0; i < 60; i++) {
        int decorated = i >= 30, k = ((i % 10) * 7 + (i % 30) / 10) % 10;
        std::string name = "i" + std::to_string(k);
        std::string found = k % 2 ? name : decorated ? name + ".ntamd64" : "$" + name + ".ntamd64,";
        int score = k % 2 ? 0x10 + k : k;
        const desc_t *d = &tp.pack->descs[i];
        EXPECT_STREQ(tp.str(d->installsection), ("I" + std::to_string(k)).c_str()) << i;
        EXPECT_STREQ(tp.str(d->foundsection), found.c_str()) << i;
        EXPECT_EQ(d->featurescore, score) << i;
    }
}

/* A [strings] value used where the parse changes case (a models section name, an
   ID, a key) stays as written for every later reference to it. */
TEST_F(InfIndex, StringsValuesKeepTheirCase)
{
    test_pack_t tp;
    tp.add("[Manufacturer]\n%Intel%=%Intel%,NTamd64\n[Intel.NTamd64]\n%Intel%=inst,%Id%\n%Id%=inst,%Id%\n"
           "%Key%=inst,X\n[inst]\n%Fs%=0x03\n[Strings]\nIntel=\"Intel\"\nId=\"pci\\ven_1\"\nKey=\"Mixed\"\n"
           "Fs=\"FeatureScore\"\n");
    ASSERT_EQ(tp.pack->desc_heap.count, 3);
    EXPECT_STREQ(tp.str(tp.pack->manufacturers[0].name), "Intel");
    EXPECT_STREQ(tp.str(tp.pack->descs[0].description), "Intel");
    EXPECT_STREQ(tp.str(tp.pack->descs[1].description), "pci\\ven_1");
    EXPECT_STREQ(tp.str(tp.pack->descs[2].description), "Mixed");
    EXPECT_EQ(tp.pack->descs[0].featurescore, 3);
    EXPECT_STREQ(tp.str(tp.pack->hwids[0].id), "PCI\\VEN_1");
    EXPECT_STREQ(tp.str(tp.pack->hwids[1].id), "PCI\\VEN_1");
}

TEST_F(InfIndex, DecorationIndex)
{
    struct {
        const char *name;
        int row;
    } rows[] = {
        {"models", -1}, {"models.ntamd64", 38}, {"models.ntamd64.6.1", 26}, {"models.ntamd64.6.1.7", 26},
        {"models.ntamd64.10.0", -1}, {"models.nt..", 40}, {"models.NTx86.5.1", -1}, {"a.b.ntx86.6", 17},
        {"models.ntarm", -1}, {"models.x.y", -1},
    };
    for (auto &r : rows) EXPECT_EQ(decor_index(r.name), r.row) << r.name;
    EXPECT_EQ(decor_table[36].score, 10);
    EXPECT_EQ(decor_table[26].minversion, 61);
    EXPECT_EQ(decor_table[26].arch, DECOR_ARCH_AMD64);
}

TEST_F(InfIndex, Utf16InfFile)
{
    std::string ansi = "[Manufacturer]\r\nm = Models\r\n[Models]\r\nd = Inst, PCI\\VEN_1\r\n";
    std::string wide = "\xFF\xFE";
    for (char c : ansi) wide += std::string(1, c) + std::string(1, '\0');
    test_pack_t tp;
    tp.add(wide);
    ASSERT_EQ(tp.pack->hwid_heap.count, 1);
    EXPECT_STREQ(tp.str(tp.pack->hwids[0].id), "PCI\\VEN_1");
    EXPECT_EQ(tp.pack->inffiles[0].size, (int)ansi.size());
}

/* Two IDs whose 32-bit codes are equal: a lookup of one never yields the other. */
TEST_F(InfIndex, HwidLookupComparesText)
{
    ASSERT_EQ(hash_keycode("PCI\\VEN_AC7", 11), hash_keycode("PCI\\VEN_ADP", 11));
    test_pack_t tp;
    std::string inf = "[Manufacturer]\nm = M\n[M]\na = I, PCI\\VEN_AC7\nb = I, PCI\\VEN_ADP\nc = I, PCI\\VEN_AC7\n";
    for (int i = 0; i < 40; i++) inf += "f = I, FILLER_" + std::to_string(i) + "\n";
    tp.add(inf);
    driverpack_buildindex(tp.pack);
    ASSERT_GT(tp.pack->indexes.bucket_count, 10);
    std::string got;
    int cursor = 0, h;
    while ((h = driverpack_findhwid(tp.pack, "PCI\\VEN_AC7", &cursor)) >= 0) got += std::to_string(h) + ",";
    EXPECT_EQ(got, "0,2,");
    cursor = 0;
    EXPECT_EQ(driverpack_findhwid(tp.pack, "PCI\\VEN_ADP", &cursor), 1);
    EXPECT_EQ(driverpack_findhwid(tp.pack, "PCI\\VEN_ADP", &cursor), -1);
    cursor = 0;
    EXPECT_EQ(driverpack_findhwid(tp.pack, "PCI\\VEN_NONE", &cursor), -1);
}

/* An ID with a NUL byte in it is read back, and looked up, up to the NUL: the index
   holds the code of that text, so that a saved index passes the load's checks. */
TEST_F(InfIndex, IdWithANulIsIndexedByItsText)
{
    static const char inf[] = "[Manufacturer]\nm = M\n[M]\na = I, PCI\\VEN_1\0X, PCI\\VEN_2\nb = I, PCI\\VEN_1\n";
    test_pack_t tp;
    tp.add(std::string(inf, sizeof inf - 1));
    driverpack_buildindex(tp.pack);
    ASSERT_EQ(tp.pack->hwid_heap.count, 3);
    std::string got;
    int cursor = 0, h;
    while ((h = driverpack_findhwid(tp.pack, "PCI\\VEN_1", &cursor)) >= 0) got += std::to_string(h) + ",";
    EXPECT_EQ(got, "0,2,");
    int size = 0;
    char *tables = driverpack_savetables(tp.pack, &size);
    ASSERT_NE(tables, nullptr);
    test_pack_t loaded;
    EXPECT_TRUE(driverpack_loadtables(loaded.pack, tables, size));
    free(tables);
    cursor = 0;
    EXPECT_EQ(driverpack_findhwid(loaded.pack, "PCI\\VEN_2", &cursor), 1);
}

/* A model line of more IDs than the 16-bit rank holds: the later ones share the last
   rank, and none ranks above the first (a wrapped rank scored better than 0). */
TEST_F(InfIndex, RanksOfAVeryLongLineStopAtTheLast)
{
    std::string inf = "[Manufacturer]\nm = M\n[M]\na = I";
    for (int i = 0; i < 33000; i++) inf += ", PCI\\VEN_" + std::to_string(i);
    inf += "\n";
    test_pack_t tp;
    tp.add(inf);
    ASSERT_EQ(tp.pack->hwid_heap.count, 33000);
    EXPECT_EQ(tp.pack->hwids[0].position, 0);
    EXPECT_EQ(tp.pack->hwids[32767].position, 32767);
    EXPECT_EQ(tp.pack->hwids[32768].position, 32767);
    EXPECT_EQ(tp.pack->hwids[32999].position, 32767);
}

TEST_F(InfIndex, HwidIndexBuckets)
{
    test_pack_t one, none;
    one.add("[Manufacturer]\nm = M\n[M]\na = I, X\n");
    driverpack_buildindex(one.pack);
    EXPECT_EQ(one.pack->indexes.bucket_count, 1);
    driverpack_buildindex(none.pack);
    int cursor = 0;
    EXPECT_EQ(driverpack_findhwid(none.pack, "X", &cursor), -1);
}

/* The longest OSAttr value of a catalog read the plain way: every name, every value
   to its end (at most 4095 characters); the first of equal lengths. */
std::string osattr_plain(const std::string &data)
{
    static const char name[11] = {'O', 0, 'S', 0, 'A', 0, 't', 0, 't', 0, 'r'};
    std::wstring best;
    bool any = false;
    for (size_t i = 0; i + 12 <= data.size(); i++) {
        if (memcmp(data.data() + i, name, sizeof name) != 0) continue;
        std::wstring value;
        for (size_t j = i + 19; j + 1 < data.size() && value.size() < 4095; j += 2) {
            wchar_t ch = (wchar_t)((unsigned char)data[j] | (unsigned char)data[j + 1] << 8);
            if (!ch) break;
            value += ch;
        }
        if (!any || value.size() > best.size()) best = value;
        any = true;
    }
    if (!any) return "-";
    std::string out(best.size() * 4 + 1, '\0');
    int n = best.empty() ? 0 : WideCharToMultiByte(CP_ACP, 0, best.data(), (int)best.size(), &out[0], (int)out.size(), NULL, NULL);
    out.resize(n > 0 ? (size_t)n : 0);
    return out;
}

/* Names inside other values, at both parities, values cut at 4095 characters or by
   the end of the data: the longest value is found as a plain reading finds it. */
TEST_F(InfIndex, CatalogValuesOverlapping)
{
    const std::string name("O\0S\0A\0t\0t\0r", 11);
    auto text = [](const std::string &ascii) {
        std::string s;
        for (char c : ascii) s += std::string(1, c) + std::string(1, '\0');
        return s;
    };
    /* A name, 8 bytes to its value, and the value's UTF-16 bytes. */
    auto attr = [&](const std::string &value) { return name + std::string(8, '\x01') + value; };
    const std::string z(2, '\0');
    const std::string rows[] = {
        attr(text("AAAA")) + z + attr(text("BBBBBB")) + z,
        attr(text("AB") + attr(text("CDEFGHIJ")) + text("K")) + z,
        "x" + attr(text("AB") + "x" + attr(text("CDEFGHIJKL")) + z) + z,
        attr(text(std::string(5000, 'Q')) + attr(text("R"))) + z + attr(text(std::string(4095, 'S'))) + z,
        attr(text("LONGEST") + z) + attr(text("CUT")),
        attr(text(std::string(6, 'M'))) + z + "y" + attr(text("NNNNNNN")),
    };
    for (const std::string &row : rows) {
        char out[8192];
        int n = catalog_osattr(row.data(), (int)row.size(), out, sizeof out);
        std::string want = osattr_plain(row);
        EXPECT_EQ(n < 0 ? std::string("-") : std::string(out, (size_t)n), want);
    }
}

/* A catalog made of names back to back, each value holding all the names after it:
   read in one pass over its bytes (read value by value, it takes minutes). */
TEST_F(InfIndex, CatalogOfRepeatedNames)
{
    const std::string unit("O\0S\0A\0t\0t\0r\0", 12);
    std::string cat;
    cat.reserve(64u << 20);
    while (cat.size() < (64u << 20)) cat += unit;
    static char out[CAT_VALUE * 2];
    EXPECT_EQ(catalog_osattr(cat.data(), (int)cat.size(), out, sizeof out), CAT_VALUE - 1);
}

TEST_F(InfIndex, CatalogValues)
{
    /* OSAttr as a catalog holds it: the name's second byte on, 19 bytes to the value. */
    auto attr = [](const std::string &value) {
        std::string s = std::string("\0O\0S\0A\0t\0t\0r\0\0\0\0\0\0\0\0\0\0", 22).substr(1);
        s.resize(19, '\x01');
        for (char c : value) s += std::string(1, c) + std::string(1, '\0');
        return s + std::string(2, '\0');
    };
    std::string cat = "junk" + attr("2:6.0") + "more" + attr("2:6.0,2:6.1") + attr("2:5.1");
    char out[64];
    EXPECT_EQ(catalog_osattr(cat.data(), (int)cat.size(), out, sizeof out), 11);
    EXPECT_STREQ(out, "2:6.0,2:6.1");
    EXPECT_EQ(catalog_osattr("none", 4, out, sizeof out), -1);

    test_pack_t tp;
    driverpack_readcat(tp.pack, L"Sub\\", L"X.CAT", cat.data(), (int)cat.size());
    tp.add("[Version]\nCatalogFile = x.cat\nCatalogFile.NTx86 = other.cat\n", L"a.inf", L"sub\\");
    driverpack_buildindex(tp.pack);
    EXPECT_STREQ(tp.str(tp.pack->inffiles[0].cats[INF_CATALOGFILE]), "2:6.0,2:6.1");
    EXPECT_EQ(tp.pack->inffiles[0].cats[INF_CATALOGFILE_NTX86], 0);

    /* A second catalog of the same path keeps the first value, but its own value is
       still stored once in the text for later texts to share. */
    std::string other = attr("2:5.2");
    driverpack_readcat(tp.pack, L"sub\\", L"x.cat", other.data(), (int)other.size());
    int used = tp.pack->text_heap.used;
    EXPECT_LT(heap_putbytesz_unique(&tp.pack->text_heap, "2:5.2", 5), used);
    EXPECT_EQ(tp.pack->text_heap.used, used);
    driverpack_buildindex(tp.pack);
    EXPECT_STREQ(tp.str(tp.pack->inffiles[0].cats[INF_CATALOGFILE]), "2:6.0,2:6.1");
}

/* A text heap that cannot take one byte more: the parse must report that its records
   are incomplete, so that the pack is not saved as if read whole. */
TEST_F(InfIndex, FailedTextStoreFailsTheParse)
{
    test_pack_t tp;
    std::string text = "[Version]\nClass=Net\n[Manufacturer]\nm = M\n[M]\na = I, PCI\\VEN_1\n[I]\n";
    std::vector<char> buf(text.begin(), text.end());
    int used = tp.pack->text_heap.used;
    tp.pack->text_heap.used = INT_MAX;
    verbose |= LOG_VERBOSE_LOG_ERR;
    logcap_begin();
    EXPECT_EQ(driverpack_parseinf(tp.pack, L"sub\\", L"a.inf", buf.data(), (int)buf.size()), 0);
    std::string log = logcap_end();
    tp.pack->text_heap.used = used;
    EXPECT_NE(log.find("ERROR in driverpack_parseinf(): 'sub\\a.inf' not stored whole"), std::string::npos) << log;

    test_pack_t ok;
    buf.assign(text.begin(), text.end());
    EXPECT_EQ(driverpack_parseinf(ok.pack, L"sub\\", L"a.inf", buf.data(), (int)buf.size()), 1);
}

/* Folders without an exact ANSI form: the records keep no best-fit text either. */
TEST_F(InfIndex, RecordsKeepNoBestFitText)
{
    test_pack_t tp;
    tp.add("[Version]\n", L"a.inf", L"\xFF0E\xFF0E\xFF3C");
    EXPECT_EQ(strstr(tp.str(tp.pack->inffiles[0].folder), ".."), nullptr) << tp.str(tp.pack->inffiles[0].folder);
}

}  // namespace
