/* hostile7z.cpp: the header walker and edits of the hostile-pack tests. */
#include "hostile7z.h"

#include <string.h>

namespace {

/* Property IDs of the 7z header that the walker meets. */
enum {
    ID_END = 0x00, ID_HEADER = 0x01, ID_MAINSTREAMS = 0x04, ID_FILES = 0x05, ID_PACKINFO = 0x06,
    ID_UNPACKINFO = 0x07, ID_SUBSTREAMS = 0x08, ID_SIZE = 0x09, ID_CRC = 0x0A, ID_FOLDER = 0x0B,
    ID_UNPACKSIZE = 0x0C, ID_NUMUNPACK = 0x0D, ID_NAME = 0x11, ID_ENCODEDHEADER = 0x17,
};

const size_t START_HEADER = 32;   /* signature, version, CRC, next header offset, size, CRC */

/* A cursor over the header that fails softly at its end. */
struct cursor_t {
    const std::string &b;
    size_t p, end;
    bool bad;
    uint8_t byte()
    {
        if (p >= end) {
            bad = true;
            return 0;
        }
        return (uint8_t)b[p++];
    }
    uint64_t number()
    {
        uint8_t first = byte(), mask = 0x80;
        uint64_t v = 0;
        for (int i = 0; i < 8; i++) {
            if ((first & mask) == 0) return v + ((uint64_t)(first & (mask - 1)) << (8 * i));
            v |= (uint64_t)byte() << (8 * i);
            mask >>= 1;
        }
        return v;
    }
    void skip(uint64_t n)
    {
        if (n > end - p) {
            bad = true;
            p = end;
        } else {
            p += (size_t)n;
        }
    }
};

uint64_t get64(const std::string &b, size_t at)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = v << 8 | (uint8_t)b[at + i];
    return v;
}

void put32(std::string &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) b[at + i] = (char)(v >> (8 * i));
}

void put64(std::string &b, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; i++) b[at + i] = (char)(v >> (8 * i));
}

/* A digest list of n items: its defined-bits and the CRCs. */
void skip_digests(cursor_t &c, uint64_t n)
{
    uint64_t defined = n;
    if (c.byte() == 0) {
        defined = 0;
        uint8_t bits = 0;
        for (uint64_t i = 0; i < n; i++) {
            if (i % 8 == 0) bits = c.byte();
            if (bits & (0x80 >> (i % 8))) defined++;
        }
    }
    c.skip(defined * 4);
}

