/* btsession.cpp: the updater's libtorrent session and torrent.

   The session is created by the download thread (btsession_create) and destroyed by
   start-up's shut-down after that thread has ended (btsession_destroy); in between it
   does not change, and every thread may call the library through it, which queues the
   call to the library's own network thread.
   The torrent handle, what the torrent was added with and the priorities asked for
   since the last request was taken change while other threads use them (the add, the
   forget and re-add after a download): they are read and written only under
   torrent_lock, and callers work on a copy of the handle. */
#include "update/btsession.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "core/log.h"

namespace lt = libtorrent;

/* The session, null until btsession_create; atomic, since other threads look at it
   while the download thread creates it. */
static std::atomic<lt::session *> update_btsession;
/* Set at the session's creation: 1 for a session on 127.0.0.1 only. */
static int session_loopback;

/* Guarded by torrent_lock (an SRW lock needs no creation). */
static SRWLOCK torrent_lock = SRWLOCK_INIT;
/* The torrent, invalid until added and between a forget and the re-add. */
static lt::torrent_handle update_torrenthandle;
/* What the torrent was added with, to add it afresh after a download. */
static std::shared_ptr<const lt::torrent_info> update_torrentinfo;
static int torrent_downlimit, torrent_uplimit;
/* The priorities set since the request in hand was taken (btsession_takerequests):
   a re-add after a download keeps them, so a request made while the download was
   finishing is not lost. Empty: none asked for. */
static std::vector<std::uint8_t> requested_prio;

/* A copy of the handle, taken under the lock. */
static lt::torrent_handle handle_get(void)
{
    AcquireSRWLockShared(&torrent_lock);
    lt::torrent_handle h = update_torrenthandle;
    ReleaseSRWLockShared(&torrent_lock);
    return h;
}

/* The torrent's save folder. A pass's end removes it; the library writes its part
   file there whenever a priority changes, but does not make the folder itself. */
#define SAVE_FOLDER "update"

/* How long a forget waits for the library to close the torrent's files, and the
   slice in which the cache-flush wait looks at the quit request. */
#define FORGET_TIMEOUT_MS 10000
#define FLUSH_SLICE_MS 250

/* Public DHT bootstrap routers. */
static const char DHT_ROUTERS[] = "router.bittorrent.com:6881,router.utorrent.com:6881,dht.transmissionbt.com:6881";

/* error, storage, tracker, IP-block, performance-warning and DHT notifications */
static const lt::alert_category_t ALERT_MASK = lt::alert_category_t(0x719);

/* Logs what the library threw at the edge of this module. */
static void log_thrown(const char *call)
{
    try {
        throw;
    } catch (const lt::system_error &e) {
        /* A copy of the handle taken just before a forget: the caller gets nothing, as
           without a torrent. */
        if (e.code() == lt::errors::invalid_torrent_handle) return;
        log_error("ERROR in %s(): %s\n", call, e.what());
    } catch (const std::exception &e) {
        log_error("ERROR in %s(): %s\n", call, e.what());
    } catch (...) {
        log_error("ERROR in %s(): unknown failure of the torrent library\n", call);
    }
}

/* 1 when host of the web address url is this machine by its loopback name. */
static int url_isloopback(const std::string &url)
{
    size_t at = url.find("://");
    if (at == std::string::npos) return 0;
    size_t start = at + 3, end = url.find_first_of(":/?#", start);
    std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (char &c : host) c = (char)tolower((unsigned char)c);
    return host == "127.0.0.1" || host == "localhost";
}

/* Loopback sessions (the tests) reach nothing beyond 127.0.0.1, whatever the torrent
   names: other trackers and web seeds are dropped before the add. */
static void torrent_keeploopback(lt::torrent_info *ti)
{
    std::vector<lt::announce_entry> trackers = ti->trackers();
    ti->clear_trackers();
    for (const lt::announce_entry &t : trackers) {
        if (url_isloopback(t.url)) ti->add_tracker(t.url, t.tier);
        else log_console("Dropped tracker '%s': not on 127.0.0.1\n", t.url.c_str());
    }
    std::vector<lt::web_seed_entry> seeds;
    for (const lt::web_seed_entry &w : ti->web_seeds()) {
        if (url_isloopback(w.url)) seeds.push_back(w);
        else log_console("Dropped web seed '%s': not on 127.0.0.1\n", w.url.c_str());
    }
    ti->set_web_seeds(seeds);
}

int btsession_exists(void)
{
    return update_btsession != nullptr;
}

