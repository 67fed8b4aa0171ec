/* download_test.cpp: the updater against the loopback swarm that CTest starts
   (swarm.sh): the torrent fetched over verified TLS, the offer, downloads of chosen
   files from a real seeder through the real session and download thread, the move
   into place, a hostile and a crafted torrent, an untrusted server, no server. */
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <stdio.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "core/resid.h"
#include "core/sysutil.h"
#include "draw/vault.h"
#include "e2e.h"
#include "swarmtest.h"
#include "index/collectionload.h"
#include "index/infindex.h"
#include "install/driver.h"
#include "install/install.h"
#include "install/installthread.h"
#include "matcher/rank.h"
#include "matcher/rescan.h"
#include "statetest.h"
#include "gui/listview.h"
#include "gui/manager.h"
#include "update/btsession.h"
#include "update/download.h"
#include "update/updlist.h"
#include "update/updmove.h"
#include "update/updpath.h"
#include "update/updstatus.h"

namespace {

DWORD deadline;
int before_deadline(void)
{
    return GetTickCount() < deadline;
}

/* 1 when the file at path holds exactly the bytes of the seeded file torrent_path. */
bool same_as_seeded(const std::wstring &path, const std::wstring &torrent_path)
{
    std::string got = file_read(path), want = file_read(SWARM + L"\\content\\" + torrent_path);
    return !want.empty() && got == want;
}

class Swarm : public ::testing::Test {
protected:
    std::map<std::string, int> ports;
    std::wstring work;
    bool captured = false;

    void SetUp() override
    {
        ports = swarm_ports();
        ASSERT_FALSE(ports.empty()) << "the swarm is not up (swarm.sh start)";
        ASSERT_TRUE(trust_ca());
        static bool vaults = false;
        if (!vaults) {
            vaults_create();
            vault_loadfromres(&lang_vault, RES_LANG_ENGLISH);
            vaults = true;
        }
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        work = e2e_workdir(std::wstring(L"dl_") + widen(info->name()));
        ASSERT_TRUE(SetCurrentDirectoryW(work.c_str()));
        settings_reset();
        verbose = LOG_VERBOSE_LOG_CON | LOG_VERBOSE_LOG_ERR;
        port = free_port();
        SetEnvironmentVariableW(L"TOLVANE_UPDATE_LOOPBACK", L"1");
        CreateDirectoryW(L"drivers", NULL);
        CreateDirectoryW(L"indexes", NULL);
        CreateDirectoryW(L"indexes\\VNX", NULL);
        CreateDirectoryW(L"tools", NULL);
        CreateDirectoryW(L"tools\\VNX", NULL);
        update_quitflag = 0;
        update_roundstopped = 0;
        update_torrentfinished = 0;
        update_resumetick = 0;
        timer_chkupdate = 0;
        update_offer_seq = 0;
        memset(&update_view, 0, sizeof update_view);
        update_status_t idle = {};
        idle.session_paused = 1;
        update_status_publish(&idle);
    }

    void TearDown() override
    {
        downloadthread_stop();
        update_session_close();
        if (captured) logcap_end();
        SetCurrentDirectoryW(TESTS_WORK);
    }

    void host(const char *key)
    {
        wchar_t h[64];
        swprintf(h, 64, L"localhost:%d", key ? ports[key] : free_port());
        SetEnvironmentVariableW(L"TOLVANE_UPDATE_HOST", h);
    }

    void begin(void)
    {
        logcap_begin();
        captured = true;
    }
    std::string end(void)
    {
        captured = false;
        return logcap_end();
    }

    /* The download thread started and woken as the end of a scan pass wakes it; returns
       once the session start has published its status. */
    void start_thread(void)
    {
        optflags |= OPT_CHECKUPDATES;
        downloadthread_start();
        update_check_signal();
        DWORD until = GetTickCount() + 30000;
        for (;;) {
            update_status_t st;
            update_status_get(&st);
            if (st.state_text || st.error_text[0]) break;
            ASSERT_LT(GetTickCount(), until) << "the session did not start";
            Sleep(50);
        }
    }

