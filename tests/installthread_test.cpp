/* installthread_test.cpp: the install thread in the test process, over an item list of
   a scan set built here: real 7z packs made by 7zz, their INF files indexed, the real
   built-in archiver with its progress hooks, and the installation call, the x86-64
   helper's run and the restore point replaced where Wine cannot give the result (its
   installation call reports success for any ID and its restore point always fails).
   The tests read the statuses of the items, the log, the installed-ID file, the copied
   device-installation log, what stays in the extraction folder and the exit code. */
#include <windows.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/fileutil.h"
#include "core/log.h"
#include "core/prestart.h"
#include "core/resid.h"
#include "draw/panel.h"
#include "draw/uistate.h"
#include "e2e.h"
#include "index/collectionload.h"
#include "index/infindex.h"
#include "install/driver.h"
#include "install/install.h"
#include "install/installthread.h"
#include "install/restorepoint.h"
#include "install/sevenzip.h"
#include "listtest.h"
#include "matcher/rank.h"
#include "matcher/rescan.h"
#include "state/sysinfo.h"

namespace {

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

int count_of(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

/* One driver of the scene: its pack, the INF file's folder in the pack and its name,
   and the hardware ID of the device it is for. */
struct tdrv_t {
    std::wstring pack;
    std::wstring folder;
    std::wstring name;
    std::string hwid;
};

/* The drivers every test chooses from; one device each, in this order. */
enum {
    DRV_ONE,    /* DP_A_1.7z one\one.inf, with one\extra.inf and one\notes.txt beside it */
    DRV_TWO,    /* DP_A_1.7z two\two.inf: the same pack, another folder */
    DRV_BX,     /* DP_B_1.7z b\x\bx.inf */
    DRV_DASH,   /* DP_B_1.7z -r\dash.inf: a folder that reads like a switch */
    DRV_ROOT,   /* DP_Root_1.7z root.inf: at the root of its pack */
    DRV_LOOSE,  /* loose\loose.inf in the driver-pack folder, with loose\other.inf */
    DRV_WEB,    /* DP_Web_1.7z w\w.inf: a pack known only from its index */
    DRV_BAD,    /* DP_Bad_1.7z c\c.inf: a pack whose bytes are damaged */
    DRV_LATE,   /* late\DP_Late_1.7z l\l.inf: its folder is missing at first */
    DRV_COUNT
};

const tdrv_t drivers_table[DRV_COUNT] = {
    {L"DP_A_1.7z", L"one\\", L"one.inf", "PCI\\VEN_1000&DEV_0001"},
    {L"DP_A_1.7z", L"two\\", L"two.inf", "PCI\\VEN_1000&DEV_0002"},
    {L"DP_B_1.7z", L"b\\x\\", L"bx.inf", "PCI\\VEN_2000&DEV_0001"},
    {L"DP_B_1.7z", L"-r\\", L"dash.inf", "PCI\\VEN_2000&DEV_0002"},
    {L"DP_Root_1.7z", L"", L"root.inf", "PCI\\VEN_3000&DEV_0001"},
    {L"unpacked.7z", L"loose\\", L"loose.inf", "PCI\\VEN_4000&DEV_0001"},
    {L"DP_Web_1.7z", L"w\\", L"w.inf", "PCI\\VEN_5000&DEV_0001"},
    {L"DP_Bad_1.7z", L"c\\", L"c.inf", "PCI\\VEN_6000&DEV_0001"},
    {L"DP_Late_1.7z", L"l\\", L"l.inf", "PCI\\VEN_7000&DEV_0001"},
};

std::string inf_for(const tdrv_t &d)
{
    return "[Version]\r\nSignature=\"$Windows NT$\"\r\nDriverVer=01/01/2015,1.0.0.0\r\n"
           "[Manufacturer]\r\n%Mfg% = Models\r\n[Models]\r\n%Desc% = Inst, " +
           d.hwid + "\r\n[Inst]\r\n[Strings]\r\nMfg = \"Maker\"\r\nDesc = \"Device " + narrow(d.name) + "\"\r\n";
}


void write_driver(const std::wstring &root, const tdrv_t &d)
{
    std::wstring folder = root + L"\\" + d.folder;
    for (size_t at = root.size() + 1; at <= folder.size(); at++)
        if (at == folder.size() || folder[at] == L'\\') CreateDirectoryW(folder.substr(0, at).c_str(), NULL);
    file_write(folder + d.name, inf_for(d));
    file_write(folder + L"driver.sys", "SYS " + d.hwid);
}

/* The packs of the table, made by 7zz into the folder dir. */
void make_packs(const std::wstring &dir)
{
    CreateDirectoryW(dir.c_str(), NULL);
    std::map<std::wstring, bool> made;
    for (const tdrv_t &d : drivers_table) {
        if (d.pack == L"unpacked.7z" || d.pack == L"DP_Web_1.7z") continue;
        std::wstring src = dir + L"\\src_" + d.pack;
        CreateDirectoryW(src.c_str(), NULL);
        write_driver(src, d);
        made[d.pack] = true;
    }
    file_write(dir + L"\\src_DP_A_1.7z\\one\\extra.inf", "[Version]\r\n");
    file_write(dir + L"\\src_DP_A_1.7z\\one\\notes.txt", "notes\r\n");
    for (const auto &p : made) ASSERT_TRUE(sevenzip_make(dir + L"\\" + p.first, dir + L"\\src_" + p.first)) << narrow(p.first);
    /* Damaged after its signature header: the archiver cannot open it. */
    std::string bad = file_read(dir + L"\\DP_Bad_1.7z");
    ASSERT_GT(bad.size(), 40u);
    for (size_t i = 32; i < bad.size(); i++) bad[i] = (char)(bad[i] ^ 0x5A);
    file_write(dir + L"\\DP_Bad_1.7z", bad);
}

/* A scan set over the drivers folder of a test: the packs in it, every driver of the
   table indexed into its pack, one device per driver without an installed driver. */
struct iscene_t {
    std::wstring drivers;
    state_t state;
    collection_t col;
    matcher_t matcher;
    std::map<std::wstring, int> pack_index;

    iscene_t(const std::wstring &dir, const std::wstring &packs, const std::wstring &infdir)
    {
        drivers = dir + L"\\drivers";
        CreateDirectoryW(drivers.c_str(), NULL);
        for (const tdrv_t &d : drivers_table) {
            if (d.pack == L"unpacked.7z") write_driver(drivers, d);
            else if (d.pack != L"DP_Web_1.7z" && d.pack != L"DP_Late_1.7z")
                CopyFileW((packs + L"\\" + d.pack).c_str(), (drivers + L"\\" + d.pack).c_str(), FALSE);
        }
        file_write(drivers + L"\\loose\\other.inf", "[Version]\r\n");
        state_create(&state);
        emul_osversion = 61;
        emul_arch = 64;
        state_applyemulation(&state);
        emul_osversion = emul_arch = 0;
        state.inf_dir = state_putwstr(&state, infdir.c_str());
        collection_create(&col, drivers.c_str(), L"idx", L"txt", 0, 0);
        /* Every pack first: the pack array moves while it grows. */
        add_pack(drivers, L"unpacked.7z", PACK_INDEXED);
        for (const tdrv_t &d : drivers_table) {
            if (pack_index.count(d.pack)) continue;
            std::wstring folder = d.pack == L"DP_Late_1.7z" ? drivers + L"\\late" : drivers;
            add_pack(folder, d.pack, d.pack == L"DP_Web_1.7z" ? PACK_INDEXONLY : PACK_LOADED);
        }
        for (const tdrv_t &d : drivers_table) {
            std::string text = inf_for(d);
            std::vector<char> buf(text.begin(), text.end());
            driverpack_indexinf(collection_pack(&col, pack_index[d.pack]), d.folder.c_str(), d.name.c_str(), buf.data(),
                                (int)buf.size());
        }
        matcher_create(&matcher, &state, &col);
        for (int i = 0; i < DRV_COUNT; i++)
            add_device(&state, L"Device " + std::to_wstring(i), {widen(drivers_table[i].hwid)});
        for (int i = 0; i < collection_packcount(&col); i++) driverpack_buildindex(collection_pack(&col, i));
        matcher_build(&matcher);
        matcher_rank(&matcher);
    }
    ~iscene_t()
    {
        matcher_destroy(&matcher);
        collection_destroy(&col);
        state_destroy(&state);
    }
    iscene_t(const iscene_t &) = delete;
    iscene_t &operator=(const iscene_t &) = delete;

private:
    void add_pack(const std::wstring &folder, const std::wstring &name, int type)
    {
        pack_index[name] = collection_packcount(&col);
        collection_addpack(&col, folder.c_str(), name.c_str())->type = type;
    }
};

/* What the replaced installation call does, and what it saw. */
struct fakecall_t {
    BOOL ret = TRUE;
    DWORD err = 0;
    BOOL restart = FALSE;
    std::function<void()> during;          /* runs inside the call */
    std::vector<std::wstring> hwids, infs;
    std::vector<bool> inf_present;         /* the INF file existed while the call ran */
    DWORD thread = 0;
};
fakecall_t fake_call;

BOOL WINAPI fake_update(HWND parent, LPCWSTR hwid, LPCWSTR inf, DWORD flags, PBOOL restart)
{
    (void)parent;
    (void)flags;
    fake_call.hwids.push_back(hwid);
    fake_call.infs.push_back(inf);
    fake_call.inf_present.push_back(file_exists(inf));
    fake_call.thread = GetCurrentThreadId();
    if (fake_call.during) fake_call.during();
    *restart = fake_call.restart;
    if (!fake_call.ret) SetLastError(fake_call.err);
    return fake_call.ret;
}

DWORD fake_helper_code;
int fake_helper_runs;
DWORD fake_helper(const wchar_t *program, const wchar_t *params)
{
    (void)program;
    (void)params;
    fake_helper_runs++;
    return fake_helper_code;
}

/* The archiver's runs: counted, with something done before each, or a forced result. */
struct fakearchive_t {
    int runs = 0;
    std::function<void(int run)> before;
    int forced = -1;                       /* >= 0: returned without running the archiver */
    std::vector<std::wstring> lines;
};
fakearchive_t fake_archive;

int counted_archive(const wchar_t *line)
{
    fake_archive.lines.push_back(line);
    int run = fake_archive.runs++;
    if (fake_archive.before) fake_archive.before(run);
    if (fake_archive.forced >= 0) return fake_archive.forced;
    return main7z(line);
}

int fake_restore_result;
int fake_restore_calls;
BOOL WINAPI fake_restore(RESTOREPOINTINFOW *info, STATEMGRSTATUS *status)
{
    fake_restore_calls++;
    EXPECT_EQ(info->dwEventType, (DWORD)BEGIN_SYSTEM_CHANGE);
    EXPECT_EQ(info->dwRestorePtType, (DWORD)DEVICE_DRIVER_INSTALL);
    EXPECT_STREQ(info->szDescription, L"Installed drivers");
    EXPECT_EQ(install_curitem, SLOT_RESTORE);
    status->nStatus = fake_restore_result ? 0 : 1;
    return fake_restore_result;
}

std::vector<std::wstring> opened;
void fake_open(const wchar_t *folder)
{
    opened.push_back(folder);
}

const install_archivefn_t real_archive = install_archive_call;
const install_openfn_t real_open = install_open_call;
const driver_updatefn_t real_update = driver_update_call;
const driver_runfn_t real_helper = driver_helper_run;

/* The window operations the list asks for, with the threads they ran on. */
std::vector<DWORD> view_threads;
int restorebox_calls = -1;
void view_note()
{
    view_threads.push_back(GetCurrentThreadId());
}

class InstallRun : public ::testing::Test {
protected:
    std::unique_ptr<listenv_t> env;
    std::unique_ptr<iscene_t> scene;
    std::wstring dir, infdir;
    std::string log;

    void SetUp() override
    {
        env.reset(new listenv_t);
        vault_loadfromres(&lang_vault, RES_LANG_ENGLISH);
        sevenzip_linkcodecs();
        rescan_createlock();
        dir = e2e_workdir(L"ithread_" + widen(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        infdir = dir + L"\\windows\\inf\\";
        CreateDirectoryW((dir + L"\\windows").c_str(), NULL);
        CreateDirectoryW(infdir.c_str(), NULL);
        file_write(infdir + L"SetupAPI.dev.log", "[Device Install Log]\r\nthe system's log\r\n");
        CreateDirectoryW((dir + L"\\logs").c_str(), NULL);
        CreateDirectoryW((dir + L"\\temp").c_str(), NULL);
        wcscpy(extractdir, (dir + L"\\temp\\VNX").c_str());
        wcscpy(log_dir_expanded, (dir + L"\\logs").c_str());
        stamp_prefix[0] = 0;
        installedid_clear();
        installedid_opts.save = 1;
        wcscpy(installedid_opts.file, (dir + L"\\ids.txt").c_str());
        install_state = INSTALL_IDLE;
        install_needreboot = 0;
        exit_code = 0;
        download_paused = 1;
        hMain = NULL;
        fake_call = fakecall_t();
        fake_helper_code = 0;
        fake_helper_runs = 0;
        fake_archive = fakearchive_t();
        fake_restore_result = 1;
        fake_restore_calls = 0;
        opened.clear();
        view_threads.clear();
        restorebox_calls = 0;
        driver_update_call = fake_update;
        driver_helper_run = fake_helper;
        restorepoint_call = fake_restore;
        install_archive_call = counted_archive;
        install_open_call = fake_open;
        install_waits.metadata_ms = 1;
        install_waits.pack_ms = 2;
        list_view.redrawfield = [] { view_note(); };
        list_view.repaintmain = [] { view_note(); };
        list_view.animate = [] { view_note(); };
        list_view.restorebox = [](int checked) {
            view_note();
            EXPECT_EQ(checked, 0);
            restorebox_calls++;
        };
        panels[11].items[3].checked = 0;
        install_view_apply();
        make_packs(dir + L"\\packs");
        scene.reset(new iscene_t(dir, dir + L"\\packs", infdir));
        manager_create(&managers[0], &scene->matcher);
        manager_create(&managers[1], &scene->matcher);
        manager_cur = &managers[0];
        manager_parity = 0;
        manager_rebuild(manager_cur);
    }
    void TearDown() override
    {
        install_thread_wait();
        driver_update_call = real_update;
        driver_helper_run = real_helper;
        restorepoint_call = NULL;
        install_archive_call = real_archive;
        install_open_call = real_open;
        install_waits.metadata_ms = 100;
        install_waits.pack_ms = 1000;
        install_view_apply();
        manager_free(&managers[0]);
        manager_free(&managers[1]);
        manager_cur = &managers[0];
        scene.reset();
        installedid_clear();
        env.reset();
        install_state = INSTALL_IDLE;
        install_needreboot = 0;
    }

    manager_t *list() { return manager_cur; }
    /* The driver item of device d in the shown list; -1 when none. */
    int item_of(int d)
    {
        for (int i = SLOT_COUNT; i < list()->items_heap.count; i++) {
            const listitem_t &it = list()->items[i];
            if (it.devresult == &scene->matcher.devresults[d] && it.candidate && it.kind != LISTITEM_PACKHEADER)
                return i;
        }
        return -1;
    }
    listitem_t &item(int d) { return list()->items[item_of(d)]; }
    void check(std::initializer_list<int> devs)
    {
        for (int d : devs) {
            int i = item_of(d);
            ASSERT_GE(i, SLOT_COUNT) << d;
            list()->items[i].checked = 1;
            list()->items[i].shown |= LISTITEM_SHOWN;
        }
    }
    /* Runs one job to its end and keeps its log. */
    void run(int kind = INSTALL_JOB_INSTALL, const std::wstring &folder = L"")
    {
        logcap_begin();
        ASSERT_EQ(install_thread_start(kind, folder.empty() ? extractdir : folder.c_str()), 1);
        install_thread_wait();
        log = logcap_end();
    }
    std::wstring rundir() const { return extractdir; }
};

/* Every result of one installation, from the call and from the x86-64 helper: the
   item's status and error, the restart, the counts of the exit code and the ID. */
TEST_F(InstallRun, EveryResultOfOneInstallation)
{
    const DWORD NO_DEVINST = 0xE000020B;
    struct {
        const char *name;
        BOOL ret;
        DWORD err;
        BOOL restart;
        DWORD helper;           /* the helper's exit code when err is ERROR_IN_WOW64 */
        int status;
        unsigned value1;
        unsigned code;
        bool recorded;
        bool real_helper = false;  /* the helper of the resources on Wine's 64-bit side */
    } rows[] = {
        {"installed", TRUE, 0, FALSE, 0, STR_INST_OK, 0, 1, true},
        {"installed, restart", TRUE, 0, TRUE, 0, STR_INST_REBOOT, 0, 0x40000001, true},
        {"failed", FALSE, NO_DEVINST, FALSE, 0, STR_INST_FAILED, NO_DEVINST, 0x10000, false},
        /* error 1 is no installation */
        {"failed with error 1", FALSE, 1, FALSE, 0, STR_INST_FAILED, INSTALL64_ERROR1, 0x10000, false},
        {"helper installed", FALSE, DRIVER_ERROR_IN_WOW64, FALSE, 1, STR_INST_OK, 0, 1, true},
        {"helper installed, restart", FALSE, DRIVER_ERROR_IN_WOW64, FALSE, 0x80000001, STR_INST_REBOOT, 0,
         0x40000001, true},
        {"helper failed", FALSE, DRIVER_ERROR_IN_WOW64, FALSE, ERROR_ACCESS_DENIED, STR_INST_FAILED,
         ERROR_ACCESS_DENIED, 0x10000, false},
        {"helper failed with error 1", FALSE, DRIVER_ERROR_IN_WOW64, FALSE, INSTALL64_ERROR1, STR_INST_FAILED,
         INSTALL64_ERROR1, 0x10000, false},
        /* Wine's 64-bit installation call reports success too */
        {"real helper", FALSE, DRIVER_ERROR_IN_WOW64, FALSE, 0, STR_INST_OK, 0, 1, true, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        fake_call = fakecall_t();
        fake_call.ret = r.ret;
        fake_call.err = r.err;
        fake_call.restart = r.restart;
        fake_helper_code = r.helper;
        driver_helper_run = r.real_helper ? real_helper : fake_helper;
        install_needreboot = 0;
        DeleteFileW((dir + L"\\ids.txt").c_str());
        manager_rebuild(manager_cur);
        check({DRV_ONE});
        run();
        int i = item_of(DRV_ONE);
        EXPECT_EQ(list()->items[i].status, r.status) << log;
        if (r.status == STR_INST_FAILED) {
            EXPECT_EQ((unsigned)list()->items[i].value1, r.value1);
            EXPECT_TRUE(has(log, "ERROR: installation failed\n")) << log;
        }
        EXPECT_EQ(list()->items[i].checked, 0);
        EXPECT_EQ(exit_code.load(), r.code);
        EXPECT_EQ(install_state.load(), INSTALL_FINISHED);
        EXPECT_EQ(list()->items[SLOT_INSTALL].status,
                  r.code & 0x40000000 ? STR_INST_COMPLITED_RB : STR_INST_COMPLITED);
        ASSERT_EQ(fake_call.infs.size(), 1u);
        EXPECT_EQ(fake_call.hwids[0], L"PCI\\VEN_1000&DEV_0001");
        EXPECT_EQ(fake_call.infs[0], rundir() + L"\\one\\one.inf");
        EXPECT_TRUE(fake_call.inf_present[0]) << "installed from the extracted file";
        EXPECT_EQ(file_read(dir + L"\\ids.txt"), r.recorded ? "PCI\\VEN_1000&DEV_0001\r\n" : "");
        EXPECT_TRUE(has(log, "Install32 'PCI\\VEN_1000&DEV_0001','" + narrow(rundir()) + "\\one\\one.inf'\n")) << log;
        EXPECT_EQ(install_curitem, 0);
        EXPECT_FALSE(file_exists(rundir())) << "neither the driver nor the helper stays";
        install_state = INSTALL_IDLE;
    }
}

/* The drivers of one pack come out of one archiver run; the exit code counts the
   installed and the failed ones, and the extraction folder goes with the run. */
TEST_F(InstallRun, OnePackRunAndTheCounts)
{
    check({DRV_ONE, DRV_TWO, DRV_BX, DRV_DASH});
    int calls = 0;
    fake_call.during = [&calls] {
        /* the third installation fails */
        fake_call.ret = ++calls == 3 ? FALSE : TRUE;
        fake_call.err = 0xE000020B;
    };
    run();
    EXPECT_EQ(exit_code.load(), 3u + 1u * 65536u) << log;
    EXPECT_EQ(fake_archive.runs, 2) << "one run per pack";
    EXPECT_EQ(count_of(log, "Already unpacked("), 2) << log;
    EXPECT_EQ(fake_call.infs.size(), 4u);
    for (size_t k = 0; k < fake_call.infs.size(); k++) EXPECT_TRUE(fake_call.inf_present[k]) << narrow(fake_call.infs[k]);
    /* The folder that reads like a switch was extracted as a folder. */
    EXPECT_TRUE(has(log, "Install32 'PCI\\VEN_2000&DEV_0002','" + narrow(rundir()) + "\\-r\\dash.inf'")) << log;
    EXPECT_FALSE(file_exists(rundir())) << "the run's folder is removed";
    EXPECT_FALSE(file_exists(dir + L"\\temp\\VNX")) << "also the folders made for it";
    EXPECT_TRUE(file_exists(dir + L"\\temp"));
}

/* A stop or an uncheck while the archiver runs: its run ends at the first progress
   report (255), the item's installation is skipped. A stop ends the run there; an
   uncheck goes on with the next driver. */
TEST_F(InstallRun, StopOrUncheckDuringExtraction)
{
    struct {
        const char *name;
        bool stop;
        int first_status;       /* of the driver being extracted */
        unsigned code;
        int state;
        int slot10;             /* slot 10's status at the end */
        bool next_installed;
    } rows[] = {
        {"stop", true, STR_INST_STOPPING, 0, INSTALL_IDLE, STR_INST_STOPPING, false},
        {"uncheck", false, STR_INST_STOPPING, 1, INSTALL_FINISHED, STR_INST_COMPLITED, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        manager_rebuild(manager_cur);
        install_state = INSTALL_IDLE;
        fake_call = fakecall_t();
        fake_archive = fakearchive_t();
        optflags |= OPT_AUTOINSTALL;
        check({DRV_ONE, DRV_BX});
        int first = -1;
        bool stop = r.stop;
        fake_archive.before = [&first, stop](int n) {
            if (n != 0) return;
            first = install_curitem;
            /* as the window's quit prompt, or a click on the item, does it */
            if (stop) install_state = INSTALL_STOPPING;
            else manager_togglecheck(manager_cur, install_curitem);
        };
        run();
        ASSERT_GE(first, SLOT_COUNT);
        EXPECT_TRUE(has(log, "Ret 255, ")) << log;
        EXPECT_EQ(list()->items[first].status, r.first_status);
        EXPECT_FALSE(has(log, "ERROR: extraction failed")) << log;
        EXPECT_EQ(exit_code.load(), r.code);
        EXPECT_EQ(install_state.load(), r.state);
        EXPECT_EQ(list()->items[SLOT_INSTALL].status, r.slot10);
        EXPECT_EQ(fake_call.hwids.size(), r.next_installed ? 1u : 0u);
        if (r.next_installed) {
            /* the other one of the two */
            bool one_first = list()->items[first].candidate == item(DRV_ONE).candidate;
            EXPECT_EQ(fake_call.hwids[0], one_first ? L"PCI\\VEN_2000&DEV_0001" : L"PCI\\VEN_1000&DEV_0001");
        }
        EXPECT_EQ(fake_archive.runs, r.next_installed ? 2 : 1) << "a stop works no further driver";
        EXPECT_EQ((optflags & OPT_AUTOINSTALL) != 0, !r.stop) << "a stop ends the autoinstall loop";
        install_state = INSTALL_IDLE;
    }
}

/* A stop while a driver installs: the call completes and counts, its restart too; no
   further driver is worked on. */
TEST_F(InstallRun, StopDuringInstallation)
{
    check({DRV_ONE, DRV_BX});
    fake_call.restart = TRUE;
    fake_call.during = [] { install_state = INSTALL_STOPPING; };
    run();
    ASSERT_EQ(fake_call.hwids.size(), 1u);
    int i = -1;
    for (int d : {DRV_ONE, DRV_BX})
        if (fake_call.hwids[0] == widen(drivers_table[d].hwid)) i = item_of(d);
    ASSERT_GE(i, 0);
    EXPECT_EQ(list()->items[i].status, STR_INST_STOPPING);
    EXPECT_EQ(list()->items[SLOT_INSTALL].status, STR_INST_STOPPING);
    EXPECT_EQ(install_state.load(), INSTALL_IDLE);
    EXPECT_EQ(exit_code.load(), 1u | 0x40000000u) << "the driver installed and asked for a restart";
    EXPECT_EQ(install_needreboot, 1);
    EXPECT_TRUE(install_view_pending() & INSTALLVIEW_UNCHECKALL);
    install_view_apply();
    for (int k = SLOT_COUNT; k < list()->items_heap.count; k++) EXPECT_EQ(list()->items[k].checked, 0) << k;
}

/* Moves a folder into place a little later, whole, as a download or a copy that
   renames it does. */
std::wstring mover_from, mover_to;
DWORD WINAPI mover_thread(void *unused)
{
    (void)unused;
    Sleep(100);
    MoveFileW(mover_from.c_str(), mover_to.c_str());
    return 0;
}

/* A pack whose folder is missing: the run waits for the folder (one look per pause)
   and runs the archiver again when it appears; a folder that never appears ends the
   wait after 61 looks; a missing pack in a folder that exists fails at once. */
TEST_F(InstallRun, MissingPacks)
{
    install_waits.pack_ms = 20;
    std::wstring late = scene->drivers + L"\\late", stage = dir + L"\\stage";
    CreateDirectoryW(stage.c_str(), NULL);
    ASSERT_TRUE(CopyFileW((dir + L"\\packs\\DP_Late_1.7z").c_str(), (stage + L"\\DP_Late_1.7z").c_str(), FALSE));
    check({DRV_LATE});
    HANDLE mover = NULL;
    mover_from = stage;
    mover_to = late;
    fake_archive.before = [&mover](int n) {
        if (n == 0) mover = CreateThread(NULL, 0, mover_thread, NULL, 0, NULL);
    };
    run();
    ASSERT_TRUE(mover);
    WaitForSingleObject(mover, INFINITE);
    CloseHandle(mover);
    EXPECT_TRUE(has(log, "Error, checking for driverpack availability...Waiting for driverpacks to become available."))
        << log;
    EXPECT_TRUE(has(log, ".OK\n")) << log;
    EXPECT_EQ(fake_archive.runs, 2);
    EXPECT_EQ(item(DRV_LATE).status, STR_INST_OK) << log;
    EXPECT_EQ(exit_code.load(), 1u);

    /* Never there. */
    tree_remove(late);
    install_waits.pack_ms = 1;
    install_state = INSTALL_IDLE;
    fake_archive = fakearchive_t();
    manager_rebuild(manager_cur);
    check({DRV_LATE});
    run();
    EXPECT_TRUE(has(log, "available." + std::string(61, '.') + "OK\n")) << log;
    EXPECT_EQ(fake_archive.runs, 1);
    EXPECT_EQ(item(DRV_LATE).status, STR_EXTR_FAILED);
    EXPECT_EQ(item(DRV_LATE).value1, SEVENZIP_FATAL);
    EXPECT_TRUE(has(log, "ERROR: extraction failed\n")) << log;
    EXPECT_EQ(exit_code.load(), 0u) << "a failed extraction is not counted";

    /* The folder is there, the pack is not. */
    DeleteFileW((scene->drivers + L"\\DP_A_1.7z").c_str());
    install_state = INSTALL_IDLE;
    fake_archive = fakearchive_t();
    manager_rebuild(manager_cur);
    check({DRV_ONE});
    run();
    EXPECT_FALSE(has(log, "Waiting for driverpacks")) << log;
    EXPECT_EQ(fake_archive.runs, 1);
    EXPECT_EQ(item(DRV_ONE).status, STR_EXTR_FAILED);
    EXPECT_EQ(item(DRV_ONE).value1, SEVENZIP_FATAL);
}

/* A damaged pack fails its driver; the next driver of a sound pack still installs. */
TEST_F(InstallRun, CorruptPack)
{
    check({DRV_BAD, DRV_ONE});
    run();
    EXPECT_EQ(item(DRV_BAD).status, STR_EXTR_FAILED) << log;
    EXPECT_EQ(item(DRV_BAD).value1, SEVENZIP_FATAL);
    EXPECT_EQ(item(DRV_BAD).checked, 0);
    EXPECT_EQ(item(DRV_ONE).status, STR_INST_OK);
    EXPECT_EQ(exit_code.load(), 1u);
    EXPECT_EQ(fake_call.hwids.size(), 1u);
}

/* After one console break every archiver run of the process ends with 255 at once:
   each driver fails after a few runs and the run ends. */
TEST_F(InstallRun, BreakCountEndsTheRetries)
{
    check({DRV_ONE, DRV_BX});
    fake_archive.forced = SEVENZIP_BREAK;
    /* Only a guard for the test: a loop without bound would spin here for ever. */
    fake_archive.before = [](int n) {
        if (n >= 50) install_state = INSTALL_STOPPING;
    };
    run();
    EXPECT_EQ(fake_archive.runs, 2 * INSTALL_ARCHIVE_TRIES) << log;
    for (int d : {DRV_ONE, DRV_BX}) {
        EXPECT_EQ(item(d).status, STR_EXTR_FAILED) << d;
        EXPECT_EQ(item(d).value1, SEVENZIP_BREAK) << d;
    }
    EXPECT_EQ(install_state.load(), INSTALL_FINISHED);
    EXPECT_EQ(exit_code.load(), 0u);
    EXPECT_TRUE(fake_call.hwids.empty());
}

/* A pack known only from its index: without the update torrent's file list the run
   waits 100 looks, asks for nothing, and the driver fails as a missing pack. */
TEST_F(InstallRun, PackKnownOnlyFromItsIndex)
{
    check({DRV_WEB});
    run();
    EXPECT_TRUE(has(log, "Waiting for torrent" + std::string(100, '*'))) << log;
    EXPECT_FALSE(has(log, "{{{{{{{{")) << "nothing was asked for";
    EXPECT_EQ(item(DRV_WEB).status, STR_EXTR_FAILED);
    EXPECT_EQ(item(DRV_WEB).value1, SEVENZIP_FATAL);
    EXPECT_EQ(fake_archive.runs, 1);
}

/* The restore point alone: its statuses on slot 11, its check cleared, the log copied. */
TEST_F(InstallRun, RestorePoint)
{
    struct {
        int result;
        int status;
        const char *line;
    } rows[] = {
        {1, STR_REST_CREATED, "rt rest point{ 1(0)\n"},
        {0, STR_REST_FAILED, "ERROR in thread_install: Failed to create restore point\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.status);
        install_state = INSTALL_IDLE;
        fake_restore_result = r.result;
        fake_restore_calls = 0;
        restorebox_calls = 0;
        DeleteFileW((dir + L"\\logs\\setupAPI.log").c_str());
        list()->items[SLOT_RESTORE].checked = 1;
        list()->items[SLOT_RESTORE].shown = 1;
        run();
        EXPECT_EQ(fake_restore_calls, 1);
        EXPECT_TRUE(has(log, r.line)) << log;
        EXPECT_EQ(list()->items[SLOT_RESTORE].status, r.status);
        EXPECT_EQ(list()->items[SLOT_RESTORE].checked, 0);
        EXPECT_EQ(list()->items[SLOT_RESTORE].permille, 0);
        EXPECT_EQ(exit_code.load(), 0u);
        EXPECT_EQ(install_state.load(), INSTALL_FINISHED);
        EXPECT_EQ(file_read(dir + L"\\logs\\setupAPI.log"), "[Device Install Log]\r\nthe system's log\r\n");
        EXPECT_TRUE(install_view_pending() & INSTALLVIEW_RESTOREOFF);
        install_view_apply();
        EXPECT_EQ(restorebox_calls, 1) << "the panel's box is cleared by the window";
    }
}

/* "Extract to...": the checked drivers land in the chosen folder's "drivers" folder,
   which stays; a loose INF is reported extracted where it lies; the folder is opened. */
TEST_F(InstallRun, ExtractOnly)
{
    std::wstring target = dir + L"\\target";
    CreateDirectoryW(target.c_str(), NULL);
    check({DRV_ONE, DRV_LOOSE});
    run(INSTALL_JOB_EXTRACT, target + L"\\drivers");
    EXPECT_EQ(item(DRV_ONE).status, STR_EXTR_OK) << log;
    EXPECT_EQ(item(DRV_LOOSE).status, STR_EXTR_OK);
    EXPECT_EQ(file_read(target + L"\\drivers\\one\\one.inf"), inf_for(drivers_table[DRV_ONE]));
    EXPECT_FALSE(file_exists(target + L"\\drivers\\loose"));
    EXPECT_TRUE(fake_call.hwids.empty()) << "nothing is installed";
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], target);
    EXPECT_EQ(list()->items[SLOT_INSTALL].shown & LISTITEM_SHOWN, 0);
    EXPECT_TRUE(install_view_pending() & INSTALLVIEW_CLOSERESULT);
    EXPECT_EQ(exit_code.load(), 0u);
    EXPECT_STREQ(extractdir, (dir + L"\\temp\\VNX").c_str()) << "install runs keep their folder";
}

/* The extraction folder may be a folder of the user's: the run extracts into a
   folder of its own inside it, so the archiver never writes over a file that was
   there, a file that was there is never installed, and the end of the run removes
   only its own folder. "-keeptempfiles" keeps that folder. */
TEST_F(InstallRun, ExtractionFolderKeepsWhatWasThere)
{
    std::wstring job = dir + L"\\mine";
    CreateDirectoryW(job.c_str(), NULL);
    CreateDirectoryW((job + L"\\one").c_str(), NULL);
    file_write(job + L"\\one\\driver.sys", "the user's own file");
    file_write(job + L"\\one\\one.inf", "the user's own INF");
    file_write(job + L"\\keep.txt", "keep");
    wcscpy(extractdir, job.c_str());
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        install_state = INSTALL_IDLE;
        fake_call = fakecall_t();
        if (keep) optflags |= OPT_KEEPTEMPFILES;
        manager_rebuild(manager_cur);
        check({DRV_ONE});
        run(INSTALL_JOB_INSTALL, job);
        ASSERT_EQ(fake_call.infs.size(), 1u) << log;
        std::wstring own = job + L"\\run1";
        EXPECT_EQ(fake_call.infs[0], own + L"\\one\\one.inf");
        EXPECT_FALSE(has(log, "Already unpacked")) << log;
        EXPECT_EQ(file_read(job + L"\\one\\driver.sys"), "the user's own file");
        EXPECT_EQ(file_read(job + L"\\one\\one.inf"), "the user's own INF");
        EXPECT_EQ(file_read(job + L"\\keep.txt"), "keep");
        EXPECT_EQ(file_exists(own + L"\\one\\one.inf"), keep);
        EXPECT_EQ(item(DRV_ONE).status, STR_INST_OK);
    }
}

/* "-delextrainfs": the other INF files beside an installed INF file are deleted, other
   files stay, and a loose INF's neighbours in the driver-pack folder are never touched. */
TEST_F(InstallRun, DeleteExtraInfs)
{
    optflags |= OPT_DELEXTRAINFS | OPT_KEEPTEMPFILES;
    check({DRV_ONE, DRV_LOOSE});
    run();
    std::wstring one = rundir() + L"\\one\\";
    EXPECT_TRUE(has(log, "keeping  " + narrow(one) + "one.inf\n")) << log;
    EXPECT_TRUE(has(log, "deleting " + narrow(one) + "extra.inf (1)\n")) << log;
    EXPECT_TRUE(file_exists(one + L"one.inf"));
    EXPECT_FALSE(file_exists(one + L"extra.inf"));
    EXPECT_TRUE(file_exists(one + L"notes.txt"));
    EXPECT_TRUE(file_exists(scene->drivers + L"\\loose\\other.inf"));
    EXPECT_FALSE(has(log, "loose\\other.inf")) << log;
    EXPECT_EQ(item(DRV_LOOSE).status, STR_INST_OK);
    EXPECT_TRUE(has(log, "Unpacked '" + narrow(scene->drivers) + "'\n")) << log;
    ASSERT_EQ(fake_call.infs.size(), 2u);
    EXPECT_EQ(exit_code.load(), 2u);
}

/* Paths that come from a pack's records or an index file are checked again before
   they reach the archiver: each crafted one fails its driver with a log line, and
   nothing is extracted. */
TEST_F(InstallRun, RefusedPathsFromTheIndex)
{
    struct {
        const char *name;
        bool packname;          /* crafts the pack's file name, else the INF folder */
        const wchar_t *wide;
        const char *narrow_text;
        const char *line;
    } rows[] = {
        {"parent folder", false, NULL, "..\\x", "ERROR in driver_infpath(): refused"},
        {"quote", false, NULL, "b\"\\\\", "ERROR in driver_infpath(): refused"},
        {"list file", false, NULL, "@\\x\\", "ERROR in thread_install(): refused the folder '@\\x\\'"},
        {"quote in the pack name", true, L"DP\"B_1.7z", NULL, "ERROR in thread_install(): refused the pack"},
        {"folder in the pack name", true, L"DP\\B_1.7z", NULL, "ERROR in thread_install(): refused the pack"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        scene.reset();
        manager_free(&managers[0]);
        scene.reset(new iscene_t(dir, dir + L"\\packs", infdir));
        manager_create(&managers[0], &scene->matcher);
        manager_cur = &managers[0];
        manager_rebuild(manager_cur);
        install_state = INSTALL_IDLE;
        fake_archive = fakearchive_t();
        /* Same length as what it replaces ("b\x\", "DP_B_1.7z"), in the pack's text. */
        const candidate_t *cand = item(DRV_BX).candidate;
        if (r.packname) memcpy((void *)candidate_packname(cand), r.wide, wcslen(r.wide) * sizeof(wchar_t));
        else memcpy((void *)candidate_infpath(cand), r.narrow_text, strlen(r.narrow_text));
        check({DRV_BX});
        run();
        EXPECT_TRUE(has(log, r.line)) << log;
        EXPECT_EQ(item(DRV_BX).status, STR_EXTR_FAILED);
        EXPECT_EQ(item(DRV_BX).value1, SEVENZIP_CMDLINE);
        EXPECT_EQ(fake_archive.runs, 0);
        EXPECT_TRUE(fake_call.hwids.empty());
        EXPECT_FALSE(file_exists(dir + L"\\temp\\x"));
        EXPECT_FALSE(file_exists(dir + L"\\temp\\VNX"));
    }
}

/* A driver at the root of its pack: the whole pack is extracted for it. */
TEST_F(InstallRun, DriverAtThePackRoot)
{
    check({DRV_ROOT});
    run();
    EXPECT_TRUE(has(log, "-o\"" + narrow(rundir()) + "\" --'")) << log;
    EXPECT_EQ(item(DRV_ROOT).status, STR_INST_OK) << log;
    ASSERT_EQ(fake_call.infs.size(), 1u);
    EXPECT_EQ(fake_call.infs[0], rundir() + L"\\root.inf");
    EXPECT_TRUE(fake_call.inf_present[0]);
}

/* A rebuilt list without the driver being installed: install_curitem still holds its
   old index, which now names another driver; the result goes to no item. */
TEST_F(InstallRun, ItemGoneFromARebuiltList)
{
    std::vector<tdev_t> devs(3);
    for (size_t k = 0; k < devs.size(); k++) {
        devs[k].desc = L"Other " + std::to_wstring(k);
        devs[k].cands = {tcand_t{CAND_NEWER}};
    }
    listscene_t other(devs);
    check({DRV_ONE});
    int index = item_of(DRV_ONE);
    fake_call.during = [&other] {
        EnterCriticalSection(&sync_lock);
        install_flags |= INSTALL_CARRYOVER;
        manager_handover(&other.matcher);
        LeaveCriticalSection(&sync_lock);
    };
    run();
    ASSERT_EQ(manager_cur, &managers[1]);
    ASSERT_LT(index, list()->items_heap.count) << "the old index names an item of the new list";
    for (int i = SLOT_COUNT; i < list()->items_heap.count; i++) EXPECT_EQ(list()->items[i].status, 0) << i;
    EXPECT_TRUE(has(log, "is no longer in the list")) << log;
    EXPECT_EQ(exit_code.load(), 1u) << "the installation was made";
    EXPECT_EQ(install_curitem, 0);
}

/* Two requests in a row start one run: the second is refused at once. */
TEST_F(InstallRun, OneRunAtATime)
{
    check({DRV_ONE});
    EnterCriticalSection(&sync_lock);
    EXPECT_EQ(install_thread_start(INSTALL_JOB_INSTALL, extractdir), 1);
    EXPECT_EQ(install_thread_start(INSTALL_JOB_INSTALL, extractdir), 0);
    EXPECT_EQ(install_state.load(), INSTALL_RUNNING);
    LeaveCriticalSection(&sync_lock);
    install_thread_wait();
    EXPECT_EQ(fake_call.hwids.size(), 1u);
}

/* Shut-down while a driver installs: the stop is asked for and the thread has ended
   when install_thread_stop returns. */
TEST_F(InstallRun, ShutDownWaitsForTheRun)
{
    check({DRV_ONE, DRV_BX});
    HANDLE started = CreateEventW(NULL, TRUE, FALSE, NULL);
    fake_call.during = [started] {
        SetEvent(started);
        Sleep(300);
    };
    ASSERT_EQ(install_thread_start(INSTALL_JOB_INSTALL, extractdir), 1);
    ASSERT_EQ(WaitForSingleObject(started, 60000), WAIT_OBJECT_0);
    install_thread_stop();
    EXPECT_EQ(install_state.load(), INSTALL_IDLE);
    EXPECT_EQ(fake_call.hwids.size(), 1u);
    EXPECT_EQ(list()->items[SLOT_INSTALL].status, STR_INST_STOPPING);
    EXPECT_EQ(exit_code.load(), 1u);
    CloseHandle(started);
}

/* A stand-in main window: answers the installer's requests and records its rescan. */
int views, rescans;
WPARAM rescan_w;
LPARAM rescan_l;
LRESULT CALLBACK main_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_INSTALL_VIEW) {
        views++;
        install_view_apply();
        return 0;
    }
    if (msg == WM_DEVICECHANGE) {
        rescans++;
        rescan_w = wp;
        rescan_l = lp;
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

/* The windows change only on their own thread: the run posts WM_INSTALL_VIEW to the
   main window, whose answer makes the changes, and ends with the posted rescan that
   keeps the item states. */
TEST_F(InstallRun, WindowChangesArePosted)
{
    views = rescans = 0;
    WNDCLASSW wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = main_proc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"ithread_test_main";
    RegisterClassW(&wc);
    HWND w = CreateWindowW(L"ithread_test_main", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, wc.hInstance, NULL);
    ASSERT_TRUE(w);
    hMain = w;
    check({DRV_ONE});
    list()->items[SLOT_RESTORE].checked = 1;
    logcap_begin();
    ASSERT_EQ(install_thread_start(INSTALL_JOB_INSTALL, extractdir), 1);
    DWORD until = GetTickCount() + 60000;
    while (!rescans && GetTickCount() < until) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, 100, QS_ALLINPUT);
        MSG m;
        while (PeekMessageW(&m, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    install_thread_wait();
    log = logcap_end();
    hMain = NULL;
    DestroyWindow(w);
    UnregisterClassW(L"ithread_test_main", wc.hInstance);
    EXPECT_EQ(rescans, 1);
    EXPECT_EQ(rescan_w, (WPARAM)DBT_DEVNODES_CHANGED);
    EXPECT_EQ(rescan_l, (LPARAM)RESCAN_CARRY);
    EXPECT_GE(views, 1);
    EXPECT_EQ(restorebox_calls, 1);
    ASSERT_FALSE(view_threads.empty());
    for (DWORD t : view_threads) EXPECT_EQ(t, GetCurrentThreadId()) << "a window was touched off the GUI thread";
    EXPECT_NE(fake_call.thread, GetCurrentThreadId());
    EXPECT_EQ(install_view_pending(), 0u);
}

/* The copy of the system's device-installation log: from the shown state's INF
   folder, none with "-nologfile", and never from the folder a snapshot names. */
TEST_F(InstallRun, CopiedSetupLog)
{
    struct {
        const char *name;
        unsigned flags;
        int mode;
        bool copied;
    } rows[] = {
        {"live", 0, RUNMODE_LIVE, true},
        {"no log file", OPT_NOLOGFILE, RUNMODE_LIVE, false},
        {"snapshot", 0, RUNMODE_SNAPSHOT, false},
    };
    wcscpy(stamp_prefix, L"2024_01_02__03_04_05__PC_");
    std::wstring copy = dir + L"\\logs\\2024_01_02__03_04_05__PC_setupAPI.log";
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        DeleteFileW(copy.c_str());
        install_state = INSTALL_IDLE;
        optflags = (optflags & ~OPT_NOLOGFILE) | r.flags;
        runmode = r.mode;
        check({DRV_ONE});
        run();
        std::string got = file_read(copy);
        EXPECT_EQ(got == "[Device Install Log]\r\nthe system's log\r\n", r.copied) << got;
        runmode = RUNMODE_LIVE;
    }
}

/* "-disableinstall": the restore point and each installation take two seconds and
   succeed, the installation asking for a restart. */
TEST_F(InstallRun, DisabledInstallation)
{
    optflags |= OPT_DISABLEINSTALL;
    restorepoint_call = NULL;
    check({DRV_ONE});
    list()->items[SLOT_RESTORE].checked = 1;
    run();
    EXPECT_EQ(list()->items[SLOT_RESTORE].status, STR_REST_CREATED) << log;
    EXPECT_EQ(item(DRV_ONE).status, STR_INST_REBOOT);
    EXPECT_EQ(list()->items[SLOT_INSTALL].status, STR_INST_COMPLITED_RB);
    EXPECT_EQ(exit_code.load(), 0x40000001u);
    EXPECT_TRUE(fake_call.hwids.empty());
    EXPECT_EQ(fake_restore_calls, 0);
    EXPECT_EQ(file_read(dir + L"\\ids.txt"), "PCI\\VEN_1000&DEV_0001\r\n");
}

/* The restart box of the options panel switches the autoinstall loop on; a run after
   one that needed a restart still reports the restart. */
TEST_F(InstallRun, RestartBoxAndEarlierRestart)
{
    panels[11].items[3].checked = 1;
    install_needreboot = 1;
    check({DRV_ONE});
    run();
    EXPECT_TRUE(optflags & OPT_AUTOINSTALL);
    EXPECT_EQ(item(DRV_ONE).status, STR_INST_OK);
    EXPECT_EQ(list()->items[SLOT_INSTALL].status, STR_INST_COMPLITED_RB);
    EXPECT_EQ(exit_code.load(), 0x40000001u);
    panels[11].items[3].checked = 0;
}

}  // namespace
