/* Tests of the popups that need no item list: durations and rates as text, the
   download status (nothing wanted, a running download, a language pattern that asks
   for other arguments), the about popup's height, and the system information's
   conditional lines and size. Drawn off screen and compared with reference lines. */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"
#include "draw/popup.h"
#include "draw/popuptext.h"
#include "draw/shown.h"
#include "draw/vault.h"
#include "drawtest.h"
#include "state/state.h"
#include "update/updstatus.h"

static state_t *sample;
static state_t *source_state(void) { return sample; }

class Popup : public ::testing::Test {
  protected:
    dib_t dib, ref;
    HFONT font = NULL;
    HGDIOBJ old1 = NULL, old2 = NULL;
    state_t state;
    void SetUp() override
    {
        settings_reset();
        vaults_create();
        theme_builtin();
        memset(&update_laststatus, 0, sizeof update_laststatus);
        ASSERT_TRUE(dib_create(&dib, 700, 500, RGB(255, 255, 255)));
        ASSERT_TRUE(dib_create(&ref, 700, 500, RGB(255, 255, 255)));
        font = gui_font();
        old1 = SelectObject(dib.dc, font);
        old2 = SelectObject(ref.dc, font);
        state_sample(&state);
        sample = &state;
        shown_source.state = source_state;
        popup_width = popup_height = 1;
    }
    void TearDown() override
    {
        SelectObject(dib.dc, old1);
        SelectObject(ref.dc, old2);
        DeleteObject(font);
        dib_free(&dib);
        dib_free(&ref);
        shown_source.state = NULL;
        state_destroy(&state);
        memset(&update_laststatus, 0, sizeof update_laststatus);
        vaults_destroy();
        settings_reset();
    }
    /* Draws a label line on the reference at line n of a popup. */
    void ref_label(int n, int label, const wchar_t *value, int x = 7)
    {
        popuptext_t cur;
        popuptext_init(&cur, ref.dc, x, 7 + 12 * n);
        popuptext_label(&cur, lang_text(label), L"%s", value);
    }
    bool same_line(int n)
    {
        return dib_same(&dib, &ref, 0, 7 + 12 * n, 700, 7 + 12 * (n + 1));
    }
    int width(const std::wstring &text)
    {
        SIZE size;
        GetTextExtentPoint32W(dib.dc, text.c_str(), (int)text.size(), &size);
        return size.cx;
    }
};

TEST_F(Popup, Durations)
{
    struct row_t {
        uint32_t ms;
        const wchar_t *expect;
    } rows[] = {
        {500, L"\x221E"},
        {0, L"\x221E"},
        {59000, L"59 s"},
        {65000, L"1 min 5 s"},
        {120000, L"2 min 0 s"},
        {3600000, L"1 h 0 min"},
        {3725000, L"1 h 2 min"},
        {90061000, L"1 d 1 h"},
        {86400000, L"1 d 0 h"},
        {0xFFFFFFFFu, L"49 d 17 h"},
    };
    for (const row_t &row : rows) {
        wchar_t text[64];
        format_duration(text, 64, row.ms);
        EXPECT_STREQ(text, row.expect) << row.ms;
    }
    wchar_t small[4];
    format_duration(small, 4, 3725000);
    EXPECT_STREQ(small, L"1 h");
}

TEST_F(Popup, Rates)
{
    wchar_t text[64] = L"";
    format_bytes_rate(text, 64, 1536, 1);
    EXPECT_STREQ(text, L"1.500 KB/s");
    format_bytes_rate(text, 64, 1536, 0);
    EXPECT_STREQ(text, L"1.500 KB");
    format_bytes_rate(text, 64, 100, 1);
    EXPECT_STREQ(text, L"100 bytes/s");
    wchar_t cut[6] = L"";
    format_bytes_rate(cut, 6, 1536, 1);
    EXPECT_EQ(wcslen(cut), 5u);
}

