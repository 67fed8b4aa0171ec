/* hostile7z.h: hostile 7z packs for tests, crafted out of packs that 7zz made: a
   small walker finds the parts of a pack's header (7zz writes it last), an edit
   replaces some of its bytes, and the start header's size and both CRCs are made
   right again, so that the readers get past their CRC checks to the fault. */
#ifndef TOLVANE_TESTS_HOSTILE7Z_H
#define TOLVANE_TESTS_HOSTILE7Z_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

/* Where the parts of a header lie: byte offsets into the pack, 0 when absent. */
struct z7map_t {
    size_t header = 0;                 /* the next header (plain or encoded) */
    size_t header_size = 0;            /* its size in bytes */
    bool encoded = false;              /* the header is an encoded-header stub */
    size_t external = 0;               /* the "external" byte of the folder list */
    std::vector<size_t> coder_ids;     /* each folder's first coder: its method ID */
    std::vector<size_t> coder_id_sizes;/* the size of that ID in bytes */
    size_t streams = 0;                /* MainStreamsInfo, from its ID byte */
    size_t streams_end = 0;            /* the byte after its end byte */
    size_t substreams = 0;             /* SubStreamsInfo, from its ID byte */
    size_t substreams_end = 0;         /* the byte after its end byte */
    size_t names = 0;                  /* the name property, from its ID byte */
    size_t names_end = 0;              /* the byte after it */
    std::vector<std::wstring> entries; /* the entry names, in archive order */
};

/* Walks the header of pack; false when pack is not one that 7zz writes. */
bool z7_map(const std::string &pack, z7map_t *map);

/* pack with bytes [begin, end) of its header replaced by bytes, the start header's
   size and CRCs made right. "" when the range is not inside the header. */
std::string z7_splice(const std::string &pack, size_t begin, size_t end, const std::string &bytes);
/* pack with both CRCs of its start header made right for the header as it is. */
std::string z7_seal(const std::string &pack);

/* pack with its entry names replaced by names (as many as it has), or "". */
std::string z7_rename(const std::string &pack, const std::vector<std::wstring> &names);

/* The packs the hostile cases start from, made by 7zz in dir from a small tree
   (HOSTILE_FILES): one Copy folder per file, one solid LZMA2 folder, both with a
   plain header, and a Copy pack with an encoded header. false when 7zz failed. */
struct hostile_base_t {
    std::string copy;      /* "-m0=Copy -ms=off -mhc=off" */
    std::string solid;     /* "-ms=on -mhc=off" */
    std::string encoded;   /* "-m0=Copy -ms=off" */
};
bool hostile_base(const std::wstring &dir, hostile_base_t *base);
extern const char *const HOSTILE_FILES[3][2];   /* {path inside the pack, content} */

/* The crafted cases; each returns "" when its base is not as 7zz writes it. */
std::string hostile_nosubstreams(const std::string &pack);   /* SubStreamsInfo removed */
std::string hostile_nonames(const std::string &pack);        /* name property removed */
std::string hostile_nostreams(const std::string &pack);      /* MainStreamsInfo removed */
std::string hostile_external(const std::string &encoded);    /* "external" byte set */
/* SubStreamsInfo with stream-count lists (NumUnpackStream) put first: one list of
   counts per element of lists, each with a count for every folder. */
std::string hostile_streamcounts(const std::string &pack, const std::vector<std::vector<uint64_t>> &lists);
/* The first coder of folder `folder` gets method ID 0x7F, which no coder has. */
std::string hostile_coder(const std::string &pack, size_t folder);
/* The folder that holds `entry` (backslashes) in a pack of one folder per file:
   every entry of the tree but the folder "drv" has data. -1 when it is not there. */
int hostile_folder(const std::string &pack, const std::wstring &entry);
/* The entry called `entry` renamed to `name`. */
std::string hostile_renamed(const std::string &pack, const std::wstring &entry, const std::wstring &name);

/* Removes a folder tree from the Unix side (rm -rf), waiting up to a minute; true
   when it is gone. */
bool unix_remove(const std::wstring &path);

/* A number as the 7z header stores it. */
std::string z7_number(uint64_t value);
uint32_t z7_crc(const std::string &bytes, size_t begin, size_t size);

#endif