    /* Resumes and waits for the pass to end. */
    void download(void)
    {
        update_download_resume();
        deadline = GetTickCount() + 60000;
        ASSERT_EQ(update_download_waitidle(before_deadline), 1) << "the download pass did not end";
        /* The pass's end steps run after the round counts as stopped. */
        Sleep(300);
    }
};

/* The offer from the torrent: the release, the missing index file and the packs newer
   than the local ones of exactly their prefix. */
TEST_F(Swarm, OfferFromTorrent)
{
    file_write(L"drivers\\DP_LAN_14.7z", "old");
    file_write(L"drivers\\DP_LAN_Realtek_16.7z", "foreign");
    file_write(L"drivers\\DP_Audio_150.7z", "same");
    host("https_main");
    begin();
    update_session_start();
    ASSERT_TRUE(update_torrent_hasmetadata());

    update_list_t list;
    updlist_init(&list);
    updoffer_t offer;
    int value = update_list_fill(&list, 0, &offer);
    std::string log = end();
    EXPECT_NE(log.find("Waiting for torrent.DONE\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Latest version: R170\nUpdated driverpacks available: 2\n"), std::string::npos) << log;
    EXPECT_EQ(value, 170 * 256 + 2);

    ASSERT_EQ(list.count, 4);
    EXPECT_EQ(list.rows[0].param, UPD_ROW_APP);
    EXPECT_STREQ(list.rows[0].cells[3], L" VNX_R170");
    EXPECT_STREQ(list.rows[0].cells[4], L" VNX_R169");
    EXPECT_EQ(list.rows[1].param, UPD_ROW_INDEXES);
    EXPECT_STREQ(list.rows[2].name, L"DP_LAN_15.7z");
    EXPECT_STREQ(list.rows[2].cells[3], L"15");
    EXPECT_STREQ(list.rows[2].cells[4], L"14");
    EXPECT_STREQ(list.rows[3].name, L"DP_Video_20.7z");
    EXPECT_STREQ(list.rows[3].cells[4], L"Missing");
    EXPECT_STREQ(list.rows[3].cells[1], L"1 MB");

    /* The shown item list takes the offer into slot 5 and hides the empty-folder notice. */
    manager_t shown;
    ASSERT_TRUE(manager_create(&shown, NULL));
    shown.items[SLOT_EMPTYDRP].shown = 1;
    manager_syncslots(&shown);
    EXPECT_EQ(shown.items[SLOT_UPDATES].shown, 1);
    EXPECT_EQ(shown.items[SLOT_UPDATES].value1, 170 * 256 + 2);
    EXPECT_EQ(shown.items[SLOT_EMPTYDRP].shown, 0);
    manager_free(&shown);

    /* "-onlyupdates": the missing pack is listed, not counted. */
    optflags |= OPT_ONLYUPDATES;
    update_list_fill(&list, 0, &offer);
    EXPECT_EQ(list.count, 4);
    EXPECT_EQ(offer.packs, 1);
    updlist_free(&list);
}

/* Only the chosen pack is downloaded and moved; it replaces the older pack of its own
   prefix and leaves another vendor's pack whose name begins the same way. */
TEST_F(Swarm, DownloadsChosenPackOnly)
{
    file_write(L"drivers\\DP_LAN_14.7z", "old");
    file_write(L"drivers\\DP_LAN_Realtek_14.7z", "foreign");
    host("https_main");
    begin();
    start_thread();
    update_list_t list;
    updlist_init(&list);
    update_list_fill(&list, 0, NULL);
    for (int i = 0; i < list.count; i++) updlist_setcheck(&list, i, wcscmp(list.rows[i].name, L"DP_LAN_15.7z") == 0);
    update_list_prioritiesfromchecks(&list);
    updlist_free(&list);
    download();
    std::string log = end();

    EXPECT_TRUE(same_as_seeded(L"drivers\\DP_LAN_15.7z", L"VNX_Update\\drivers\\DP_LAN_15.7z")) << log;
    EXPECT_FALSE(file_exists(L"drivers\\DP_LAN_14.7z"));
    EXPECT_EQ(file_read(L"drivers\\DP_LAN_Realtek_14.7z"), "foreign");
    EXPECT_FALSE(file_exists(L"drivers\\DP_Video_20.7z"));
    EXPECT_FALSE(file_exists(L"drivers\\DP_Audio_150.7z"));
    EXPECT_FALSE(file_exists(L"VNX_R170.exe"));
    EXPECT_FALSE(file_exists(L"indexes\\VNX\\_P_LAN_15.bin"));
    EXPECT_FALSE(file_exists(L"tools\\VNX\\langs\\Deutsch.txt"));
    EXPECT_FALSE(file_exists(L"update")) << "the working folder is removed";
    EXPECT_NE(log.find("{torrent_start\n"), std::string::npos) << log;
    EXPECT_NE(log.find("-torrent_finished\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Flushing cache...done\n"), std::string::npos) << log;
    EXPECT_NE(log.find("'del drivers\\DP_LAN_14.7z'\n"), std::string::npos) << log;
    EXPECT_NE(log.find("}torrent_stop\n"), std::string::npos) << log;
}

/* Program and index files go to their folders; the old downloaded indexes go only
   after the new ones are in; a second request downloads only what it asks for. */
TEST_F(Swarm, ProgramAndIndexFilesThenOnlyTheNextRequest)
{
    file_write(L"indexes\\VNX\\_P_Old_1.bin", "old index");
    file_write(L"indexes\\VNX\\DP_Own_1.bin", "own index");
    host("https_main");
    begin();
    start_thread();
    update_list_t list;
    updlist_init(&list);
    update_list_fill(&list, 0, NULL);
    for (int i = 0; i < list.count; i++) updlist_setcheck(&list, i, list.rows[i].param < 0);
    update_list_prioritiesfromchecks(&list);
    updlist_free(&list);
    download();
    EXPECT_TRUE(same_as_seeded(L"VNX_R170.exe", L"VNX_Update\\VNX_R170.exe"));
    EXPECT_TRUE(same_as_seeded(L"tools\\VNX\\langs\\Deutsch.txt", L"VNX_Update\\tools\\VNX\\langs\\Deutsch.txt"));
    EXPECT_TRUE(same_as_seeded(L"indexes\\VNX\\_P_LAN_15.bin", L"VNX_Update\\indexes\\VNX\\DP_LAN_15.bin"));
    EXPECT_FALSE(file_exists(L"indexes\\VNX\\_P_Old_1.bin"));
    EXPECT_EQ(file_read(L"indexes\\VNX\\DP_Own_1.bin"), "own index");
    EXPECT_FALSE(file_exists(L"drivers\\DP_LAN_15.7z"));

    /* The installer asks for one pack: the program files of the first request are not
       fetched again. */
    DeleteFileW(L"VNX_R170.exe");
    EXPECT_EQ(update_torrent_prioritybyname(L"DP_Video_20.7z", 1), 1);
    download();
    std::string log = end();
    EXPECT_TRUE(same_as_seeded(L"drivers\\DP_Video_20.7z", L"VNX_Update\\drivers\\DP_Video_20.7z")) << log;
    EXPECT_FALSE(file_exists(L"VNX_R170.exe")) << log;
    EXPECT_NE(log.find("DP_Video_20.7z,1\n"), std::string::npos) << log;
}

/* A request made while a pass is finishing (here: when it mutes the folder watches,
   between the cache flush and the move) is neither dropped nor wiped by the move's
   re-add: the round goes on and downloads it. */
bool asked_while_finishing;
void ask_while_finishing(int muted)
{
    if (!muted || asked_while_finishing) return;
    asked_while_finishing = true;
    update_torrent_prioritybyname(L"DP_Video_20.7z", 1);
    update_download_resume();
}

TEST_F(Swarm, RequestWhileFinishingIsServed)
{
    host("https_main");
    begin();
    start_thread();
    asked_while_finishing = false;
    update_view.mute_watches = ask_while_finishing;
    EXPECT_EQ(update_torrent_prioritybyname(L"DP_LAN_15.7z", 1), 1);
    update_download_resume();
    deadline = GetTickCount() + 60000;
    while (!file_exists(L"drivers\\DP_Video_20.7z") && before_deadline()) Sleep(100);
    EXPECT_EQ(update_download_waitidle(before_deadline), 1);
    Sleep(300);
    std::string log = end();
    EXPECT_TRUE(asked_while_finishing) << log;
    EXPECT_TRUE(same_as_seeded(L"drivers\\DP_LAN_15.7z", L"VNX_Update\\drivers\\DP_LAN_15.7z")) << log;
    EXPECT_TRUE(same_as_seeded(L"drivers\\DP_Video_20.7z", L"VNX_Update\\drivers\\DP_Video_20.7z")) << log;
    EXPECT_FALSE(file_exists(L"drivers\\DP_Audio_150.7z"));
    size_t first = log.find("}torrent_stop\n");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("}torrent_stop\n", first + 1), std::string::npos) << "a second pass ran" << log;
}

