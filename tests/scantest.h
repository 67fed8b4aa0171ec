/* scantest.h: helpers of the scan-cycle tests: crafted machines written as snapshot
   files, small driver packs written as files and packed by 7zz, catalogs that carry
   an OS attribute, and the matcher's tables read back from a log. */
#ifndef TOLVANE_TESTS_SCANTEST_H
#define TOLVANE_TESTS_SCANTEST_H

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"
#include "state/snapshot.h"
#include "state/state.h"
#include "statetest.h"

/* An installed driver as a driver key and a scan would have left it. */
struct mdriver_t {
    std::wstring provider = L"Maker";
    std::wstring matching;                 /* MatchingDeviceId */
    std::wstring sectionext = L".NT";
    datever_t date = {1, 6, 2015, 1, 0, 0, 0};
    int catalog_bits = 0;
    int feature_score = 0;
    int identifier_score = 0;
};

struct mdevice_t {
    std::wstring desc;
    std::vector<std::wstring> hwids;
    std::vector<std::wstring> compat;
    unsigned problem = 0;
    bool has_driver = false;
    mdriver_t driver;
};

/* A machine; "-v:" and "-a:" may override version and architecture at load. */
struct machine_t {
    int major = 6, minor = 1;
    int is64 = 1;
    std::wstring board_maker = L"Board Maker";
    int chassis = 3;                       /* 3 desktop, 10 notebook */
    std::vector<mdevice_t> devices;
};

inline mdevice_t mdevice(const std::wstring &desc, const std::vector<std::wstring> &hwids,
                         const std::vector<std::wstring> &compat = {})
{
    mdevice_t d;
    d.desc = desc;
    d.hwids = hwids;
    d.compat = compat;
    return d;
}

/* Writes the machine as a snapshot; true when the file was written. */
inline bool machine_save(const machine_t &m, const std::wstring &path)
{
    state_t s;
    state_create(&s);
    s.version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    s.version.dwMajorVersion = (DWORD)m.major;
    s.version.dwMinorVersion = (DWORD)m.minor;
    s.version.dwBuildNumber = 7601;
    s.version.dwPlatformId = 2;
    s.is64 = m.is64;
    s.chassis = m.chassis;
    s.board_maker = state_putwstr(&s, m.board_maker.c_str());
    s.inf_dir = state_putwstr(&s, L"C:\\Windows\\inf\\");
    set_battery(&s, 1, 128, 255, 0xFFFFFFFF, 0xFFFFFFFF);
    set_monitors(&s, {{30, 53}});
    for (const mdevice_t &d : m.devices) {
        int i = add_device(&s, d.desc, d.hwids);
        if (!d.compat.empty()) state_device(&s, i)->compatids = put_multisz(&s, d.compat);
        state_device(&s, i)->problem = d.problem;
        state_device(&s, i)->node_status = d.problem ? 0x400 : 0x8;
        if (!d.has_driver) continue;
        int k = heap_additem_index(&s.drivers_heap);
        int32_t desc = state_putwstr(&s, (L"Installed " + d.desc).c_str());
        int32_t provider = state_putwstr(&s, d.driver.provider.c_str());
        int32_t matching = d.driver.matching.empty() ? 0 : state_putwstr(&s, d.driver.matching.c_str());
        int32_t inf = state_putwstr(&s, L"oem1.inf");
        int32_t section = state_putwstr(&s, L"Inst");
        int32_t ext = state_putwstr(&s, d.driver.sectionext.c_str());
        driver_t *drv = &s.drivers[k];
        drv->desc = desc;
        drv->provider = provider;
        drv->matching_id = matching;
        drv->inf_name = inf;
        drv->inf_section = section;
        drv->inf_sectionext = ext;
        drv->datever = d.driver.date;
        drv->catalog_bits = d.driver.catalog_bits;
        drv->feature_score = d.driver.feature_score;
        drv->identifier_score = d.driver.identifier_score;
        state_device(&s, i)->driver_index = k;
    }
    DeleteFileW(path.c_str());
    state_save(&s, path.c_str());
    state_destroy(&s);
    return file_exists(path);
}

/* A catalog as a signed one stores its OS attribute: the name "OSAttr" in big-endian
   UTF-16, the value in little-endian UTF-16 19 bytes after the name's 'O'. */