int btsession_create(const btsession_config_t *config)
{
    if (update_btsession) return 1;
    try {
        lt::settings_pack sp;
        sp.set_str(lt::settings_pack::peer_fingerprint, lt::generate_fingerprint("LT", 1, 0, 0, 0));
        sp.set_int(lt::settings_pack::alert_mask, lt::alert_category::error);
        char listen[64];
        snprintf(listen, sizeof listen, "%s:%d", config->loopback ? "127.0.0.1" : "0.0.0.0", config->port & 0xFFFF);
        sp.set_str(lt::settings_pack::listen_interfaces, listen);
        bool wide = !config->loopback;
        sp.set_bool(lt::settings_pack::enable_dht, wide);
        sp.set_bool(lt::settings_pack::enable_lsd, wide);
        sp.set_bool(lt::settings_pack::enable_upnp, wide);
        sp.set_bool(lt::settings_pack::enable_natpmp, wide);
        sp.set_str(lt::settings_pack::dht_bootstrap_nodes, wide ? DHT_ROUTERS : "");
        sp.set_bool(lt::settings_pack::dht_privacy_lookups, true);
        sp.set_bool(lt::settings_pack::use_dht_as_fallback, false);
        if (!wide) {
            /* The test seeders speak TCP only: do not wait for a uTP attempt first. */
            sp.set_bool(lt::settings_pack::enable_outgoing_utp, false);
            sp.set_bool(lt::settings_pack::enable_incoming_utp, false);
            /* Outgoing sockets bound to the loopback address cannot reach further. */
            sp.set_str(lt::settings_pack::outgoing_interfaces, "127.0.0.1");
        }
        sp.set_str(lt::settings_pack::user_agent, "Tolvane/Z169");
        sp.set_bool(lt::settings_pack::always_send_user_agent, true);
        sp.set_bool(lt::settings_pack::anonymous_mode, false);
        /* The auto-expanding choker and the disk-cache settings are gone from this
           version of the library: its fixed-slot choker and its own disk I/O stay. */
        lt::session_params params(std::move(sp));
        if (config->loopback) {
            /* Peers from any source (tracker, peer exchange) only on 127.0.0.1. */
            lt::ip_filter filter;
            filter.add_rule(lt::make_address_v4("0.0.0.0"), lt::make_address_v4("255.255.255.255"), lt::ip_filter::blocked);
            filter.add_rule(lt::make_address_v4("127.0.0.0"), lt::make_address_v4("127.255.255.255"), 0);
            filter.add_rule(lt::make_address_v6("::"), lt::make_address_v6("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
                            lt::ip_filter::blocked);
            params.ip_filter = filter;
        }
        update_btsession = new lt::session(std::move(params));
        session_loopback = config->loopback;

        if (!update_btsession.load()->is_listening()) {
            std::vector<lt::alert *> alerts;
            update_btsession.load()->pop_alerts(&alerts);
            int told = 0;
            for (lt::alert *a : alerts) {
                if (auto *f = lt::alert_cast<lt::listen_failed_alert>(a)) {
                    log_console("failed to open listen socket: %s\n", f->error.message().c_str());
                    told = 1;
                }
            }
            if (!told) log_console("failed to open listen socket: %s\n", "no interface to listen on");
        }
        lt::settings_pack mask;
        mask.set_int(lt::settings_pack::alert_mask, ALERT_MASK);
        update_btsession.load()->apply_settings(std::move(mask));
    } catch (...) {
        log_thrown("btsession_create");
        delete update_btsession.load();
        update_btsession = nullptr;
        return 0;
    }
    return 1;
}

int btsession_listenport(int *listening)
{
    *listening = 0;
    if (!update_btsession) return 0;
    try {
        *listening = update_btsession.load()->is_listening();
        return update_btsession.load()->listen_port();
    } catch (...) {
        log_thrown("btsession_listenport");
        return 0;
    }
}

void btsession_destroy(void)
{
    if (!update_btsession) return;
    try {
        AcquireSRWLockExclusive(&torrent_lock);
        update_torrenthandle = lt::torrent_handle();
        update_torrentinfo.reset();
        requested_prio.clear();
        ReleaseSRWLockExclusive(&torrent_lock);
        delete update_btsession.load();
    } catch (...) {
        log_thrown("btsession_destroy");
    }
    update_btsession = nullptr;
}

int btsession_addtorrent(const char *bytes, int size, int downlimit, int uplimit)
{
    if (!update_btsession) return 0;
    try {
        lt::error_code ec;
        auto ti = std::make_shared<lt::torrent_info>(lt::span<char const>(bytes, size), ec, lt::from_span);
        if (ec) {
            log_console("failed to add torrent: %s\n", ec.message().c_str());
            return 0;
        }
        /* Every file is listed again in every read of the list: a torrent of very many
           small entries would make each of those a large allocation. */
        if (ti->num_files() > BTSESSION_MAXFILES) {
            log_console("failed to add torrent: %d files, more than %d\n", ti->num_files(), BTSESSION_MAXFILES);
            return 0;
        }
        if (session_loopback) torrent_keeploopback(ti.get());
        lt::add_torrent_params atp;
        atp.ti = ti;
        atp.save_path = SAVE_FOLDER;
        /* Paused alone: not auto-managed, no IP filter, no update subscription. */
        atp.flags = lt::torrent_flags::paused;
        if (session_loopback) atp.flags |= lt::torrent_flags::apply_ip_filter;
        lt::torrent_handle h = update_btsession.load()->add_torrent(std::move(atp), ec);
        if (ec) {
            log_console("failed to add torrent: %s\n", ec.message().c_str());
            return 0;
        }
        h.set_download_limit(downlimit);
        h.set_upload_limit(uplimit);
        AcquireSRWLockExclusive(&torrent_lock);
        update_torrenthandle = h;
        update_torrentinfo = ti;
        torrent_downlimit = downlimit;
        torrent_uplimit = uplimit;
        requested_prio.clear();
        ReleaseSRWLockExclusive(&torrent_lock);
    } catch (...) {
        log_thrown("btsession_addtorrent");
        return 0;
    }
    return 1;
}

int btsession_forget(int (*quitting)(void))
{
    if (!update_btsession) return 0;
    AcquireSRWLockExclusive(&torrent_lock);
    lt::torrent_handle h = update_torrenthandle;
    update_torrenthandle = lt::torrent_handle();
    ReleaseSRWLockExclusive(&torrent_lock);
    if (!h.is_valid()) return 0;
    try {
        update_btsession.load()->remove_torrent(h);
        /* The removal alert comes before the storage is stopped; the old handle turns
           invalid only once the library's disk tasks let go of the torrent, which is
           when its files are closed and can be moved. */
        DWORD start = GetTickCount();
        while (h.is_valid()) {
            if (GetTickCount() - start >= FORGET_TIMEOUT_MS || (quitting && quitting())) {
                log_error("ERROR in btsession_forget(): the torrent's files are still open\n");
                return 0;
            }
            Sleep(20);
        }
    } catch (...) {
        log_thrown("btsession_forget");
        return 0;
    }
    return 1;
}

int btsession_readd(void)
{
    if (!update_btsession) return 0;
    AcquireSRWLockExclusive(&torrent_lock);
    int ok = 0;
    if (update_torrentinfo && !update_torrenthandle.is_valid()) {
        try {
            lt::add_torrent_params atp;
            atp.ti = std::make_shared<lt::torrent_info>(*update_torrentinfo);
            atp.save_path = SAVE_FOLDER;
            atp.flags = lt::torrent_flags::paused;
            if (session_loopback) atp.flags |= lt::torrent_flags::apply_ip_filter;
            size_t count = (size_t)update_torrentinfo->num_files();
            atp.file_priorities.assign(count, lt::dont_download);
            /* What was asked for meanwhile stays asked for. */
            for (size_t i = 0; i < count && i < requested_prio.size(); i++)
                atp.file_priorities[i] = lt::download_priority_t(requested_prio[i]);
            lt::error_code ec;
            lt::torrent_handle h = update_btsession.load()->add_torrent(std::move(atp), ec);
            if (ec) {
                log_console("failed to add torrent: %s\n", ec.message().c_str());
            } else {
                update_torrenthandle = h;
                h.set_download_limit(torrent_downlimit);
                h.set_upload_limit(torrent_uplimit);
                h.resume();
                ok = 1;
            }
        } catch (...) {
            log_thrown("btsession_readd");
        }
    }
    ReleaseSRWLockExclusive(&torrent_lock);
    return ok;
}

void btsession_takerequests(void)
{
    AcquireSRWLockExclusive(&torrent_lock);
    requested_prio.clear();
    ReleaseSRWLockExclusive(&torrent_lock);
}

int btsession_hasmetadata(void)
{
    if (!update_btsession) return 0;
    lt::torrent_handle h = handle_get();
    if (!h.is_valid()) return 0;
    try {
        return h.status(lt::torrent_handle::query_torrent_file).has_metadata;
    } catch (...) {
        log_thrown("btsession_hasmetadata");
        return 0;
    }
}

void btsession_torrent_resume(void)
{
    if (!update_btsession) return;
    lt::torrent_handle h = handle_get();
    if (!h.is_valid()) return;
    try {
        h.resume();
    } catch (...) {
        log_thrown("btsession_torrent_resume");
    }
}

void btsession_recheck(void)
{
    if (!update_btsession) return;
    lt::torrent_handle h = handle_get();
    if (!h.is_valid()) return;
    try {
        h.force_recheck();
    } catch (...) {
        log_thrown("btsession_recheck");
    }
}

/* Characters of the UTF-8 path as wide text, without terminator; 0 when it does not
   convert or would not fit in UPDPATH_MAX (such a path is "", which is refused). */
static int path_widelength(const std::string &path)
{
    if (path.empty() || path.size() >= 4 * (size_t)UPDPATH_MAX) return 0;
    int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), (int)path.size(), NULL, 0);
    return n > 0 && n < UPDPATH_MAX ? n : 0;
}