/* Nothing wanted shows 0 per cent; a download halfway shows its bytes and 50. */
TEST_F(Popup, DownloadStatus)
{
    popup_downloadstatus(dib.dc);
    ref_label(0, STR_DWN_DOWNLOADED, L"0 bytes out of 0 bytes (0%)");
    ref_label(1, STR_DWN_UPLOADED, L"0 bytes");
    ref_label(2, STR_DWN_ELAPSED, L"\x221E");
    EXPECT_TRUE(same_line(0));
    EXPECT_TRUE(same_line(1));
    EXPECT_TRUE(same_line(2));
    /* Status and error absent: the speeds follow the empty line at once. */
    ref_label(5, STR_DWN_DOWNLOADSPEED, L"0 bytes/s");
    EXPECT_TRUE(same_line(5));
    int empty_height = popup_height;
    EXPECT_EQ(empty_height, 7 + 12 * 11 + 7);

    update_laststatus.bytes_done = 512LL << 20;
    update_laststatus.bytes_wanted = 1LL << 30;
    update_laststatus.elapsed_ms = 65000;
    update_laststatus.state_text = lang_text(STR_TR_ST3);
    wcscpy(update_laststatus.error_text, L"The download session holds no torrent");
    update_laststatus.seeds_connected = 3;
    update_laststatus.seeds_known = 12;
    dib_fill(&dib, RGB(255, 255, 255));
    dib_fill(&ref, RGB(255, 255, 255));
    popup_downloadstatus(dib.dc);
    ref_label(0, STR_DWN_DOWNLOADED, L"512.000 MB out of 1.000 GB (50%)");
    ref_label(2, STR_DWN_ELAPSED, L"1 min 5 s");
    ref_label(5, STR_DWN_STATUS, lang_text(STR_TR_ST3));
    EXPECT_TRUE(same_line(0));
    EXPECT_TRUE(same_line(2));
    EXPECT_TRUE(same_line(5));
    EXPECT_EQ(popup_height, empty_height + 2 * 12);
    /* The error line is in the invalid colour. */
    int red = 0;
    for (int y = 7 + 12 * 6; y < 7 + 12 * 7; y++)
        for (int x = 0; x < 700; x++)
            if (dib_pixel(&dib, x, y) == RGB(255, 0, 0)) red++;
    EXPECT_GT(red, 20);

    /* A language file's pattern that asks for other arguments is shown as it stands. */
    lang_vault.keys[STR_DWN_SEEDS_F].text = L"%s of %s %n";
    lang_vault.keys[STR_DWN_DOWNLOADED_F].text = L"%d%d%d%d%d%d";
    dib_fill(&dib, RGB(255, 255, 255));
    dib_fill(&ref, RGB(255, 255, 255));
    popup_downloadstatus(dib.dc);
    ref_label(0, STR_DWN_DOWNLOADED, L"%d%d%d%d%d%d");
    ref_label(10, STR_DWN_SEEDS, L"%s of %s %n");
    EXPECT_TRUE(same_line(0));
    EXPECT_TRUE(same_line(10));
}

/* The about popup is POPUP_WX wide and as high as its lines plus STR_ABOUT_SIZE lines;
   an unset size counts 0, a huge one is bounded. */
TEST_F(Popup, AboutHeight)
{
    popup_abouttext(dib.dc);
    EXPECT_EQ(popup_width, 300);
    EXPECT_EQ(popup_height, 7 + 7 * 12 + 12 * 12 + 7);
    lang_vault.keys[STR_ABOUT_SIZE].number = 0;
    lang_vault.keys[STR_ABOUT_SIZE].kind = VAULT_UNSET;
    popup_abouttext(dib.dc);
    EXPECT_EQ(popup_height, 7 + 7 * 12 + 7);
    lang_vault.keys[STR_ABOUT_SIZE].number = 0x7FFFFFFF;
    popup_abouttext(dib.dc);
    EXPECT_EQ(popup_height, 7 + 7 * 12 + 1000 * 12 + 7);
}

/* The battery lines appear only for known values; the widest value decides the width. */
TEST_F(Popup, SystemInformation)
{
    popup_systeminfo(dib.dc);
    EXPECT_EQ(popup_height, 7 + 22 * 12 + 7);   /* the last text takes two lines */
    ref_label(1, STR_SYSINF_VERSION, L"Windows 7 (6.1.7601)", 17);
    ref_label(2, STR_SYSINF_UPDATE, L"Service Pack 1", 17);
    ref_label(4, STR_SYSINF_LOCALE, L"409", 17);
    EXPECT_TRUE(dib_same(&dib, &ref, 17, 7 + 12, 700, 7 + 12 * 3));
    EXPECT_TRUE(dib_same(&dib, &ref, 17, 7 + 12 * 4, 700, 7 + 12 * 5));

    SYSTEM_POWER_STATUS *power = (SYSTEM_POWER_STATUS *)(state.text + state.battery);
    power->BatteryFlag = 8;
    power->BatteryLifePercent = 80;
    power->BatteryLifeTime = 3600;
    power->BatteryFullLifeTime = 7200;
    popup_systeminfo(dib.dc);
    EXPECT_EQ(popup_height, 7 + 25 * 12 + 7);

    std::wstring product(60, L'W');
    state_destroy(&state);
    state_sample(&state, product.c_str());
    lang_vault.keys[STR_SYSINF_MISC].text = L"";
    popup_systeminfo(dib.dc);
    EXPECT_EQ(popup_width, 2 * 7 + 10 + 95 + width(product));

    sample = NULL;
    popup_systeminfo(dib.dc);
    EXPECT_EQ(popup_width, 2 * 7 + 10);
    EXPECT_EQ(popup_height, 2 * 7);
}
