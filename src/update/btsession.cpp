/* btsession.cpp: the updater's libtorrent session and torrent.

   The session and the handle are created by the download thread (btsession_create,
   btsession_addtorrent) and destroyed by start-up's shut-down after that thread has
   ended (btsession_destroy); in between every thread may call the library through
   them, which queues the call to the library's own network thread. */
#include "update/btsession.h"

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "core/log.h"

namespace lt = libtorrent;

/* The session, null until btsession_create; and the torrent, invalid until added. */
static lt::session *update_btsession;
static lt::torrent_handle update_torrenthandle;
/* What the torrent was added with, to add it afresh after a download. */
static std::shared_ptr<const lt::torrent_info> update_torrentinfo;
static int torrent_downlimit, torrent_uplimit;

/* The torrent's save folder. A pass's end removes it; the library writes its part
   file there whenever a priority changes, but does not make the folder itself. */
#define SAVE_FOLDER "update"

/* Public DHT bootstrap routers. */
static const char DHT_ROUTERS[] = "router.bittorrent.com:6881,router.utorrent.com:6881,dht.transmissionbt.com:6881";

/* error, storage, tracker, IP-block, performance-warning and DHT notifications */
static const lt::alert_category_t ALERT_MASK = lt::alert_category_t(0x719);

/* Logs what the library threw at the edge of this module. */
static void log_thrown(const char *call)
{
    try {
        throw;
    } catch (const std::exception &e) {
        log_error("ERROR in %s(): %s\n", call, e.what());
    } catch (...) {
        log_error("ERROR in %s(): unknown failure of the torrent library\n", call);
    }
}

static bool torrent_ok(void)
{
    return update_btsession && update_torrenthandle.is_valid();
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
        }
        sp.set_str(lt::settings_pack::user_agent, "Tolvane/Z169");
        sp.set_bool(lt::settings_pack::always_send_user_agent, true);
        sp.set_bool(lt::settings_pack::anonymous_mode, false);
        /* The auto-expanding choker and the disk-cache settings are gone from this
           version of the library: its fixed-slot choker and its own disk I/O stay. */
        lt::session_params params(std::move(sp));
        update_btsession = new lt::session(std::move(params));

        if (!update_btsession->is_listening()) {
            std::vector<lt::alert *> alerts;
            update_btsession->pop_alerts(&alerts);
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
        update_btsession->apply_settings(std::move(mask));
    } catch (...) {
        log_thrown("btsession_create");
        delete update_btsession;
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
        *listening = update_btsession->is_listening();
        return update_btsession->listen_port();
    } catch (...) {
        log_thrown("btsession_listenport");
        return 0;
    }
}

void btsession_destroy(void)
{
    if (!update_btsession) return;
    try {
        update_torrenthandle = lt::torrent_handle();
        update_torrentinfo.reset();
        delete update_btsession;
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
        lt::add_torrent_params atp;
        atp.ti = ti;
        atp.save_path = SAVE_FOLDER;
        /* Paused alone: not auto-managed, no IP filter, no update subscription. */
        atp.flags = lt::torrent_flags::paused;
        lt::torrent_handle h = update_btsession->add_torrent(std::move(atp), ec);
        if (ec) {
            log_console("failed to add torrent: %s\n", ec.message().c_str());
            return 0;
        }
        update_torrenthandle = h;
        update_torrentinfo = ti;
        torrent_downlimit = downlimit;
        torrent_uplimit = uplimit;
        h.set_download_limit(downlimit);
        h.set_upload_limit(uplimit);
    } catch (...) {
        log_thrown("btsession_addtorrent");
        return 0;
    }
    return 1;
}

void btsession_forget(void)
{
    if (!torrent_ok()) return;
    try {
        lt::info_hash_t hash = update_torrenthandle.info_hashes();
        update_btsession->remove_torrent(update_torrenthandle);
        update_torrenthandle = lt::torrent_handle();
        /* Removal is queued; the files are closed once it is done. */
        for (int i = 0; i < 200 && update_btsession->find_torrent(hash.get_best()).is_valid(); i++) Sleep(50);
    } catch (...) {
        log_thrown("btsession_forget");
    }
}

int btsession_readd(void)
{
    if (!update_btsession || !update_torrentinfo || update_torrenthandle.is_valid()) return 0;
    try {
        lt::add_torrent_params atp;
        atp.ti = std::make_shared<lt::torrent_info>(*update_torrentinfo);
        atp.save_path = SAVE_FOLDER;
        atp.flags = lt::torrent_flags::paused;
        atp.file_priorities.assign((size_t)update_torrentinfo->num_files(), lt::dont_download);
        lt::error_code ec;
        lt::torrent_handle h = update_btsession->add_torrent(std::move(atp), ec);
        if (ec) {
            log_console("failed to add torrent: %s\n", ec.message().c_str());
            return 0;
        }
        update_torrenthandle = h;
        h.set_download_limit(torrent_downlimit);
        h.set_upload_limit(torrent_uplimit);
        h.resume();
    } catch (...) {
        log_thrown("btsession_readd");
        return 0;
    }
    return 1;
}

