/* Tests of the text formatters: the checked pattern filler, byte counts, status texts,
   dates and versions, each over the built-in English texts and into bounded buffers. */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/settings.h"
#include "draw/format.h"
#include "draw/vault.h"
#include "e2e.h"
#include "gui/manager.h"

class Format : public ::testing::Test {
  protected:
    void SetUp() override
    {
        settings_reset();
        vaults_create();
        vault_loadfromres(&lang_vault, RES_LANG_ENGLISH);
    }
    void TearDown() override
    {
        vaults_destroy();
        settings_reset();
    }
};

struct fill_row_t {
    const wchar_t *pattern;
    std::vector<fillarg_t> args;
    const wchar_t *expect;
    int filled;
};

/* Only the conversions passed, in order and kind, are filled; anything else prints the
   pattern as it stands. */
TEST_F(Format, CheckedFiller)
{
    const fill_row_t rows[] = {
        {L"Extracting... %d%% (stage 1 of 2)", {fill_int(45)}, L"Extracting... 45% (stage 1 of 2)", 1},
        {L"Downloaded %s out of %s (%d%%)", {fill_text(L"1 MB"), fill_text(L"2 MB"), fill_int(50)},
         L"Downloaded 1 MB out of 2 MB (50%)", 1},
        {L"[%5.2d|%-3d|%04X|%x]", {fill_int(7), fill_int(1), fill_int(255), fill_int(-1)}, L"[   07|1  |00FF|ffffffff]", 1},
        {L"no conversions", {}, L"no conversions", 1},
        {L"%s", {fill_text(NULL)}, L"", 1},
        {L"%s%s%n", {fill_int(1)}, L"%s%s%n", 0},
        {L"%d%n", {fill_int(1)}, L"%d%n", 0},
        {L"Downloaded %s out of %s", {fill_text(L"a"), fill_text(L"b"), fill_int(3)}, L"Downloaded %s out of %s", 0},
        {L"%d of %d", {fill_int(1)}, L"%d of %d", 0},
        {L"%s", {fill_int(1)}, L"%s", 0},
        {L"%d", {fill_text(L"t")}, L"%d", 0},
        {L"%*d", {fill_int(1)}, L"%*d", 0},
        {L"%S", {fill_text(L"t")}, L"%S", 0},
        {L"%ls", {fill_text(L"t")}, L"%ls", 0},
        {L"%I64d", {fill_int(1)}, L"%I64d", 0},
        {L"%1000d", {fill_int(1)}, L"%1000d", 0},
        {L"100%", {}, L"100%", 0},
        {L"%%d", {fill_int(1)}, L"%d", 0},
        {L"%d%% of %s", {fill_int(1)}, L"%d% of %s", 0},
        {L"100%% and 5%", {}, L"100% and 5%", 0},
        {L"[%#x|%#X|%+d|% i|%-+3d]", {fill_int(255), fill_int(255), fill_int(5), fill_int(5), fill_int(2)},
         L"[0xff|0XFF|+5| 5|+2 ]", 1},
        {L"%#d", {fill_int(1)}, L"%#d", 0},
        {L"%#s", {fill_text(L"t")}, L"%#s", 0},
        {L"%+s", {fill_text(L"t")}, L"%+s", 0},
        {L"% s", {fill_text(L"t")}, L"% s", 0},
        {L"%+x", {fill_int(1)}, L"%+x", 0},
        {L"%+u", {fill_int(1)}, L"%+u", 0},
    };
    for (const fill_row_t &r : rows) {
        wchar_t buf[128];
        EXPECT_EQ(format_fill(buf, 128, r.pattern, r.args.data(), (int)r.args.size()), r.filled) << narrow(r.pattern);
        EXPECT_STREQ(buf, r.expect) << narrow(r.pattern);
    }
}

/* Filled or not, nothing is written past cap characters. */
TEST_F(Format, FillerStaysInItsBuffer)
{
    std::wstring longtext(500, L'w');
    fillarg_t args[] = {fill_text(longtext.c_str()), fill_int(123456)};
    const wchar_t *patterns[] = {L"%s and %d", L"%s%n", L"abcdefghijklmnop"};
    for (const wchar_t *pattern : patterns) {
        for (int cap : {1, 2, 9}) {
            wchar_t buf[32];
            wmemset(buf, L'#', 32);
            int filled = format_fill(buf, cap, pattern, args, 2);
            size_t whole = filled ? 500 + 5 + 6 : wcslen(pattern);
            EXPECT_EQ(wcslen(buf), std::min(whole, (size_t)cap - 1)) << narrow(pattern) << cap;
            for (int i = cap; i < 32; i++) ASSERT_EQ(buf[i], L'#') << narrow(pattern) << cap;
        }
    }
    wchar_t buf[16];
    EXPECT_EQ(format_fill(buf, 16, L"%s=%d", args + 0, 0), 0);
    EXPECT_EQ(format_fill(buf, 16, L"[%d]", args + 1, 1), 1);
    EXPECT_STREQ(buf, L"[123456]");
}

TEST_F(Format, Bytes)
{
    struct {
        long long size;
        const wchar_t *expect;
    } rows[] = {
        {1023, L"1023 bytes"},
        {1024, L"1.000 KB"},
        {1572864, L"1.500 MB"},
        {-5, L"-5 bytes"},
        {1LL << 30, L"1.000 GB"},
        {(1LL << 40) - 1, L"1024.000 GB"},
        {1LL << 40, L"as it was"},
    };
    for (const auto &r : rows) {
        wchar_t buf[64] = L"as it was";
        format_bytes(buf, 64, r.size);
        EXPECT_STREQ(buf, r.expect) << r.size;
    }
    wchar_t small[6];
    wmemset(small, L'#', 6);
    format_bytes(small, 4, 1572864);
    EXPECT_STREQ(small, L"1.5");
    EXPECT_EQ(small[5], L'#');
}