/* A StreamsInfo block up to and with its end byte. */
void walk_streams(cursor_t &c, z7map_t *map)
{
    std::vector<uint64_t> unpack_streams;   /* per folder */
    std::vector<bool> folder_crc;
    for (;;) {
        size_t at = c.p;
        uint64_t id = c.number();
        if (c.bad || id == ID_END) return;
        if (id == ID_PACKINFO) {
            c.number();
            uint64_t n = c.number();
            for (uint64_t t = c.number(); !c.bad && t != ID_END; t = c.number()) {
                if (t == ID_SIZE)
                    for (uint64_t i = 0; i < n && !c.bad; i++) c.number();
                else if (t == ID_CRC)
                    skip_digests(c, n);
                else
                    c.bad = true;
            }
        } else if (id == ID_UNPACKINFO) {
            if (c.number() != ID_FOLDER) c.bad = true;
            uint64_t folders = c.number();
            map->external = c.p;
            if (c.byte() != 0) c.bad = true;
            std::vector<uint64_t> outs;
            for (uint64_t f = 0; f < folders && !c.bad; f++) {
                uint64_t coders = c.number(), in = 0, out = 0;
                for (uint64_t k = 0; k < coders && !c.bad; k++) {
                    uint8_t main = c.byte();
                    if (k == 0) {
                        map->coder_ids.push_back(c.p);
                        map->coder_id_sizes.push_back(main & 0x0F);
                    }
                    c.skip(main & 0x0F);
                    uint64_t ci = 1, co = 1;
                    if (main & 0x10) {
                        ci = c.number();
                        co = c.number();
                    }
                    if (main & 0x20) c.skip(c.number());
                    in += ci;
                    out += co;
                }
                for (uint64_t k = 0; k + 1 < out && !c.bad; k++) {
                    c.number();
                    c.number();
                }
                uint64_t packed = in - (out - 1);
                if (packed > 1)
                    for (uint64_t k = 0; k < packed && !c.bad; k++) c.number();
                outs.push_back(out);
            }
            if (c.number() != ID_UNPACKSIZE) c.bad = true;
            for (uint64_t o : outs)
                for (uint64_t k = 0; k < o && !c.bad; k++) c.number();
            folder_crc.assign(folders, false);
            unpack_streams.assign(folders, 1);
            for (uint64_t t = c.number(); !c.bad && t != ID_END; t = c.number()) {
                if (t != ID_CRC) {
                    c.bad = true;
                    break;
                }
                size_t p0 = c.p;
                bool all = c.byte() != 0;
                c.p = p0;
                if (all) folder_crc.assign(folders, true);
                skip_digests(c, folders);
            }
        } else if (id == ID_SUBSTREAMS) {
            map->substreams = at;
            uint64_t t = c.number();
            if (t == ID_NUMUNPACK) {
                for (uint64_t &n : unpack_streams) n = c.number();
                t = c.number();
            }
            if (t == ID_SIZE) {
                for (uint64_t n : unpack_streams)
                    for (uint64_t k = 1; k < n && !c.bad; k++) c.number();
                t = c.number();
            }
            if (t == ID_CRC) {
                uint64_t digests = 0;
                for (size_t f = 0; f < unpack_streams.size(); f++)
                    if (unpack_streams[f] != 1 || !folder_crc[f]) digests += unpack_streams[f];
                skip_digests(c, digests);
                t = c.number();
            }
            if (t != ID_END) c.bad = true;
            map->substreams_end = c.p;
        } else {
            c.bad = true;
        }
        if (c.bad) return;
    }
}

void walk_files(cursor_t &c, z7map_t *map)
{
    uint64_t files = c.number();
    for (;;) {
        size_t at = c.p;
        uint64_t id = c.number();
        if (c.bad || id == ID_END) return;
        uint64_t size = c.number();
        size_t body = c.p;
        c.skip(size);
        if (c.bad) return;
        if (id != ID_NAME) continue;
        map->names = at;
        map->names_end = c.p;
        if (size < 1 || c.b[body] != 0) {
            c.bad = true;
            return;
        }
        std::wstring name;
        for (size_t i = body + 1; i + 1 < c.p; i += 2) {
            wchar_t ch = (wchar_t)((uint8_t)c.b[i] | (uint8_t)c.b[i + 1] << 8);
            if (ch) {
                name += ch;
            } else {
                map->entries.push_back(name);
                name.clear();
            }
        }
        if (map->entries.size() != files) c.bad = true;
    }
}

}  // namespace

