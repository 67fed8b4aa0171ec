/* drawtest.h: what the drawing tests and the screens program share: an off-screen
   32-bit canvas whose pixels can be read, pictures made with ImageMagick on the Unix
   side of Wine, the built-in theme and English loaded for a test, the GUI font. */
#ifndef TOLVANE_TESTS_DRAWTEST_H
#define TOLVANE_TESTS_DRAWTEST_H

#include <windows.h>

#include <stdint.h>
#include <string>

/* An off-screen top-down 32-bit DIB selected into a memory DC. */
struct dib_t {
    HDC dc = NULL;
    HBITMAP bitmap = NULL;
    HGDIOBJ old = NULL;
    uint32_t *bits = NULL;      /* 0xAARRGGBB per pixel, rows top down */
    int width = 0, height = 0;
};

/* Creates a canvas of w x h filled with colour (0x00BBGGRR), background mode
   transparent, half-tone stretching; false when it cannot be made. */
bool dib_create(dib_t *dib, int w, int h, COLORREF colour);
void dib_free(dib_t *dib);
/* The colour at (x, y) as 0x00BBGGRR; 0xFFFFFFFF outside the canvas. */
COLORREF dib_pixel(const dib_t *dib, int x, int y);
/* The alpha byte at (x, y). */
int dib_alpha(const dib_t *dib, int x, int y);
/* Fills the whole canvas with colour. */
void dib_fill(dib_t *dib, COLORREF colour);
/* How many pixels in x1..x2, y1..y2 (exclusive) differ from colour. */
int dib_count_not(const dib_t *dib, int x1, int y1, int x2, int y2, COLORREF colour);
/* True when the two canvases have the same pixels in the rectangle. */
bool dib_same(const dib_t *a, const dib_t *b, int x1, int y1, int x2, int y2);
/* Writes the canvas as a 24-bit BMP file. */
bool dib_savebmp(const dib_t *dib, const std::wstring &path);

/* Runs a shell script on the Unix side (Wine's /bin/sh) and waits up to 2 minutes;
   returns its exit code, -1 when it did not run or did not end. */
int unix_sh(const std::string &script);
/* The Unix path of a Windows path; "" when there is none. */
std::string unix_path_of(const std::wstring &path);
/* Makes a picture with ImageMagick: "convert <args> <out>"; true when it exists after. */
bool magick(const std::wstring &out, const std::string &args);

/* Fills state (created here; the caller destroys it) with a realistic machine: a
   64-bit Windows 7 SP1 desktop, its board, folders, no battery, two monitors. With
   product, the board product is that text instead (e.g. an over-long one). */
struct state_t;
void state_sample(state_t *state, const wchar_t *product = NULL);

/* Loads the built-in Metallic theme (its pictures included) and English; the theme
   folder is data_dir\themes. */
void theme_builtin(void);
/* Sets theme key id to a number for the test. */
void theme_set(int id, int value);
/* Sets theme key id to a text for the test; text must outlive its use. */
void theme_settext(int id, const wchar_t *text);
/* The GUI font as the main window makes it from FONT_NAME and FONT_SIZE. */
HFONT gui_font(void);

#endif
