/* updtorrent.cpp: test torrents from the library's maker. */
#include "updtorrent.h"

#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>

namespace lt = libtorrent;

std::string torrent_make(const std::vector<tfile_t> &files)
{
    try {
        lt::file_storage fs;
        for (const tfile_t &f : files) fs.add_file(f.path, f.size);
        lt::create_torrent ct(fs, 256 * 1024, lt::create_torrent::v1_only);
        lt::sha1_hash none("no content, no hash.");
        for (lt::piece_index_t i(0); i < fs.end_piece(); ++i) ct.set_hash(i, none);
        std::vector<char> bytes = ct.generate_buf();
        return std::string(bytes.begin(), bytes.end());
    } catch (...) {
        return std::string();
    }
}
