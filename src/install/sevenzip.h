/* sevenzip.h: the built-in 7z archiver (the console front end, extract-only), run in
   this process on the calling thread, and the link anchors that keep its
   self-registering formats and codecs in the program. Runs never overlap: the
   install thread runs one at a time, and "-7z" runs before any other thread exists. */
#ifndef TOLVANE_SEVENZIP_H
#define TOLVANE_SEVENZIP_H

#include <wchar.h>

/* Exit codes of an archiver run; an error raised with its own code returns that. */
#define SEVENZIP_OK       0     /* success */
#define SEVENZIP_FATAL    2     /* archive unreadable or with errors, system error */
#define SEVENZIP_CMDLINE  7     /* command-line error, unsupported command */
#define SEVENZIP_NOMEM    8     /* out of memory */
#define SEVENZIP_BREAK    255   /* console break, or a progress hook returned E_ABORT */

/* Runs the archiver over command_line, whose first word stands for the program name
   (NULL: the process's own command line); the archiver prints its messages to
   standard output. Returns one of the codes above; never throws. */
int main7z(const wchar_t *command_line);
/* main7z over the process's own command line. */
int main7z_noargs(void);
/* Calls the empty anchor of each registering unit (CRC table, 7z format, BCJ, BCJ2,
   branch filters, Copy, LZMA, LZMA2, Delta, byte swap) so that the linker keeps them;
   does nothing at run time. */
void sevenzip_linkcodecs(void);

#endif