/* The installer's wait ends when the program quits, whatever the round says. */
TEST_F(Swarm, WaitIdleEndsOnQuit)
{
    update_roundstopped = 0;
    update_quitflag = 1;
    EXPECT_EQ(update_download_waitidle(NULL), 0);
    update_quitflag = 0;
}

/* "-autoupdate": the thread chooses every offered row at once, once per run. */
TEST_F(Swarm, AutoupdateTakesAll)
{
    host("https_main");
    optflags |= OPT_AUTOUPDATE;
    begin();
    start_thread();
    deadline = GetTickCount() + 60000;
    while (!file_exists(L"drivers\\DP_Video_20.7z") && before_deadline()) Sleep(100);
    Sleep(500);
    update_download_waitidle(before_deadline);
    Sleep(300);
    std::string log = end();
    EXPECT_TRUE(file_exists(L"drivers\\DP_LAN_15.7z")) << log;
    EXPECT_TRUE(file_exists(L"drivers\\DP_Video_20.7z"));
    EXPECT_TRUE(file_exists(L"drivers\\DP_Audio_150.7z"));
    EXPECT_TRUE(file_exists(L"VNX_R170.exe"));
    EXPECT_TRUE(file_exists(L"indexes\\VNX\\_P_LAN_15.bin"));
    EXPECT_EQ(optflags & OPT_AUTOUPDATE, 0u);
}

