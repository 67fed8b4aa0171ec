/* drawtest.cpp: off-screen canvases, ImageMagick pictures and theme set-up for tests. */
#include "drawtest.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "core/settings.h"
#include "draw/vault.h"
#include "e2e.h"
#include "state/state.h"

bool dib_create(dib_t *dib, int w, int h, COLORREF colour)
{
    *dib = dib_t();
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dib->dc = CreateCompatibleDC(NULL);
    if (!dib->dc) return false;
    void *bits = NULL;
    dib->bitmap = CreateDIBSection(dib->dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (!dib->bitmap) return false;
    dib->bits = (uint32_t *)bits;
    dib->width = w;
    dib->height = h;
    dib->old = SelectObject(dib->dc, dib->bitmap);
    SetBkMode(dib->dc, TRANSPARENT);
    SetStretchBltMode(dib->dc, HALFTONE);
    dib_fill(dib, colour);
    return true;
}

void dib_free(dib_t *dib)
{
    if (dib->dc && dib->old) SelectObject(dib->dc, dib->old);
    if (dib->bitmap) DeleteObject(dib->bitmap);
    if (dib->dc) DeleteDC(dib->dc);
    *dib = dib_t();
}

COLORREF dib_pixel(const dib_t *dib, int x, int y)
{
    if (x < 0 || y < 0 || x >= dib->width || y >= dib->height) return 0xFFFFFFFF;
    GdiFlush();
    uint32_t p = dib->bits[(size_t)y * dib->width + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

int dib_alpha(const dib_t *dib, int x, int y)
{
    GdiFlush();
    return (int)(dib->bits[(size_t)y * dib->width + x] >> 24);
}

void dib_fill(dib_t *dib, COLORREF colour)
{
    GdiFlush();
    uint32_t p = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
    for (int i = 0; i < dib->width * dib->height; i++) dib->bits[i] = p;
}

int dib_count_not(const dib_t *dib, int x1, int y1, int x2, int y2, COLORREF colour)
{
    int n = 0;
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++)
            if (dib_pixel(dib, x, y) != colour) n++;
    return n;
}

bool dib_same(const dib_t *a, const dib_t *b, int x1, int y1, int x2, int y2)
{
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++)
            if (dib_pixel(a, x, y) != dib_pixel(b, x, y)) return false;
    return true;
}

bool dib_savebmp(const dib_t *dib, const std::wstring &path)
{
    GdiFlush();
    int stride = (dib->width * 3 + 3) & ~3;
    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER ih;
    memset(&fh, 0, sizeof fh);
    memset(&ih, 0, sizeof ih);
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof ih;
    fh.bfSize = fh.bfOffBits + stride * dib->height;
    ih.biSize = sizeof ih;
    ih.biWidth = dib->width;
    ih.biHeight = dib->height;     /* bottom-up, as every reader expects */
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    ih.biCompression = BI_RGB;
    FILE *f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    fwrite(&fh, sizeof fh, 1, f);
    fwrite(&ih, sizeof ih, 1, f);
    std::vector<unsigned char> row(stride, 0);
    for (int y = dib->height - 1; y >= 0; y--) {
        for (int x = 0; x < dib->width; x++) {
            uint32_t p = dib->bits[(size_t)y * dib->width + x];
            row[x * 3] = p & 0xFF;
            row[x * 3 + 1] = (p >> 8) & 0xFF;
            row[x * 3 + 2] = (p >> 16) & 0xFF;
        }
        fwrite(row.data(), 1, stride, f);
    }
    return fclose(f) == 0;
}

std::string unix_path_of(const std::wstring &path)
{
    typedef char *(CDECL * unixname_fn)(const wchar_t *);
    unixname_fn unixname =
        (unixname_fn)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    wchar_t full[MAX_PATH];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, NULL);
    if (!unixname || n == 0 || n >= MAX_PATH) return "";
    char *u = unixname(full);
    if (!u) return "";
    std::string s = u;
    HeapFree(GetProcessHeap(), 0, u);
    return s;
}