uint32_t z7_crc(const std::string &bytes, size_t begin, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = begin; i < begin + size; i++) {
        crc ^= (uint8_t)bytes[i];
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::string z7_number(uint64_t value)
{
    for (int n = 0; n < 8; n++) {
        if (value < (uint64_t)1 << (7 * (n + 1))) {
            std::string s(1, (char)((0xFF00 >> n) & 0xFF));
            s[0] = (char)((uint8_t)s[0] | (uint8_t)(value >> (8 * n)));
            for (int i = 0; i < n; i++) s += (char)(value >> (8 * i));
            return s;
        }
    }
    std::string s(1, (char)0xFF);
    for (int i = 0; i < 8; i++) s += (char)(value >> (8 * i));
    return s;
}

bool z7_map(const std::string &pack, z7map_t *map)
{
    *map = z7map_t();
    if (pack.size() < START_HEADER || memcmp(pack.data(), "7z\xBC\xAF\x27\x1C", 6) != 0) return false;
    uint64_t offset = get64(pack, 12), size = get64(pack, 20);
    if (offset > pack.size() || size > pack.size() - START_HEADER - offset) return false;
    map->header = START_HEADER + (size_t)offset;
    map->header_size = (size_t)size;
    cursor_t c = {pack, map->header, map->header + map->header_size, false};
    uint64_t id = c.number();
    if (id == ID_ENCODEDHEADER) {
        map->encoded = true;
        walk_streams(c, map);
        return !c.bad;
    }
    if (id != ID_HEADER) return false;
    for (id = c.number(); !c.bad && id != ID_END; id = c.number()) {
        if (id == ID_MAINSTREAMS) {
            map->streams = c.p - 1;
            walk_streams(c, map);
            map->streams_end = c.p;
        }
        else if (id == ID_FILES)
            walk_files(c, map);
        else
            return false;
    }
    return !c.bad;
}

std::string z7_seal(const std::string &pack)
{
    z7map_t map;
    if (pack.size() < START_HEADER) return "";
    std::string b = pack;
    uint64_t offset = get64(b, 12), size = get64(b, 20);
    if (offset + size + START_HEADER > b.size()) return "";
    put32(b, 28, z7_crc(b, START_HEADER + (size_t)offset, (size_t)size));
    put32(b, 8, z7_crc(b, 12, 20));
    return b;
}

std::string z7_splice(const std::string &pack, size_t begin, size_t end, const std::string &bytes)
{
    z7map_t map;
    if (!z7_map(pack, &map) || begin < map.header || end < begin || end > map.header + map.header_size) return "";
    std::string b = pack.substr(0, begin) + bytes + pack.substr(end);
    put64(b, 20, map.header_size - (end - begin) + bytes.size());
    return z7_seal(b);
}

std::string z7_rename(const std::string &pack, const std::vector<std::wstring> &names)
{
    z7map_t map;
    if (!z7_map(pack, &map) || !map.names || names.size() != map.entries.size()) return "";
    std::string body(1, '\0');   /* not external */
    for (const std::wstring &n : names) {
        for (wchar_t ch : n) {
            body += (char)(ch & 0xFF);
            body += (char)(ch >> 8);
        }
        body += std::string(2, '\0');
    }
    std::string prop = z7_number(ID_NAME) + z7_number(body.size()) + body;
    return z7_splice(pack, map.names, map.names_end, prop);
}

#include <windows.h>

#include "e2e.h"

const char *const HOSTILE_FILES[3][2] = {
    {"drv\\a.inf",
     "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\n%M%=Models\r\n[Models]\r\n"
     "%D%=Inst, PCI\\VEN_1234&DEV_0A01\r\n[Inst]\r\n[Strings]\r\nM=\"Maker\"\r\nD=\"Device A\"\r\n"},
    {"drv\\b.txt", "not a driver\r\n"},
    {"c.inf",
     "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\n%M%=Models\r\n[Models]\r\n"
     "%D%=Inst, PCI\\VEN_1234&DEV_0C01\r\n[Inst]\r\n[Strings]\r\nM=\"Maker\"\r\nD=\"Device C\"\r\n"},
};

bool hostile_base(const std::wstring &dir, hostile_base_t *base)
{
    std::wstring tree = dir + L"\\hostile_tree";
    CreateDirectoryW(dir.c_str(), NULL);
    CreateDirectoryW(tree.c_str(), NULL);
    CreateDirectoryW((tree + L"\\drv").c_str(), NULL);
    for (const auto &f : HOSTILE_FILES)
        if (!file_write(tree + L"\\" + widen(f[0]), f[1])) return false;
    struct {
        std::string *out;
        const wchar_t *name, *switches;
    } rows[] = {
        {&base->copy, L"copy", L"-m0=Copy -ms=off -mhc=off"},
        {&base->solid, L"solid", L"-ms=on -mhc=off"},
        {&base->encoded, L"encoded", L"-m0=Copy -ms=off"},
    };
    for (const auto &r : rows) {
        std::wstring pack = dir + L"\\base_" + r.name + L".7z";
        if (!sevenzip_make(pack, tree, r.switches)) return false;
        *r.out = file_read(pack);
        DeleteFileW(pack.c_str());
    }
    tree_remove(tree);
    return true;
}

std::string hostile_nosubstreams(const std::string &pack)
{
    z7map_t map;
    if (!z7_map(pack, &map) || map.encoded || !map.substreams) return "";
    return z7_splice(pack, map.substreams, map.substreams_end, "");
}

std::string hostile_nonames(const std::string &pack)
{
    z7map_t map;
    if (!z7_map(pack, &map) || map.encoded || !map.names) return "";
    return z7_splice(pack, map.names, map.names_end, "");
}

std::string hostile_nostreams(const std::string &pack)
{
    z7map_t map;
    if (!z7_map(pack, &map) || map.encoded || !map.streams) return "";
    return z7_splice(pack, map.streams, map.streams_end, "");
}

std::string hostile_streamcounts(const std::string &pack, const std::vector<std::vector<uint64_t>> &lists)
{
    z7map_t map;
    if (!z7_map(pack, &map) || map.encoded || !map.substreams || pack[map.substreams + 1] == ID_NUMUNPACK) return "";
    std::string bytes(1, (char)ID_SUBSTREAMS);
    for (const std::vector<uint64_t> &counts : lists) {
        bytes += (char)ID_NUMUNPACK;
        for (uint64_t n : counts) bytes += z7_number(n);
    }
    /* The pack's own sizes and CRCs follow (one stream per folder: no sizes). */
    return z7_splice(pack, map.substreams, map.substreams + 1, bytes);
}

std::string hostile_external(const std::string &encoded)
{
    z7map_t map;
    if (!z7_map(encoded, &map) || !map.encoded || !map.external) return "";
    std::string b = encoded;
    b[map.external] = 1;
    return z7_seal(b);
}

std::string hostile_coder(const std::string &pack, size_t folder)
{
    z7map_t map;
    if (!z7_map(pack, &map) || folder >= map.coder_ids.size() || map.coder_id_sizes[folder] != 1) return "";
    std::string b = pack;
    b[map.coder_ids[folder]] = 0x7F;
    return z7_seal(b);
}

std::string hostile_renamed(const std::string &pack, const std::wstring &entry, const std::wstring &name)
{
    z7map_t map;
    if (!z7_map(pack, &map)) return "";
    std::vector<std::wstring> names = map.entries;
    bool found = false;
    for (std::wstring &n : names) {
        std::wstring back = n;
        for (wchar_t &ch : back)
            if (ch == L'/') ch = L'\\';
        if (back == entry) {
            n = name;
            found = true;
        }
    }
    return found ? z7_rename(pack, names) : "";
}

int hostile_folder(const std::string &pack, const std::wstring &entry)
{
    z7map_t map;
    if (!z7_map(pack, &map)) return -1;
    int folder = 0;
    for (std::wstring n : map.entries) {
        for (wchar_t &ch : n)
            if (ch == L'/') ch = L'\\';
        if (n == entry) return folder;
        if (n != L"drv") folder++;
    }
    return -1;
}

bool unix_remove(const std::wstring &path)
{
    typedef char *(CDECL * unixname_fn)(const wchar_t *);
    typedef wchar_t *(CDECL * dosname_fn)(const char *);
    HMODULE k32 = GetModuleHandleW(L"kernel32.dll");
    unixname_fn unixname = (unixname_fn)(void *)GetProcAddress(k32, "wine_get_unix_file_name");
    dosname_fn dosname = (dosname_fn)(void *)GetProcAddress(k32, "wine_get_dos_file_name");
    if (!file_exists(path)) return true;
    if (!unixname || !dosname) return false;
    char *u = unixname(path.c_str());
    wchar_t *sh = dosname("/bin/sh");
    if (!u || !sh) return false;
    std::string upath = u;
    HeapFree(GetProcessHeap(), 0, u);
    std::wstring sh_path = sh;
    HeapFree(GetProcessHeap(), 0, sh);
    /* Wine does not wait for a Unix program: the tree's absence is the answer. */
    std::wstring cmd = L"sh -c \"rm -rf \\\"$1\\\"\" sh \"" + widen(upath) + L"\"";
    std::vector<wchar_t> line(cmd.begin(), cmd.end());
    line.push_back(0);
    STARTUPINFOW si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(sh_path.c_str(), line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    for (int waited = 0; file_exists(path) && waited < 60000; waited += 20) Sleep(20);
    return !file_exists(path);
}
