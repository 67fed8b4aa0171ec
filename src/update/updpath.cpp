/* updpath.cpp: checks and destinations of the update torrent's paths. */
#include "update/updpath.h"

#include <string.h>
#include <wctype.h>
#include <windows.h>
#include <shlwapi.h>

#include "core/log.h"

const wchar_t *updpath_rel(const wchar_t *path)
{
    const wchar_t *slash = wcschr(path, L'\\');
    return slash ? slash + 1 : path + wcslen(path);
}

int updpath_leading(const wchar_t *rel, const wchar_t *folder)
{
    size_t n = wcslen(folder);
    return _wcsnicmp(rel, folder, n) == 0 && rel[n] == L'\\';
}

int updpath_hasext(const wchar_t *name, const wchar_t *ext)
{
    size_t n = wcslen(name), e = wcslen(ext);
    return n > e && _wcsicmp(name + n - e, ext) == 0;
}

/* 1 when the n characters at name are a device name the system opens instead of a
   file, whatever extension follows ("NUL.txt" is NUL too). */
static int component_isdevice(const wchar_t *name, size_t n)
{
    static const wchar_t *const devices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"};
    size_t base = 0;
    while (base < n && name[base] != L'.') base++;
    while (base > 0 && name[base - 1] == L' ') base--;
    for (size_t i = 0; i < sizeof devices / sizeof devices[0]; i++)
        if (wcslen(devices[i]) == base && _wcsnicmp(name, devices[i], base) == 0) return 1;
    /* COM1 to COM9 and LPT1 to LPT9 (also with the superscript digits). */
    if (base == 4 && (_wcsnicmp(name, L"COM", 3) == 0 || _wcsnicmp(name, L"LPT", 3) == 0)) {
        wchar_t d = name[3];
        if ((d >= L'1' && d <= L'9') || d == 0xB9 || d == 0xB2 || d == 0xB3) return 1;
    }
    return 0;
}

const wchar_t *updpath_check(const wchar_t *rel)
{
    size_t len = wcslen(rel);
    if (len == 0) return L"no path below the top folder";
    if (len >= UPDPATH_MAX - 64) return L"path too long";
    const wchar_t *p = rel;
    for (;;) {
        const wchar_t *end = wcschr(p, L'\\');
        size_t n = end ? (size_t)(end - p) : wcslen(p);
        if (n == 0) return L"empty path component (leading or doubled backslash)";
        int dots_blanks = 1;
        for (size_t i = 0; i < n; i++) {
            wchar_t c = p[i];
            if (c < 32 || wcschr(L"<>:\"/|?*", c)) return c == L':' ? L"drive or stream in the path" : L"character not allowed in a file name";
            if (c != L'.' && c != L' ') dots_blanks = 0;
        }
        if (dots_blanks) return L"path component of dots and blanks";
        if (p[n - 1] == L'.' || p[n - 1] == L' ') return L"file name ending in a dot or blank";
        if (component_isdevice(p, n)) return L"name reserved by the system";
        if (!end) break;
        p = end + 1;
    }
    return NULL;
}

/* Copies a + b into out (UPDPATH_MAX); 0 when it does not fit. */
static int join(wchar_t *out, const wchar_t *a, const wchar_t *b)
{
    size_t na = wcslen(a), nb = wcslen(b);
    if (na + nb + 1 > UPDPATH_MAX) return 0;
    memcpy(out, a, na * sizeof(wchar_t));
    memcpy(out + na, b, (nb + 1) * sizeof(wchar_t));
    return 1;
}

static void refuse(updpath_t *out, const wchar_t *reason)
{
    out->kind = UPDFILE_REFUSED;
    out->reason = reason;
    out->dest[0] = 0;
}

void updpath_classify(const wchar_t *path, const updfolders_t *folders, updpath_t *out)
{
    out->rel = updpath_rel(path);
    const wchar_t *last = wcsrchr(out->rel, L'\\');
    out->name = last ? last + 1 : out->rel;
    out->reason = NULL;
    out->dest[0] = 0;
    const wchar_t *rel = out->rel;

    const wchar_t *bad = updpath_check(rel);
    if (bad) {
        refuse(out, bad);
        return;
    }
    /* Kinds no update may bring, whatever folder they come in. */
    if (StrStrIW(rel, L"autorun.inf") || StrStrIW(rel, L".bat")) {
        refuse(out, L"autorun file or batch script");
        return;
    }
    const wchar_t *name = out->name;
    int ok = 0;
    if (updpath_leading(rel, L"drivers")) {
        /* Packs may lie in sub-folders of the driver-pack folder. */
        if (updpath_hasext(name, L".7z")) {
            out->kind = UPDFILE_PACK;
            ok = join(out->dest, folders->drp_dir, rel + 7);
        } else {
            refuse(out, L"not a driver pack (.7z)");
            return;
        }
    } else if (updpath_leading(rel, L"indexes\\VNX")) {
        if (name != rel + 12 || !updpath_hasext(name, L".bin") || !wcsstr(name, L"DP_")) {
            refuse(out, L"not an index file (indexes\\VNX\\...DP_....bin)");
            return;
        }
        /* Downloaded indexes stand for packs that are not here: "_" marks them. */
        out->kind = UPDFILE_INDEX;
        wchar_t local[UPDPATH_MAX];
        local[0] = L'\\';
        local[1] = L'_';
        wcscpy(local + 2, name + 1);
        ok = join(out->dest, folders->index_dir, local);
    } else if (updpath_leading(rel, L"tools\\VNX")) {
        const wchar_t *sub = rel + 10;
        int lang = updpath_leading(sub, L"langs") && name == sub + 6 && updpath_hasext(name, L".txt");
        int theme = updpath_leading(sub, L"themes") && name == sub + 7 &&
                    (updpath_hasext(name, L".txt") || updpath_hasext(name, L".webp"));
        if (!lang && !theme) {
            refuse(out, L"not a language or theme file");
            return;
        }
        out->kind = UPDFILE_DATA;
        ok = join(out->dest, folders->data_dir, rel + 9);
    } else if (name == rel && updpath_hasext(name, L".exe")) {
        /* The running program is never replaced in place: the release goes beside it. */
        if (folders->self_name && _wcsicmp(name, folders->self_name) == 0) {
            refuse(out, L"would replace the running program");
            return;
        }
        out->kind = UPDFILE_RELEASE;
        ok = join(out->dest, L"", rel);
    } else {
        refuse(out, L"not a kind of file the program takes");
        return;
    }
    if (!ok) refuse(out, L"destination too long");
}
