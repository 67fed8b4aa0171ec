/* decor.cpp: the decoration table and the decoration of a models-section name. */
#include "index/decor.h"

#include <string.h>

const decor_t decor_table[DECOR_COUNT] = {
    {"nt.5", 50, 0, 50},          /* 0 */
    {"ntx86.5", 50, 1, 150},       /* 1 */
    {"ntamd64.5", 50, 2, 150},     /* 2 */
    {"ntia64.5", 50, 3, 150},      /* 3 */
    {"nt.5.0", 50, 0, 50},        /* 4 */
    {"ntx86.5.0", 50, 1, 150},     /* 5 */
    {"ntamd64.5.0", 50, 2, 150},   /* 6 */
    {"ntia64.5.0", 50, 3, 150},    /* 7 */
    {"nt.5.1", 51, 0, 51},        /* 8 */
    {"ntx86.5.1", 51, 1, 151},     /* 9 */
    {"ntamd64.5.1", 51, 2, 151},   /* 10 */
    {"ntia64.5.1", 51, 3, 151},    /* 11 */
    {"nt.5.2", 52, 0, 52},        /* 12 */
    {"ntx86.5.2", 52, 1, 152},     /* 13 */
    {"ntamd64.5.2", 52, 2, 152},   /* 14 */
    {"ntia64.5.2", 52, 3, 152},    /* 15 */
    {"nt.6", 60, 0, 60},          /* 16 */
    {"ntx86.6", 60, 1, 160},       /* 17 */
    {"ntamd64.6", 60, 2, 160},     /* 18 */
    {"ntia64.6", 60, 3, 160},      /* 19 */
    {"nt.6.0", 60, 0, 60},        /* 20 */
    {"ntx86.6.0", 60, 1, 160},     /* 21 */
    {"ntamd64.6.0", 60, 2, 160},   /* 22 */
    {"ntia64.6.0", 60, 3, 160},    /* 23 */
    {"nt.6.1", 61, 0, 61},        /* 24 */
    {"ntx86.6.1", 61, 1, 161},     /* 25 */
    {"ntamd64.6.1", 61, 2, 161},   /* 26 */
    {"ntia64.6.1", 61, 3, 161},    /* 27 */
    {"nt.6.2", 62, 0, 62},        /* 28 */
    {"ntx86.6.2", 62, 1, 162},     /* 29 */
    {"ntamd64.6.2", 62, 2, 162},   /* 30 */
    {"ntia64.6.2", 62, 3, 162},    /* 31 */
    {"nt.6.3", 63, 0, 63},        /* 32 */
    {"ntx86.6.3", 63, 1, 163},     /* 33 */
    {"ntamd64.6.3", 63, 2, 163},   /* 34 */
    {"ntia64.6.3", 63, 3, 163},    /* 35 */
    {"nt", 0, 0, 10},            /* 36 */
    {"ntx86", 0, 1, 100},         /* 37 */
    {"ntamd64", 0, 2, 100},       /* 38 */
    {"ntia64", 0, 3, 100},        /* 39 */
    {"nt..", 0, 0, 10},          /* 40 */
    {"ntx86..", 0, 1, 100},       /* 41 */
    {"ntamd64..", 0, 2, 100},     /* 42 */
    {"ntia64..", 0, 3, 100},      /* 43 */
};

int decor_index(const char *section)
{
    const char *p = NULL;
    for (const char *q = strchr(section, '.'); q; q = strchr(q + 1, '.')) {
        if (q[1] == 'n' && q[2] == 't') {
            p = q + 1;
            break;
        }
    }
    if (!p) {
        const char *last = strrchr(section, '.');
        p = last ? last + 1 : section;
    }
    /* The decoration ends at its third ".". */
    size_t len = 0;
    int dots = 0;
    while (p[len] && !(p[len] == '.' && ++dots == 3)) len++;
    for (int i = 0; i < DECOR_COUNT; i++) {
        if (strlen(decor_table[i].name) == len && _strnicmp(decor_table[i].name, p, len) == 0) return i;
    }
    return -1;
}
