/* updstatus_test.cpp: the status block read while the download thread rewrites it:
   every copy is one whole refresh, and "no download runs" never flickers; the offer's
   two parts stay apart. */
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "update/updstatus.h"

namespace {

TEST(UpdStatus, CopiesAreWholeRefreshes)
{
    std::atomic<bool> stop(false);
    std::thread writer([&] {
        update_status_t st = {};
        for (int k = 1; !stop; k++) {
            st.bytes_done = k;
            st.bytes_wanted = 2LL * k;
            st.elapsed_ms = k;
            st.peers_known = k;
            swprintf(st.error_text, UPDATE_ERRTEXT, L"refresh %d", k);
            st.session_paused = 1;
            st.torrent_paused = k & 1;
            update_status_publish(&st);
        }
    });
    int torn = 0, running = 0;
    for (int i = 0; i < 20000; i++) {
        update_status_t copy;
        update_status_get(&copy);
        if (copy.bytes_done == 0) continue;
        wchar_t want[32];
        swprintf(want, 32, L"refresh %d", (int)copy.bytes_done);
        if (copy.bytes_wanted != 2 * copy.bytes_done || copy.elapsed_ms != copy.bytes_done ||
            copy.peers_known != copy.bytes_done || wcscmp(copy.error_text, want) != 0)
            torn++;
        if (!copy.session_paused || !download_paused) running++;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(running, 0) << "no refresh said that a download runs";
}

TEST(UpdStatus, OfferValueKeepsReleaseAndPacksApart)
{
    const struct {
        int release, packs, value;
    } rows[] = {{0, 0, 0}, {170, 0, 170 * 256}, {0, 3, 3}, {170, 255, 170 * 256 + 255}, {170, 300, 170 * 256 + 255},
                {0, 300, 255}, {0, -1, 0}};
    for (const auto &row : rows) {
        int v = update_offer_value(row.release, row.packs);
        EXPECT_EQ(v, row.value) << row.release << " " << row.packs;
        EXPECT_EQ(v >> 8, row.release);
    }
}

TEST(UpdStatus, Permille)
{
    update_status_t st = {};
    EXPECT_EQ(update_status_permille(&st), 0);
    st.bytes_wanted = 5LL << 30;
    st.bytes_done = 4LL << 30;
    EXPECT_EQ(update_status_permille(&st), 800) << "beyond 4 GiB";
}

} // namespace
