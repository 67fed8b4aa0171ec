/* manager.h: the item list that the list window shows. Twelve fixed slots (notices,
   progress bars, the restore point) come first; then, for every device of the list's
   matcher in display order, a pack-name header and a driver item per candidate, or
   one item for a device without candidates. The model decides which items exist
   (rebuild), which are visible under the filter bits, which item lies under a point
   and which drivers the check-all commands touch; layout.h moves the items and
   carryover.h carries their states from one list to the next. No window is needed:
   what the list asks of the windows goes through listview.h. */
#ifndef TOLVANE_MANAGER_H
#define TOLVANE_MANAGER_H

#include <stdint.h>
#include <wchar.h>

#include <atomic>

#include "core/heap.h"
#include "matcher/matcher.h"

#define SLOT_COUNT 12           /* fixed slots; device items start here */
#define LISTITEM_TEXT 1024      /* characters of an item's text, terminator included */

/* Fixed slots. */
#define SLOT_NONE       0       /* no content; its pos is the appearance-test marker */
#define SLOT_AUTORUN    1       /* drive warnings 1 to 3 (the root-drive check) */
#define SLOT_RECYCLER   2
#define SLOT_HIDDEN     3
#define SLOT_EMPTYDRP   4       /* the driver-pack folder holds no pack */
#define SLOT_UPDATES    5       /* update offer; value1 = offered updates */
#define SLOT_NOTHING    6       /* nothing is to be shown */
#define SLOT_DRPEXT     7       /* a custom driver folder is in use */
#define SLOT_SNAPSHOT   8       /* a snapshot is loaded */
#define SLOT_INDEXING   9       /* indexing (shown 1) or index-saving (shown 2) progress */
#define SLOT_INSTALL    10      /* installation progress */
#define SLOT_RESTORE    11      /* restore-point bar; checked = create one */

/* Visibility bits of a device item (listitem_t.shown); any value but 0 is visible. */
#define LISTITEM_SHOWN    0x1   /* shown by the filter */
#define LISTITEM_EXPANDED 0x2   /* shown because its device's alternatives are expanded */
#define LISTITEM_KEPT     0x4   /* a checked alternative kept after its device collapsed */
#define LISTITEM_TAKEN    9     /* an item of the previous list whose state was carried */

/* Kinds of an item. */
#define LISTITEM_ALT        0   /* an alternative driver of a device */
#define LISTITEM_FIRST      1   /* the best driver, a device without candidates, a slot */
#define LISTITEM_PACKHEADER 2   /* the pack-name header before a driver item */

/* Filter bits ("-filters:", default 1190), each a check box of the filter panels. */
#define FILTER_MISSING      0x2     /* drivers for devices that lack one */
#define FILTER_NEWER        0x4
#define FILTER_CURRENT      0x8
#define FILTER_OLD          0x10
#define FILTER_BETTER       0x20
#define FILTER_WORSE_RANK   0x40
#define FILTER_NF_MISSING   0x80    /* devices without candidates, by their status */
#define FILTER_NF_UNKNOWN   0x100
#define FILTER_NF_STANDARD  0x200
#define FILTER_ONE          0x400   /* only the best driver per device */
#define FILTER_DUP          0x800   /* duplicates too */
#define FILTER_INVALID      0x1000  /* invalid drivers too */

/* Hit-test zones. */
#define ZONE_BODY     0
#define ZONE_CHECKBOX 1
#define ZONE_EXPAND   2
#define ZONE_MARGIN   3

/* One entry of the list. Positions are 16.16 fixed point; their upper 16 bits are the
   y in pixels (signed), so a position is clamped to -32768..32767 pixels. */
typedef struct listitem_t {
    devresult_t *devresult;     /* the device's result; NULL for fixed slots */
    candidate_t *candidate;     /* the driver; NULL for fixed slots and a device
                                   without candidates */
    wchar_t text[LISTITEM_TEXT];/* a fixed slot's text; a driver item's carried text */
    int32_t status;             /* language key of its status text; 0 none */
    int32_t value1;             /* a driver's install error; a slot's first number */
    int32_t value2;             /* a slot's second number */
    int32_t permille;           /* progress, 0 to 1000 */
    int32_t shown;              /* 0 hidden; LISTITEM_* bits; slot 9: 1 or 2 */
    int32_t checked;            /* 0 or 1 */
    int32_t kind;               /* LISTITEM_ALT, _FIRST or _PACKHEADER */
    int32_t group;              /* slot number; 12 + the device's place in display order */
    int32_t devresult_index;    /* index of the device's entry in the matcher's devresults */
    int32_t start;              /* position where the current move started */
    int32_t pos;                /* current position */
    int32_t target;             /* position where the current move ends */
    int32_t speed;              /* change of pos per millisecond of the move */
} listitem_t;