/* Writes the n characters of the path, backslashes between, and a terminator. */
static void path_widen(const std::string &path, int n, wchar_t *out)
{
    if (n > 0 && MultiByteToWideChar(CP_UTF8, 0, path.c_str(), (int)path.size(), out, n) != n) n = 0;
    out[n] = 0;
    for (wchar_t *p = out; *p; p++)
        if (*p == L'/') *p = L'\\';
}

int btsession_files(btfiles_t *out)
{
    out->files = NULL;
    out->count = 0;
    out->paths = NULL;
    if (!update_btsession) return 0;
    lt::torrent_handle h = handle_get();
    if (!h.is_valid()) return 0;
    try {
        std::shared_ptr<const lt::torrent_info> ti = h.torrent_file();
        if (!ti) return 0;
        const lt::file_storage &fs = ti->files();
        int count = fs.num_files();
        if (count <= 0 || count > BTSESSION_MAXFILES) return 0;
        std::vector<std::int64_t> progress;
        h.file_progress(progress);
        std::vector<lt::download_priority_t> prio = h.get_file_priorities();
        /* The paths in one block of their own length: a list of many files costs what
           their names take, not a fixed path buffer each. */
        std::vector<int> lengths((size_t)count);
        size_t chars = 0;
        for (int i = 0; i < count; i++) {
            lengths[(size_t)i] = path_widelength(fs.file_path(lt::file_index_t(i)));
            chars += (size_t)lengths[(size_t)i] + 1;
        }
        btfile_t *files = (btfile_t *)malloc((size_t)count * sizeof(btfile_t));
        wchar_t *paths = (wchar_t *)malloc(chars * sizeof(wchar_t));
        if (!files || !paths) {
            free(files);
            free(paths);
            log_error("ERROR in btsession_files(): no memory for %d files\n", count);
            return 0;
        }
        wchar_t *at = paths;
        for (int i = 0; i < count; i++) {
            lt::file_index_t f(i);
            path_widen(fs.file_path(f), lengths[(size_t)i], at);
            files[i].path = at;
            at += wcslen(at) + 1;
            files[i].size = fs.file_size(f);
            files[i].done = i < (int)progress.size() ? progress[i] : 0;
            files[i].priority = i < (int)prio.size() ? (int)static_cast<std::uint8_t>(prio[i]) : 0;
        }
        out->files = files;
        out->paths = paths;
        out->count = count;
    } catch (...) {
        log_thrown("btsession_files");
        btfiles_free(out);
    }
    return out->count;
}