/* What a status row gives of a list item. */
struct status_row_t {
    int has_candidate;          /* 1 when the item shows a driver */
    int cand_status;            /* its CAND_* bits */
    int validity;
    int remote;                 /* its pack is known only from its index */
    int devres_status;          /* without a driver: the device result's status */
};

/* A list item over a device result and, unless the row has none, a candidate. */
struct status_item_t {
    driverpack_t pack = {};
    devresult_t devres = {};
    candidate_t cand = {};
    listitem_t item = {};
    explicit status_item_t(const status_row_t &r)
    {
        pack.type = r.remote ? PACK_INDEXONLY : PACK_LOADED;
        cand.pack = &pack;
        cand.devresult = &devres;
        cand.status = r.cand_status;
        cand.validity = r.validity;
        devres.status = r.devres_status;
        item.devresult = &devres;
        item.candidate = r.has_candidate ? &cand : NULL;
    }
};

TEST_F(Format, Status)
{
    struct {
        status_row_t item;
        std::vector<int> texts;
    } rows[] = {
        {{1, 0x21 | 0x41, 2, 0, 0}, {STR_STATUS_BETTER_NEW, STR_STATUS_BETTER_CUR}},
        {{1, 0x84, 2, 0, 0}, {STR_STATUS_WORSE_OLD}},
        {{1, 0x8 | 0x21, 0, 0, 0}, {STR_STATUS_INVALID, STR_STATUS_NOTSIGNED}},
        {{1, 0x10, 2, 0, 0}, {STR_STATUS_MISSING}},
        {{1, 0x842, 1, 1, 0}, {STR_STATUS_SAME_CUR, STR_STATUS_DUP, STR_STATUS_NOTSIGNED, STR_UPD_WEBSTATUS}},
        {{0, 0, 0, 0, 0x400}, {STR_STATUS_NF_STANDARD}},
        {{0, 0, 0, 0, 0x200}, {STR_STATUS_NF_UNKNOWN}},
        {{0, 0, 0, 0, 0x100}, {STR_STATUS_NF_MISSING}},
        {{0, 0, 0, 0, 0}, {}},
    };
    for (const auto &r : rows) {
        std::wstring expect;
        for (int id : r.texts) expect += lang_text(id);
        wchar_t buf[512];
        status_item_t it(r.item);
        EXPECT_EQ(format_status(buf, 512, &it.item), buf);
        EXPECT_EQ(std::wstring(buf), expect) << r.item.cand_status;
    }
    /* A fixed slot has neither a driver nor a device. */
    listitem_t *slot = new listitem_t();
    wchar_t buf[8] = L"x";
    EXPECT_STREQ(format_status(buf, 8, slot), L"");
    delete slot;
    /* Appending stops at the buffer's end. */
    status_item_t many({1, 0x842, 0, 1, 0});
    wchar_t small[24];
    wmemset(small, L'#', 24);
    format_status(small, 20, &many.item);
    EXPECT_EQ(wcslen(small), 19u);
    for (int i = 20; i < 24; i++) EXPECT_EQ(small[i], L'#');
}

TEST_F(Format, Dates)
{
    struct {
        int date[3];            /* day, month, year */
        LCID locale;
        const wchar_t *expect;  /* NULL: STR_HINT_UNKNOWN */
    } rows[] = {
        {{17, 3, 2015}, 0x409, L"3/17/2015"},
        {{29, 2, 2016}, 0x409, L"2/29/2016"},
        {{1, 1, 1601}, 0x409, L"1/1/1601"},
        {{1, 1, 999}, 0x409, NULL},
        {{0, 0, 0}, 0x409, NULL},
        {{30, 2, 2015}, 0x409, NULL},
        {{1, 13, 2015}, 0x409, NULL},
        {{65537, 1, 2015}, 0x409, NULL},
        {{1, 1, 65536 + 2015}, 0x409, NULL},
    };
    for (const auto &r : rows) {
        wchar_t buf[100];
        format_date(r.date, buf, 100, r.locale);
        EXPECT_STREQ(buf, r.expect ? r.expect : lang_text(STR_HINT_UNKNOWN)) << r.date[0] << "." << r.date[1]
                                                                              << "." << r.date[2];
    }
    /* The shown state's locale decides the form. */
    int date[3] = {17, 3, 2015};
    wchar_t german[100];
    format_date(date, german, 100, 0x407);
    EXPECT_EQ(std::wstring(german).rfind(L"17.", 0), 0u) << narrow(german);
    wchar_t small[8];
    wmemset(small, L'#', 8);
    format_date(date, small, 4, 0x409);
    EXPECT_EQ(small[4], L'#');
}

/* The version text holds the language texts as arguments, never as a pattern. */
TEST_F(Format, Versions)
{
    int known[4] = {6, 1, 7601, 17514}, unknown[4] = {-1, 0, 0, 0};
    wchar_t buf[64];
    format_version(known, buf, 64);
    EXPECT_STREQ(buf, L"Version: 6.1.7601.17514");
    format_version(unknown, buf, 64);
    EXPECT_STREQ(buf, L"Version: unknown");

    wchar_t *text = (wchar_t *)malloc(64 * sizeof(wchar_t));
    wcscpy(text, L"STR_HINT_VERSION = \"%s%n\"");
    ASSERT_EQ(vault_parselines(&lang_vault, text), 1);
    format_version(known, buf, 64);
    EXPECT_STREQ(buf, L"%s%n6.1.7601.17514");
    format_version(known, buf, 8);
    EXPECT_STREQ(buf, L"%s%n6.1");
}