int btsession_hasmetadata(void)
{
    if (!torrent_ok()) return 0;
    try {
        return update_torrenthandle.status(lt::torrent_handle::query_torrent_file).has_metadata;
    } catch (...) {
        log_thrown("btsession_hasmetadata");
        return 0;
    }
}

void btsession_torrent_resume(void)
{
    if (!torrent_ok()) return;
    try {
        update_torrenthandle.resume();
    } catch (...) {
        log_thrown("btsession_torrent_resume");
    }
}

void btsession_recheck(void)
{
    if (!torrent_ok()) return;
    try {
        update_torrenthandle.force_recheck();
    } catch (...) {
        log_thrown("btsession_recheck");
    }
}

/* The UTF-8 path as wide text with backslashes; cut when too long. */
static void path_widen(const std::string &path, wchar_t *out)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), (int)path.size(), out, UPDPATH_MAX - 1);
    if (n <= 0 && !path.empty()) n = 0;
    out[n] = 0;
    for (wchar_t *p = out; *p; p++)
        if (*p == L'/') *p = L'\\';
}

int btsession_files(btfiles_t *out)
{
    out->files = NULL;
    out->count = 0;
    if (!torrent_ok()) return 0;
    try {
        std::shared_ptr<const lt::torrent_info> ti = update_torrenthandle.torrent_file();
        if (!ti) return 0;
        const lt::file_storage &fs = ti->files();
        int count = fs.num_files();
        if (count <= 0) return 0;
        std::vector<std::int64_t> progress;
        update_torrenthandle.file_progress(progress);
        std::vector<lt::download_priority_t> prio = update_torrenthandle.get_file_priorities();
        btfile_t *files = (btfile_t *)malloc((size_t)count * sizeof(btfile_t));
        if (!files) {
            log_error("ERROR in btsession_files(): no memory for %d files\n", count);
            return 0;
        }
        for (int i = 0; i < count; i++) {
            lt::file_index_t f(i);
            path_widen(fs.file_path(f), files[i].path);
            files[i].size = fs.file_size(f);
            files[i].done = i < (int)progress.size() ? progress[i] : 0;
            files[i].priority = i < (int)prio.size() ? (int)static_cast<std::uint8_t>(prio[i]) : 0;
        }
        out->files = files;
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
    files->files = NULL;
    files->count = 0;
}

void btsession_setpriority(int index, int priority)
{
    if (!torrent_ok()) return;
    CreateDirectoryA(SAVE_FOLDER, NULL);
    try {
        update_torrenthandle.file_priority(lt::file_index_t(index), lt::download_priority_t(std::uint8_t(priority)));
    } catch (...) {
        log_thrown("btsession_setpriority");
    }
}

void btsession_setpriorities(const int *priorities, int count)
{
    if (!torrent_ok() || count <= 0) return;
    CreateDirectoryA(SAVE_FOLDER, NULL);
    try {
        std::vector<lt::download_priority_t> prio;
        prio.reserve(count);
        for (int i = 0; i < count; i++) prio.push_back(lt::download_priority_t(std::uint8_t(priorities[i])));
        update_torrenthandle.prioritize_files(prio);
    } catch (...) {
        log_thrown("btsession_setpriorities");
    }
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
        std::vector<lt::torrent_status> all = update_btsession->get_torrent_status(update_statusfilter_all);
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
        update_btsession->pause();
    } catch (...) {
        log_thrown("btsession_pause");
    }
}

void btsession_resume(void)
{
    if (!update_btsession) return;
    try {
        update_btsession->resume();
    } catch (...) {
        log_thrown("btsession_resume");
    }
}

int btsession_ispaused(void)
{
    if (!update_btsession) return 1;
    try {
        return update_btsession->is_paused();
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
        update_btsession->pop_alerts(&alerts);
        for (lt::alert *a : alerts) log_console("Torrent: %s | %s\n", a->what(), a->message().c_str());
    } catch (...) {
        log_thrown("btsession_logalerts");
    }
}

int btsession_flushcache(int timeout_ms)
{
    if (!torrent_ok()) return 0;
    try {
        update_torrenthandle.flush_cache();
        for (;;) {
            if (!update_btsession->wait_for_alert(lt::milliseconds(timeout_ms))) {
                log_console("time out\n");
                return 0;
            }
            std::vector<lt::alert *> alerts;
            update_btsession->pop_alerts(&alerts);
            for (lt::alert *a : alerts) {
                if (lt::alert_cast<lt::cache_flushed_alert>(a)) {
                    log_console("done\n");
                    return 1;
                }
            }
        }
    } catch (...) {
        log_thrown("btsession_flushcache");
        return 0;
    }
}
