/* coords.cpp: edge-relative theme coordinates. */
#include "draw/coords.h"

#include <limits.h>

int main_width, main_height;
int field_width, field_height;

static int clamp_int(long long v)
{
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : (int)v;
}

/* v < 0: v counts back from the edge at size. */
static int abs_pos(int v, int size)
{
    return v < 0 ? clamp_int((long long)v + size) : v;
}

/* v < 0: the extent from start to |v| pixels before the edge at size. */
static int abs_extent(int v, int start, int size)
{
    return v < 0 ? clamp_int((long long)v + size - start) : v;
}

int main_absx(int v) { return abs_pos(v, main_width); }
int main_absy(int v) { return abs_pos(v, main_height); }
int main_abswx(int v, int x) { return abs_extent(v, x, main_width); }
int main_abswy(int v, int y) { return abs_extent(v, y, main_height); }
int field_absx(int v) { return abs_pos(v, field_width); }
int field_absy(int v) { return abs_pos(v, field_height); }
int field_abswx(int v, int x) { return abs_extent(v, x, field_width); }
int field_abswy(int v, int y) { return abs_extent(v, y, field_height); }
