/* infpath.h: the checks of the folders and names of INF and catalog files that a
   pack records. The installer joins them to the driver-pack folder to extract and
   install, and they come from outside (archive entries, index files), so a path
   that could lead elsewhere is refused wherever one enters a pack. */
#ifndef TOLVANE_INFPATH_H
#define TOLVANE_INFPATH_H

#include <wchar.h>

/* The reason a path inside a pack may not be used (a leading backslash, a drive, a
   quote, a component made only of dots and blanks such as "..", or one ending in a
   dot or a blank, which the system's path handling would change), or NULL when it
   is safe to extract to. '/' separates components too. */
const char *infpath_unsafe(const wchar_t *path);
/* The same test on a narrow path as a pack's records keep it. */
const char *infpath_unsafe_narrow(const char *path);
/* path in the ANSI code page into out (cap bytes), without best-fit mapping. Returns
   the length; -1 when a character has no exact form there or it does not fit. */
int infpath_tonarrow(const wchar_t *path, char *out, int cap);
/* The reason a path may not be used as the pack will store it: in UTF-16, then as
   the narrow text its records keep (a character without an exact ANSI form is a
   reason too). NULL when safe. */
const char *infpath_unsafe_stored(const wchar_t *path);

#endif