/* Every file of a hostile torrent wanted: only packs move; settings, DLLs, autorun
   files, scripts and a file named as the running program stay in "update" and go. */
TEST_F(Swarm, HostileTorrentMovesNothingItMustNot)
{
    file_write(L"settings.cfg", "-checkupdates");
    /* A "cmd.exe" in the working folder is never what the finish command runs. */
    file_write(L"cmd.exe", "not a program");
    wcscpy(finish_upd_cmd, L"echo finished> finished.txt");
    host("https_hostile");
    begin();
    start_thread();
    updoffer_t offer;
    int value = update_list_fill(NULL, 0, &offer);
    EXPECT_EQ(offer.packs, 301);
    EXPECT_EQ(offer.release, 0);
    EXPECT_EQ(value, 255) << "the pack count never reaches the release's bits";
    /* As if every file had been asked for. */
    int count = update_torrentfilecount();
    ASSERT_GT(count, 300);
    std::vector<int> all(count, 2);
    btsession_setpriorities(all.data(), count);
    download();
    std::string log = end();

    EXPECT_EQ(file_read(L"settings.cfg"), "-checkupdates") << log;
    EXPECT_FALSE(file_exists(L"tools\\VNX\\settings.cfg"));
    EXPECT_FALSE(file_exists(L"evil.dll"));
    EXPECT_FALSE(file_exists(L"drivers\\evil.dll"));
    EXPECT_FALSE(file_exists(L"tools\\VNX\\langs\\lang.dll"));
    EXPECT_FALSE(file_exists(L"autorun.inf"));
    EXPECT_FALSE(file_exists(L"drivers\\autorun.inf"));
    EXPECT_FALSE(file_exists(L"run.bat"));
    EXPECT_FALSE(file_exists(L"drivers\\DP_Run_1.bat.7z"));
    EXPECT_FALSE(file_exists(L"download_test.exe"));
    EXPECT_FALSE(file_exists(L"readme.txt"));
    EXPECT_FALSE(file_exists(L"setup.exe")) << "only the release the offer names is a program file";
    EXPECT_EQ(file_read(L"cmd.exe"), "not a program");
    EXPECT_FALSE(file_exists(L"update"));
    /* The finish command is started, not awaited. */
    for (int i = 0; i < 100 && !file_exists(L"finished.txt"); i++) Sleep(100);
    EXPECT_TRUE(file_exists(L"finished.txt")) << "the system's cmd.exe ran the finish command";
    EXPECT_TRUE(file_exists(L"drivers\\DP_Good_3.7z"));
    EXPECT_TRUE(file_exists(L"drivers\\DP_Many300_2.7z"));
    EXPECT_NE(log.find("Updated driverpacks available: 301\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Skipped 'VNX_Hostile\\evil.dll': not a kind of file the program takes\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Skipped 'VNX_Hostile\\cmd.exe': name of a system program\n"), std::string::npos) << log;
}

