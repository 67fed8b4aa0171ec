/* updtorrent.h: update torrents made in a test from a table of paths and sizes by the
   torrent library's own maker. The session reads their file lists like any other;
   they name no tracker and their piece hashes stand for no content, so nothing is
   ever fetched for them. */
#ifndef TOLVANE_TESTS_UPDTORRENT_H
#define TOLVANE_TESTS_UPDTORRENT_H

#include <stdint.h>

#include <string>
#include <vector>

/* One file of a test torrent. */
struct tfile_t {
    std::string path;           /* top folder first, '/' between components */
    int64_t size;               /* bytes */
};

/* The bencoded torrent of files; "" when the library refuses the table. */
std::string torrent_make(const std::vector<tfile_t> &files);

#endif