/* One item list. */
typedef struct manager_t {
    matcher_t *matcher;         /* whose candidates it shows (borrowed); NULL: none */
    listitem_t *items;          /* owner base of items_heap; addresses valid until the
                                   next rebuild */
    heap_t items_heap;          /* ID_MANAGER; its count is the item count */
    int32_t layout_tick;        /* tick count at which the current layout's moves started */
} manager_t;

/* Create and free. */

/* Stores the matcher and appends the 12 fixed slots. Returns 1; 0 when the items could
   not be allocated (logged; the list then has no slots and every operation skips it). */
int manager_create(manager_t *list, matcher_t *matcher);
/* Frees the items; the list is left zeroed. */
void manager_free(manager_t *list);
/* Zeroes the item and places it above the top of the list. */
void listitem_init(listitem_t *item, devresult_t *devresult, candidate_t *candidate, int group,
                   int devresult_index, int kind);

/* Building and filtering. */

/* Fills order (one entry per device result) with the device indexes in display order:
   devices that need a driver first, then by their best candidate's pack file name,
   devices without candidates after those with candidates of the same kind. */
void manager_orderdevices(const matcher_t *matcher, int32_t *order);
/* Rebuilds the device items from the matcher, keeping slots 0 to 11. When memory runs
   out the list holds the devices built so far (logged). */
void manager_rebuild(manager_t *list);
/* Sets every device item's visibility by the filter bits, and slots 6 and 11. */
void manager_applyfilter(manager_t *list, int filters);
/* True when the candidate's validity and decoration score are both above 0. */
int candidate_usable(const candidate_t *cand);

/* The window's questions. */

/* The item at (x, y) of the list window's client area and its zone (ZONE_*): -2 outside
   the items' horizontal range or left of a hit item's check box, -1 when none is hit.
   With the keyboard focus in the list, the focused row's item. */
int manager_hittest(manager_t *list, int x, int y, int *zone);
/* Checks the first visible driver of every device that has no install status, or
   clears every check; nothing during an installation unless the download is paused. */
void manager_checkall(manager_t *list);
void manager_uncheckall(manager_t *list);
/* The restore-point check: the options panel's box and slot 11 of the shown list. */
void restorepoint_setcheck(int checked);
/* Copies text (cut to LISTITEM_TEXT) into a slot, sets its per mille, shows it and
   redraws. Nothing (logged) for a slot outside the list. */
void listitem_settext(manager_t *list, int slot, const wchar_t *text, int permille);
/* 0 when a visible driver of the shown list comes from a pack known only from its
   index whose file name contains text (any case); else 1. */
int manager_packunused(const wchar_t *text);
/* The newest pack whose name contains part in the shown list's collection (see
   collection_findnewest); NULL when none or no list is shown. */
const wchar_t *drp_findnewest(const wchar_t *part);

/* Fixed slots fed by other modules. */

/* Takes into the fixed slots what the root-drive check and the collection load left:
   raises slots 1 to 3 and 4 for their raised warnings, mirrors the indexing progress
   into slot 9. The window calls it before painting, the hand-over before the layout. */
void manager_syncslots(manager_t *list);

/* Hand-over of a scan set's matcher. */

/* The main window's part under sync_lock, after it ran the root-drive check: switches
   manager_cur to the other list over matcher, copies the 12 fixed slots from the
   previous list, rebuilds, filters, shows slots 7 and 8 by the custom folder and the
   snapshot mode, carries item states over, takes the fed slots and lays out. */
void manager_handover(matcher_t *matcher);
/* Without a window (the rescan worker): the current list over matcher, rebuilt and
   filtered. */
void manager_fillcurrent(matcher_t *matcher);

/* 1 while item 0 of the current list carries the appearance-test marker. The
   collection loader reads this instead of the items, which the GUI thread may move
   meanwhile; manager_publishmarker renews it wherever the marker or the current list
   can change (the appearance test, a hand-over, an animation step). */
extern std::atomic<int> manager_demomarker;
/* Renews manager_demomarker from list when it is the current list. */
void manager_publishmarker(const manager_t *list);

/* 16.16 position of a y in pixels, clamped to what the position holds. */
int32_t listitem_fixed(long long y);
/* The item's current y in pixels. */
inline int listitem_y(const listitem_t *item) { return item->pos >> 16; }

#endif