void btfiles_free(btfiles_t *files)
{
    free(files->files);
    free(files->paths);
    files->files = NULL;
    files->paths = NULL;
    files->count = 0;
}

/* Records priority for file index among the requested ones; under torrent_lock. */
static void request_record(int index, int priority)
{
    if (index < 0 || !update_torrentinfo || index >= update_torrentinfo->num_files()) return;
    if (requested_prio.size() < (size_t)update_torrentinfo->num_files())
        requested_prio.resize((size_t)update_torrentinfo->num_files(), 0);
    requested_prio[(size_t)index] = (std::uint8_t)priority;
}

void btsession_setpriority(int index, int priority)
{
    if (!update_btsession) return;
    CreateDirectoryA(SAVE_FOLDER, NULL);
    AcquireSRWLockExclusive(&torrent_lock);
    try {
        request_record(index, priority);
        if (update_torrenthandle.is_valid())
            update_torrenthandle.file_priority(lt::file_index_t(index), lt::download_priority_t(std::uint8_t(priority)));
    } catch (...) {
        log_thrown("btsession_setpriority");
    }
    ReleaseSRWLockExclusive(&torrent_lock);
}

void btsession_setpriorities(const int *priorities, int count)
{
    if (!update_btsession || count <= 0) return;
    CreateDirectoryA(SAVE_FOLDER, NULL);
    AcquireSRWLockExclusive(&torrent_lock);
    try {
        std::vector<lt::download_priority_t> prio;
        prio.reserve(count);
        for (int i = 0; i < count; i++) {
            prio.push_back(lt::download_priority_t(std::uint8_t(priorities[i])));
            request_record(i, priorities[i]);
        }
        if (update_torrenthandle.is_valid()) update_torrenthandle.prioritize_files(prio);
    } catch (...) {
        log_thrown("btsession_setpriorities");
    }
    ReleaseSRWLockExclusive(&torrent_lock);
}