int unix_sh(const std::string &script)
{
    typedef wchar_t *(CDECL * dosname_fn)(const char *);
    dosname_fn dosname =
        (dosname_fn)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name");
    wchar_t *sh = dosname ? dosname("/bin/sh") : NULL;
    if (!sh) return -1;
    std::wstring sh_path = sh;
    HeapFree(GetProcessHeap(), 0, sh);

    /* Wine neither waits for a Unix program nor passes its exit code on: the script
       writes its code into a file, renamed into place once complete. */
    wchar_t dir[MAX_PATH], name[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    GetTempFileNameW(dir, L"sh", 0, name);
    std::wstring file = name, rc = file + L".rc";
    std::string ufile = unix_path_of(file), urc = unix_path_of(file) + ".rc";
    file_write(file, "(\n" + script + "\n) >/dev/null 2>&1\necho $? > '" + urc + "~' && mv '" + urc + "~' '" + urc + "'\n");
    std::wstring cmd = L"sh \"" + widen(ufile) + L"\"";
    std::vector<wchar_t> line(cmd.begin(), cmd.end());
    line.push_back(0);
    STARTUPINFOW si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(sh_path.c_str(), line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
        DeleteFileW(file.c_str());
        return -1;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    for (int waited = 0; !file_exists(rc) && waited < 120000; waited += 10) Sleep(10);
    std::string code = file_read(rc);
    DeleteFileW(rc.c_str());
    DeleteFileW(file.c_str());
    return code.empty() ? -1 : atoi(code.c_str());
}

bool magick(const std::wstring &out, const std::string &args)
{
    DeleteFileW(out.c_str());
    std::string uout = unix_path_of(out);
    if (uout.empty()) return false;
    return unix_sh("convert " + args + " '" + uout + "'") == 0 && file_exists(out);
}

void theme_builtin(void)
{
    vault_loadfromres(&lang_vault, RES_LANG_ENGLISH);
    theme_load(-1);
}

void theme_set(int id, int value)
{
    theme_vault.keys[id].number = value;
    theme_vault.keys[id].text = NULL;
    theme_vault.keys[id].kind = VAULT_NUMBER;
}

void theme_settext(int id, const wchar_t *text)
{
    theme_vault.keys[id].number = 0;
    theme_vault.keys[id].text = text;
    theme_vault.keys[id].kind = VAULT_TEXT;
}

HFONT gui_font(void)
{
    return CreateFontW(-theme_num(FONT_SIZE), 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH,
                       theme_text(FONT_NAME));
}

void state_sample(state_t *state, const wchar_t *product)
{
    state_create(state);
    state->version.dwOSVersionInfoSize = sizeof state->version;
    state->version.dwMajorVersion = 6;
    state->version.dwMinorVersion = 1;
    state->version.dwBuildNumber = 7601;
    wcscpy(state->version.szCSDVersion, L"Service Pack 1");
    state->locale = 0x409;
    state->is64 = 1;
    state->board_maker = state_putwstr(state, L"ASUSTeK COMPUTER INC.");
    state->board_model = state_putwstr(state, L"Rev 1.xx");
    state->board_product = state_putwstr(state, product ? product : L"P8H67-M LE");
    state->cs_maker = state_putwstr(state, L"System manufacturer");
    state->cs_model = state_putwstr(state, L"System Product Name");
    state->inf_dir = state_putwstr(state, L"C:\\Windows\\inf\\");
    state->temp_dir = state_putwstr(state, L"C:\\Users\\tech\\AppData\\Local\\Temp");
    state->chassis = 3;
    SYSTEM_POWER_STATUS power = {1, 128, 255, 0, 0xFFFFFFFF, 0xFFFFFFFF};
    state->battery = state_putbytes(state, &power, sizeof power);
    uint16_t monitors[5] = {2, 30, 53, 27, 34};
    state->monitors = state_putbytes(state, monitors, sizeof monitors);
}
