/* datever.h: the parsed date and version of a driver, shared by the INF records of
   the packs and the installed drivers of a state. Stored as it is in index files and
   snapshots, so its seven fields keep their order and width. */
#ifndef TOLVANE_DATEVER_H
#define TOLVANE_DATEVER_H

#include <stdint.h>

typedef struct datever_t {
    int32_t day;                /* day of the month, 1 to 31; 0 when unread */
    int32_t month;              /* month, 1 to 12; 0 when unread */
    int32_t year;               /* year as written, e.g. 2015; -1 for an INF without DriverVer */
    int32_t v1;                 /* first version part; -1 for an INF without DriverVer */
    int32_t v2;                 /* second version part */
    int32_t v3;                 /* third version part */
    int32_t v4;                 /* fourth version part */
} datever_t;

#endif