/* Accepts every torrent of the session. */
static bool update_statusfilter_all(const lt::torrent_status &)
{
    return true;
}

int btsession_status(btstatus_t *out)
{
    memset(out, 0, sizeof *out);
    if (!update_btsession) return 0;
    try {
        std::vector<lt::torrent_status> all = update_btsession.load()->get_torrent_status(update_statusfilter_all);
        if (all.empty()) return 0;
        const lt::torrent_status &st = all[0];
        out->bytes_done = st.total_wanted_done;
        out->bytes_wanted = st.total_wanted;
        out->bytes_uploaded = st.total_payload_upload;
        out->state = (int)st.state;
        out->finished = st.is_finished;
        out->torrent_paused = (st.flags & lt::torrent_flags::paused) ? 1 : 0;
        out->upload_rate = st.upload_payload_rate;
        out->download_rate = st.download_payload_rate;
        out->seeds_known = st.list_seeds;
        out->seeds_connected = st.num_seeds;
        out->peers_known = st.list_peers;
        out->peers_connected = st.num_peers;
        out->bytes_redundant = st.total_redundant_bytes;
        out->bytes_failed = st.total_failed_bytes;
    } catch (...) {
        log_thrown("btsession_status");
        return 0;
    }
    return 1;
}

void btsession_pause(void)
{
    if (!update_btsession) return;
    try {
        update_btsession.load()->pause();
    } catch (...) {
        log_thrown("btsession_pause");
    }
}

void btsession_resume(void)
{
    if (!update_btsession) return;
    try {
        update_btsession.load()->resume();
    } catch (...) {
        log_thrown("btsession_resume");
    }
}

int btsession_ispaused(void)
{
    if (!update_btsession) return 1;
    try {
        return update_btsession.load()->is_paused();
    } catch (...) {
        log_thrown("btsession_ispaused");
        return 1;
    }
}

void btsession_logalerts(void)
{
    if (!update_btsession) return;
    try {
        std::vector<lt::alert *> alerts;
        update_btsession.load()->pop_alerts(&alerts);
        for (lt::alert *a : alerts) log_console("Torrent: %s | %s\n", a->what(), a->message().c_str());
    } catch (...) {
        log_thrown("btsession_logalerts");
    }
}

int btsession_flushcache(int timeout_ms, int (*quitting)(void))
{
    if (!update_btsession) return 0;
    lt::torrent_handle h = handle_get();
    if (!h.is_valid()) return 0;
    try {
        h.flush_cache();
        /* One deadline for the whole wait: unrelated alerts do not extend it. */
        DWORD start = GetTickCount();
        for (;;) {
            DWORD spent = GetTickCount() - start;
            if (spent >= (DWORD)timeout_ms) break;
            if (quitting && quitting()) {
                log_console("stopped\n");
                return 0;
            }
            DWORD slice = (DWORD)timeout_ms - spent;
            if (slice > FLUSH_SLICE_MS) slice = FLUSH_SLICE_MS;
            if (!update_btsession.load()->wait_for_alert(lt::milliseconds(slice))) continue;
            std::vector<lt::alert *> alerts;
            update_btsession.load()->pop_alerts(&alerts);
            for (lt::alert *a : alerts) {
                if (lt::alert_cast<lt::cache_flushed_alert>(a)) {
                    log_console("done\n");
                    return 1;
                }
            }
        }
        log_console("time out\n");
        return 0;
    } catch (...) {
        log_thrown("btsession_flushcache");
        return 0;
    }
}