/* A torrent whose paths try to leave the folders: whatever the library makes of them,
   no destination leaves the program's folders. */
TEST_F(Swarm, CraftedPathsStayInside)
{
    host("https_crafted");
    begin();
    update_session_start();
    std::string log = end();
    ASSERT_TRUE(update_torrent_hasmetadata()) << log;
    btfiles_t files;
    ASSERT_GT(btsession_files(&files), 0);
    updfolders_t folders;
    updlist_folders(&folders, &files);
    for (int i = 0; i < files.count; i++) {
        updpath_t kind;
        updpath_classify(files.files[i].path, &folders, &kind);
        if (kind.kind == UPDFILE_REFUSED) continue;
        EXPECT_EQ(updpath_check(kind.dest), nullptr) << narrow(kind.dest);
        EXPECT_EQ(wcsstr(kind.dest, L".."), nullptr) << narrow(kind.dest);
    }
    btfiles_free(&files);
}

/* A server whose certificate does not verify is refused; the run goes on without a
   torrent and a resume request starts nothing. */
TEST_F(Swarm, UntrustedCertificateRefused)
{
    host("https_untrusted");
    begin();
    start_thread();
    EXPECT_FALSE(update_torrent_hasmetadata());
    update_download_resume();
    EXPECT_EQ(update_roundstopped, 1);
    update_status_t st;
    update_status_get(&st);
    EXPECT_STREQ(st.error_text, L"The download session holds no torrent");
    std::string log = end();
    EXPECT_NE(log.find("failed to add torrent: WinHttpSendRequest failed with 1215"), std::string::npos) << log;
    EXPECT_NE(log.find("(the server's certificate is not trusted)"), std::string::npos) << log;
    EXPECT_NE(log.find("FAILED\nLatest version: R0\nUpdated driverpacks available: 0\n"), std::string::npos) << log;
}

/* No server: said so, and the thread still ends when asked. */
TEST_F(Swarm, NoServer)
{
    host(nullptr);
    begin();
    start_thread();
    EXPECT_FALSE(update_torrent_hasmetadata());
    downloadthread_stop();
    std::string log = end();
    EXPECT_NE(log.find("(no server)"), std::string::npos) << log;
    EXPECT_NE(log.find("}thread_download\n"), std::string::npos) << log;
}

