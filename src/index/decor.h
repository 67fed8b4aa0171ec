/* decor.h: the INF section decorations ("nt.5" to "ntia64.."), each with the Windows
   version and architecture it applies to and its score. The install-section search,
   the text indexes and the matcher read them. */
#ifndef TOLVANE_DECOR_H
#define TOLVANE_DECOR_H

#define DECOR_COUNT 44

/* Architectures of a decoration. */
#define DECOR_ARCH_ANY   0
#define DECOR_ARCH_X86   1
#define DECOR_ARCH_AMD64 2
#define DECOR_ARCH_IA64  3

typedef struct decor_t {
    const char *name;           /* decoration, lower case, e.g. "ntamd64.6.1" */
    int minversion;             /* major * 10 + minor it needs; 0 none */
    int arch;                   /* DECOR_ARCH_* */
    int score;                  /* decoration score */
} decor_t;

/* Searched in order: the lowest row found wins. */
extern const decor_t decor_table[DECOR_COUNT];

/* The row of the decoration of a lower-case models-section name (the text after its
   first ".nt", else after its last ".", cut at its third "."), compared without
   regard to case; -1 when it is not in the table (an undecorated name gives -1). */
int decor_index(const char *section);

#endif