inline std::string catalog_bytes(const std::string &osattr)
{
    std::string b("0\x82\x00\x00\x06\x09", 6);
    b += std::string("\x00O\x00S\x00" "A\x00t\x00t\x00r\x00\x00\x00\x02\x00\x00\x00\x00", 20);
    for (char c : osattr) b += c, b += '\0';
    b += std::string("\x00\x00\x31\x0b", 4);
    return b;
}

/* One file of a pack: its path inside the pack (backslashes) and its bytes. */
struct packfile_t {
    std::wstring path;
    std::string bytes;
};

/* Writes the files under folder, making the folders of their paths. */
inline void files_write(const std::wstring &folder, const std::vector<packfile_t> &files)
{
    CreateDirectoryW(folder.c_str(), NULL);
    for (const packfile_t &f : files) {
        for (size_t at = f.path.find(L'\\'); at != std::wstring::npos; at = f.path.find(L'\\', at + 1))
            CreateDirectoryW((folder + L"\\" + f.path.substr(0, at)).c_str(), NULL);
        file_write(folder + L"\\" + f.path, f.bytes);
    }
}

/* Makes pack (a .7z path) of the files with 7zz, through a folder beside it. */
inline bool pack_make(const std::wstring &pack, const std::vector<packfile_t> &files)
{
    std::wstring src = pack + L".src";
    tree_remove(src);
    files_write(src, files);
    bool ok = sevenzip_make(pack, src);
    tree_remove(src);
    return ok;
}

/* One device of a matcher table: its name and its candidate rows, each cut into its
   columns (validity, score, date, decoration, marker, status, section, pack, checksum,
   INF, manufacturer, version, ID, description), blanks trimmed. */
struct tabledevice_t {
    std::string name;
    std::vector<std::vector<std::string>> rows;
};
typedef std::vector<tabledevice_t> table_t;

inline std::string trimmed(const std::string &s)
{
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

/* Every matcher print of a log, in order. */
inline std::vector<table_t> matcher_tables(const std::string &log)
{
    std::vector<table_t> tables;
    std::istringstream in(log);
    std::string line;
    bool inside = false, named = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("{matcher_print[", 0) == 0) {
            tables.emplace_back();
            inside = true;
            continue;
        }
        if (!inside) continue;
        if (line == "}matcher_print") {
            inside = false;
        } else if (line == "DeviceInfo") {
            tables.back().emplace_back();
            named = false;
        } else if (!named && line.rfind("  Name:", 0) == 0) {
            tables.back().back().name = trimmed(line.substr(7));
            named = true;
        } else if (line.find(" | ") != std::string::npos && !tables.back().empty()) {
            std::vector<std::string> cols;
            size_t at = 0;
            for (size_t bar; (bar = line.find(" |", at)) != std::string::npos; at = bar + 2)
                cols.push_back(trimmed(line.substr(at, bar - at)));
            cols.push_back(trimmed(line.substr(at)));
            tables.back().back().rows.push_back(cols);
        }
    }
    return tables;
}

/* The whole text of the first matcher print of a log, "" when there is none. */
inline std::string matcher_block(const std::string &log)
{
    size_t a = log.find("{matcher_print[");
    size_t b = a == std::string::npos ? a : log.find("}matcher_print", a);
    return b == std::string::npos ? "" : log.substr(a, b - a);
}

/* A row in brief: validity, score, status, section, pack file name and INF. */
inline std::string row_brief(const std::vector<std::string> &cols)
{
    if (cols.size() < 14) return "?";
    std::string pack = cols[7].substr(cols[7].rfind('\\') + 1);
    return cols[0] + " " + cols[1] + " " + cols[5] + " " + cols[6] + " " + pack + " " + cols[9];
}

/* The rows in brief of the device of that name in a table; empty when it is absent. */
inline std::vector<std::string> device_rows(const table_t &table, const std::string &name)
{
    std::vector<std::string> out;
    for (const tabledevice_t &d : table)
        if (d.name == name)
            for (const auto &cols : d.rows) out.push_back(row_brief(cols));
    return out;
}

inline int count_of(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
    return n;
}

#endif