/* A torrent the tracker refuses and nobody seeds: the pass waits, logs the tracker's
   answer, and ends without finishing steps when the program quits. */
TEST_F(Swarm, NoTrackerNoPeer)
{
    host("https_crafted");
    begin();
    start_thread();
    ASSERT_TRUE(update_torrent_hasmetadata());
    update_torrent_prioritybyname(L"drivers", 1);
    update_download_resume();
    Sleep(3000);
    update_status_t st;
    update_status_get(&st);
    EXPECT_EQ(st.peers_connected, 0);
    EXPECT_EQ(st.session_paused, 0);
    EXPECT_EQ(download_paused, 0);
    downloadthread_stop();
    std::string log = end();
    EXPECT_NE(log.find("Torrent: tracker_error"), std::string::npos) << log;
    EXPECT_EQ(log.find("-torrent_finished"), std::string::npos) << log;
    EXPECT_NE(log.find("}torrent_stop\n}thread_download\n"), std::string::npos) << log;
}

/* A bencoded torrent: files of 1 byte named by paths (single-file when one path has
   no folder), with an announce list and web seeds. */
std::string bstr(const std::string &s)
{
    return std::to_string(s.size()) + ":" + s;
}
std::string torrent_bytes(int files, const std::vector<std::string> &trackers, const std::vector<std::string> &seeds)
{
    std::string info = "d5:filesl";
    for (int i = 0; i < files; i++) info += "d6:lengthi1e4:pathl" + bstr("f" + std::to_string(i)) + "ee";
    info += "e4:name" + bstr("VNX_Test") + "12:piece lengthi16384e6:pieces";
    int pieces = (files + 16383) / 16384;
    info += bstr(std::string((size_t)pieces * 20, 'x')) + "e";
    std::string t = "d8:announce" + bstr(trackers[0]) + "13:announce-listl";
    for (const std::string &u : trackers) t += "l" + bstr(u) + "e";
    t += "e4:info" + info + "8:url-listl";
    for (const std::string &u : seeds) t += bstr(u);
    return t + "ee";
}

/* A loopback session reaches nothing beyond 127.0.0.1 whatever the torrent names:
   its other trackers and web seeds are dropped at the add (the torrent stays paused,
   so nothing is sent even where they were not). */
