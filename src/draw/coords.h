/* coords.h: theme coordinates turned into pixels. A negative theme coordinate counts
   from the right or bottom edge of the main window or of the list window; a negative
   width or height ends that many pixels before the edge. */
#ifndef TOLVANE_COORDS_H
#define TOLVANE_COORDS_H

/* Client sizes kept by the window procedures (GUI thread); 0 while no window exists. */
extern int main_width, main_height;   /* the main window's client size */
extern int field_width, field_height; /* the list window's client width (less the
                                         scroll bar) and height */

/* Theme values are outside input: every result is clamped to the int range. */
int main_absx(int v);
int main_absy(int v);
int main_abswx(int v, int x);
int main_abswy(int v, int y);
int field_absx(int v);
int field_absy(int v);
int field_abswx(int v, int x);
int field_abswy(int v, int y);

#endif