TEST_F(Swarm, LoopbackDropsForeignTrackersAndSeeds)
{
    btsession_config_t config = {port, 1};
    ASSERT_TRUE(btsession_create(&config));
    std::string t = torrent_bytes(3, {"http://192.0.2.1:6969/announce", "http://localhost:1/announce", "udp://127.0.0.1:1"},
                                  {"http://192.0.2.1/seed/", "http://127.0.0.1:1/seed/"});
    begin();
    ASSERT_TRUE(btsession_addtorrent(t.data(), (int)t.size(), 0, 0));
    std::string log = end();
    EXPECT_NE(log.find("Dropped tracker 'http://192.0.2.1:6969/announce': not on 127.0.0.1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Dropped web seed 'http://192.0.2.1/seed/': not on 127.0.0.1\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("localhost:1"), std::string::npos) << log;
    EXPECT_EQ(log.find("127.0.0.1:1"), std::string::npos) << log;
    btsession_destroy();
}

/* A torrent of very many files is refused whole: every read of its list would be a
   large allocation. */
TEST_F(Swarm, TooManyFilesRefused)
{
    btsession_config_t config = {port, 1};
    ASSERT_TRUE(btsession_create(&config));
    begin();
    std::string big = torrent_bytes(BTSESSION_MAXFILES + 1, {"http://127.0.0.1:1/announce"}, {});
    EXPECT_FALSE(btsession_addtorrent(big.data(), (int)big.size(), 0, 0));
    std::string small = torrent_bytes(BTSESSION_MAXFILES, {"http://127.0.0.1:1/announce"}, {});
    EXPECT_TRUE(btsession_addtorrent(small.data(), (int)small.size(), 0, 0));
    std::string log = end();
    EXPECT_NE(log.find("failed to add torrent: 20001 files, more than 20000\n"), std::string::npos) << log;
    btsession_destroy();
}

/* The cache-flush wait ends on a quit request, not at its deadline. */
int always_quitting(void)
{
    return 1;
}
TEST_F(Swarm, FlushWaitEndsOnQuit)
{
    btsession_config_t config = {port, 1};
    ASSERT_TRUE(btsession_create(&config));
    std::string t = torrent_bytes(2, {"http://127.0.0.1:1/announce"}, {});
    ASSERT_TRUE(btsession_addtorrent(t.data(), (int)t.size(), 0, 0));
    begin();
    DWORD start = GetTickCount();
    EXPECT_EQ(btsession_flushcache(120000, always_quitting), 0);
    EXPECT_LT(GetTickCount() - start, 5000u);
    std::string log = end();
    EXPECT_NE(log.find("stopped\n"), std::string::npos) << log;
    /* A forget lets the library close the files before it returns. */
    EXPECT_EQ(btsession_forget(NULL), 1);
    EXPECT_FALSE(btsession_hasmetadata());
    btsession_destroy();
}

/* Other threads read the files and set priorities while the download thread takes the
   torrent out and adds it again (the end of every download): each sees the torrent or
   none, never a handle half replaced, and what they asked for survives the re-add. */
std::atomic<bool> hammer_stop;
std::atomic<int> hammer_reads, hammer_bad, hammer_turns;
DWORD WINAPI hammer(LPVOID)
{
    while (!hammer_stop) {
        btfiles_t files;
        if (btsession_files(&files) > 0) {
            if (files.count != 3 || wcscmp(files.files[0].path, L"VNX_Test\\f0") != 0) hammer_bad++;
            else hammer_reads++;
        }
        btfiles_free(&files);
        hammer_turns++;
        btsession_setpriority(1, 1);
        (void)btsession_hasmetadata();
    }
    return 0;
}
TEST_F(Swarm, HandleSharedWithOtherThreads)
{
    btsession_config_t config = {port, 1};
    ASSERT_TRUE(btsession_create(&config));
    std::string t = torrent_bytes(3, {"http://127.0.0.1:1/announce"}, {});
    ASSERT_TRUE(btsession_addtorrent(t.data(), (int)t.size(), 0, 0));
    {
        btfiles_t first;
        ASSERT_EQ(btsession_files(&first), 3);
        EXPECT_STREQ(first.files[0].path, L"VNX_Test\\f0");
        btfiles_free(&first);
    }
    hammer_stop = false;
    hammer_reads = 0;
    hammer_bad = 0;
    HANDLE threads[3];
    for (HANDLE &h : threads) h = CreateThread(NULL, 0, hammer, NULL, 0, NULL);
    DWORD until = GetTickCount() + 10000;
    for (int i = 0; i < 40 || (hammer_reads < 20 && GetTickCount() < until); i++) {
        btsession_takerequests();
        EXPECT_EQ(btsession_forget(NULL), 1);
        EXPECT_TRUE(btsession_readd());
        Sleep(5);
    }
    hammer_stop = true;
    WaitForMultipleObjects(3, threads, TRUE, INFINITE);
    for (HANDLE h : threads) CloseHandle(h);
    EXPECT_GT(hammer_reads.load(), 0) << hammer_turns.load() << " turns";
    EXPECT_EQ(hammer_bad.load(), 0);
    /* The last re-add kept what the other threads asked for since the last take. */
    btfiles_t files;
    ASSERT_EQ(btsession_files(&files), 3);
    EXPECT_EQ(files.files[1].priority, 1);
    EXPECT_EQ(files.files[0].priority, 0);
    btfiles_free(&files);
    btsession_destroy();
}

/* What the installation call of the next test was given. */
std::wstring installed_inf;
bool installed_present;
BOOL WINAPI installs_anything(HWND parent, LPCWSTR hwid, LPCWSTR inf, DWORD flags, PBOOL restart)
{
    (void)parent;
    (void)hwid;
    (void)flags;
    installed_inf = inf;
    installed_present = file_exists(inf);
    *restart = FALSE;
    return TRUE;
}

/* The install thread asks the updater for the pack of a checked driver that is known
   only from its index, waits for the download, extracts the driver from the pack that
   came and installs it. */
TEST_F(Swarm, InstallThreadFetchesItsPack)
{
    host("https_main");
    begin();
    start_thread();
    ASSERT_TRUE(update_torrent_hasmetadata());

    state_t state;
    collection_t col;
    matcher_t matcher;
    state_create(&state);
    collection_create(&col, L"drivers", L"indexes\\VNX", L"indexes\\VNX\\txt", 0, 0);
    collection_addpack(&col, L"drivers", L"unpacked.7z")->type = PACK_INDEXED;
    collection_addpack(&col, L"drivers", L"DP_Video_20.7z")->type = PACK_INDEXONLY;
    /* The seeded pack holds one file at its root. */
    std::string inf = "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\n%M% = Models\r\n"
                      "[Models]\r\n%D% = Inst, PCI\\VEN_9999&DEV_0001\r\n[Inst]\r\n";
    std::vector<char> buf(inf.begin(), inf.end());
    driverpack_indexinf(collection_pack(&col, 1), L"", L"DP_Video_20.inf", buf.data(), (int)buf.size());
    matcher_create(&matcher, &state, &col);
    add_device(&state, L"Video", {L"PCI\\VEN_9999&DEV_0001"});
    for (int i = 0; i < collection_packcount(&col); i++) driverpack_buildindex(collection_pack(&col, i));
    matcher_build(&matcher);
    matcher_rank(&matcher);
    rescan_createlock();
    manager_create(&managers[0], &matcher);
    manager_cur = &managers[0];
    manager_rebuild(manager_cur);
    int index = -1;
    for (int i = SLOT_COUNT; i < manager_cur->items_heap.count; i++)
        if (manager_cur->items[i].candidate && manager_cur->items[i].kind != LISTITEM_PACKHEADER) index = i;
    ASSERT_GE(index, SLOT_COUNT);
    manager_cur->items[index].checked = 1;
    manager_cur->items[index].shown = 1;
    wcscpy(extractdir, (work + L"\\temp\\VNX").c_str());
    const driver_updatefn_t real_call = driver_update_call;
    driver_update_call = installs_anything;
    installed_inf.clear();
    EXPECT_EQ(install_thread_start(INSTALL_JOB_INSTALL, extractdir), 1);
    install_thread_wait();
    driver_update_call = real_call;
    std::string log = end();

    size_t asked = log.find("DP_Video_20.7z,1\n"), wait = log.find("{{{{{{{{\n"), back = log.find("{}}}}}}}}}\n");
    EXPECT_NE(asked, std::string::npos) << log;
    EXPECT_TRUE(asked < wait && wait < back && back != std::string::npos) << log;
    EXPECT_LT(log.find("}torrent_stop\n"), back) << "the wait ends with the download";
    EXPECT_TRUE(same_as_seeded(L"drivers\\DP_Video_20.7z", L"VNX_Update\\drivers\\DP_Video_20.7z")) << log;
    EXPECT_EQ(manager_cur->items[index].status, STR_INST_OK) << log;
    EXPECT_EQ(installed_inf, work + L"\\temp\\VNX\\DP_Video_20.inf");
    EXPECT_TRUE(installed_present);
    EXPECT_EQ(exit_code.load(), 1u);
    EXPECT_FALSE(file_exists(L"temp\\VNX")) << "the run's folder is removed";
    manager_free(&managers[0]);
    matcher_destroy(&matcher);
    collection_destroy(&col);
    state_destroy(&state);
    install_state = INSTALL_IDLE;
}

} // namespace
