/* manager.cpp: the item list's slots, rebuild, filter, hit test and check commands.

   Threads: the hand-over rebuilds and filters the new list under sync_lock on the GUI
   thread (the rescan worker does it itself, without the lock, when no window exists);
   the filter, the hit test and the check commands run on the GUI thread without the
   lock. The install thread and the collection load write only their fixed slots and
   the install statuses; the load's values reach slots 4 and 9 through
   manager_syncslots. */
#include "gui/manager.h"

#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <shlwapi.h>

#include "core/log.h"
#include "core/settings.h"
#include "core/sysutil.h"
#include "draw/coords.h"
#include "draw/vault.h"
#include "gui/carryover.h"
#include "gui/layout.h"
#include "gui/listview.h"
#include "index/collectionload.h"
#include "index/indexfile.h"
#include "install/install.h"
#include "matcher/validity.h"

/* Copies text into an item's text, cut to its size. */
static void item_settext(listitem_t *item, const wchar_t *text)
{
    int n = 0;
    if (text)
        while (n < LISTITEM_TEXT - 1 && text[n]) {
            item->text[n] = text[n];
            n++;
        }
    item->text[n] = 0;
}

/* 1 when the list holds its fixed slots (a failed creation leaves it without). */
static int list_ready(const manager_t *list)
{
    return list && list->items && list->items_heap.count >= SLOT_COUNT;
}

int32_t listitem_fixed(long long y)
{
    if (y < -32768) y = -32768;
    if (y > 32767) y = 32767;
    return (int32_t)(y * 65536);
}

/* Sets the fields of a zeroed item. */
static void item_place(listitem_t *item, devresult_t *devresult, candidate_t *candidate, int group,
                       int devresult_index, int kind)
{
    item->devresult = devresult;
    item->candidate = candidate;
    item->group = group;
    item->devresult_index = devresult_index;
    item->kind = kind;
    /* New items slide in from above the top. */
    item->pos = item->target = listitem_fixed(-(long long)theme_num(DRVITEM_DIST_Y0));
}

void listitem_init(listitem_t *item, devresult_t *devresult, candidate_t *candidate, int group,
                   int devresult_index, int kind)
{
    memset(item, 0, sizeof *item);
    item_place(item, devresult, candidate, group, devresult_index, kind);
}

int manager_create(manager_t *list, matcher_t *matcher)
{
    memset(list, 0, sizeof *list);
    list->matcher = matcher;
    heap_create(&list->items_heap, ID_MANAGER, &list->items, 0, (int)sizeof(listitem_t));
    for (int slot = 0; slot < SLOT_COUNT; slot++) {
        listitem_t *item = (listitem_t *)heap_additem_addr(&list->items_heap);
        if (!item) {
            log_error("ERROR in manager_create(): no room for the fixed slots\n");
            return 0;
        }
        listitem_init(item, NULL, NULL, slot, 0, LISTITEM_FIRST);
    }
    return 1;
}

void manager_free(manager_t *list)
{
    heap_destroy(&list->items_heap);
    memset(list, 0, sizeof *list);
}

/* The display key of one device: lower keys come first. */
typedef struct devkey_t {
    const wchar_t *packname;    /* its best candidate's pack file name; NULL for none */
    long long key;              /* needs-driver, has-candidates and name rank */
    int index;                  /* the device's index */
} devkey_t;

static int devkey_byname(const void *a, const void *b)
{
    return wcscmp(((const devkey_t *)a)->packname, ((const devkey_t *)b)->packname);
}

void manager_orderdevices(const matcher_t *matcher, int32_t *order)
{
    int n = matcher->devresults_heap.count;
    for (int i = 0; i < n; i++) order[i] = i;
    if (n < 2) return;
    devkey_t *keys = (devkey_t *)malloc((size_t)n * sizeof *keys);
    devkey_t *named = (devkey_t *)malloc((size_t)n * sizeof *named);
    if (!keys || !named) {
        log_error("ERROR in manager_orderdevices(): malloc(%d)\n", n * (int)sizeof *keys);
        free(keys);
        free(named);
        return;
    }
    int total = matcher->candidates_heap.count, nnamed = 0;
    for (int i = 0; i < n; i++) {
        const devresult_t *dr = &matcher->devresults[i];
        int needs = device_needsdriver(dr->device, dr->driver, matcher->state) ? 1 : 0;
        const candidate_t *best =
            dr->count > 0 && dr->first >= 0 && dr->first < total ? &matcher->candidates[dr->first] : NULL;
        keys[i].packname = best ? candidate_packname(best) : NULL;
        keys[i].key = (long long)(1 - needs) << 40 | (long long)(best ? 0 : 1) << 32;
        keys[i].index = i;
        if (best) named[nnamed++] = keys[i];
    }
    /* Pack names become ranks (equal names one rank), so the exchange sort below
       compares numbers only. */
    qsort(named, (size_t)nnamed, sizeof *named, devkey_byname);
    for (int i = 0, rank = 0; i < nnamed; i++) {
        if (i > 0 && wcscmp(named[i].packname, named[i - 1].packname) != 0) rank++;
        keys[named[i].index].key |= rank;
    }
    /* The exchange sort itself: its order among equal keys is the list's order. The
       keys move with the order, so the inner loop reads one array. */
    for (int i = 0; i + 1 < n; i++) {
        long long held = keys[i].key;
        for (int j = i + 1; j < n; j++)
            if (keys[j].key < held) {
                devkey_t t = keys[i];
                keys[i] = keys[j];
                keys[j] = t;
                held = keys[i].key;
            }
        order[i] = keys[i].index;
    }
    order[n - 1] = keys[n - 1].index;
    free(named);
    free(keys);
}

/* Appends one device item; NULL when out of memory. */
static listitem_t *list_append(manager_t *list, devresult_t *dr, candidate_t *cand, int group, int index,
                               int kind)
{
    /* The heap hands out zeroed records: a rebuild of a long list zeroes each once. */
    listitem_t *item = (listitem_t *)heap_additem_addr(&list->items_heap);
    if (item) item_place(item, dr, cand, group, index, kind);
    return item;
}

void manager_rebuild(manager_t *list)
{
    if (!list_ready(list)) return;
    while (list->items_heap.count > SLOT_COUNT) heap_droplast(&list->items_heap);
    matcher_t *matcher = list->matcher;
    if (!matcher) return;
    int n = matcher->devresults_heap.count, total = matcher->candidates_heap.count;
    if (n <= 0) return;
    int32_t *order = (int32_t *)malloc((size_t)n * sizeof *order);
    if (!order) {
        log_error("ERROR in manager_rebuild(): malloc(%d)\n", n * (int)sizeof *order);
        return;
    }
    manager_orderdevices(matcher, order);
    for (int p = 0; p < n; p++) {
        int d = order[p], group = SLOT_COUNT + p;
        devresult_t *dr = &matcher->devresults[d];
        int ok = 1;
        if (dr->count > 0 && dr->first >= 0 && dr->first <= total - dr->count) {
            for (int k = 0; k < dr->count && ok; k++) {
                candidate_t *cand = &matcher->candidates[dr->first + k];
                ok = list_append(list, dr, cand, group, d, LISTITEM_PACKHEADER) &&
                     list_append(list, dr, cand, group, d, k ? LISTITEM_ALT : LISTITEM_FIRST);
            }
        } else {
            ok = list_append(list, dr, NULL, group, d, LISTITEM_FIRST) != NULL;
        }
        if (!ok) {
            log_error("ERROR in manager_rebuild(): list cut at %d items\n", list->items_heap.count);
            break;
        }
    }
    free(order);
}

int candidate_usable(const candidate_t *cand)
{
    return cand->validity > 0 && cand->decoration_score > 0;
}

/* The status rows of the filter, in the order they are tried. */
static const struct {
    int filter;                 /* FILTER_* bit */
    int status;                 /* CAND_* bit */
} filter_rows[] = {
    {FILTER_CURRENT, CAND_CURRENT}, {FILTER_NEWER, CAND_NEWER},        {FILTER_OLD, CAND_OLDER},
    {FILTER_WORSE_RANK, CAND_WORSE}, {FILTER_BETTER, CAND_BETTER}, {FILTER_MISSING, CAND_MISSING},
};

/* What the filter carries from one device to the next. */
typedef struct filterpass_t {
    int filters;                /* FILTER_* bits */
    int filtersp;               /* "-filtersp" */
    int drpnames2;              /* "-showdrpnames2" */
    state_t *state;             /* the matcher's state */
    listitem_t *last_header;    /* the pack header made visible last, NULL for none */
} filterpass_t;

/* The items items[0..n) of one device with candidates. */
static void filter_device(filterpass_t *fp, listitem_t *items, int n)
{
    int filters = fp->filters, one = filters & FILTER_ONE;
    listitem_t *header = NULL;
    int passed = 0, counted = 0;
    for (int i = 0; i < n; i++) {
        listitem_t *item = &items[i];
        item->shown = 0;
        if (item->kind == LISTITEM_PACKHEADER) {
            header = item;
            continue;
        }
        candidate_t *cand = item->candidate;
        /* The appearance test takes the drivers from some items. */
        if (!cand) continue;
        int k = passed++;
        const devresult_t *dr = item->devresult;
        if (fp->filtersp && k > 0) continue;
        if (item->checked || item->status) item->shown = LISTITEM_SHOWN;
        if (!(filters & FILTER_INVALID) && !candidate_usable(cand)) continue;
        if ((cand->status & CAND_DUP) && !(filters & FILTER_DUP)) continue;
        /* The device's first driver from a pack still to be downloaded is shown without
           counting, so the best downloaded one still follows it. */
        int uncounted = k == 0 && candidate_isremote(cand);
        if ((filters & FILTER_MISSING) && (cand->status & CAND_MISSING) && !(one && counted)) {
            item->shown = LISTITEM_SHOWN;
            if (!uncounted) counted++;
        }
        if (fp->filtersp && cand->validity == VALIDITY_CONFIRMED && !candidate_signedforos(cand, fp->state))
            cand->validity = VALIDITY_ACCEPTED;
        int working = dr && dr->device && dr->device->problem == 0 && dr->driver;
        int hidden =
            (!(filters & (FILTER_INVALID | FILTER_WORSE_RANK)) && working && cand->validity <= VALIDITY_ACCEPTED) ||
            ((filters & FILTER_OLD) && (cand->status & CAND_BETTER)) ||
            ((filters & FILTER_NEWER) && !(filters & (FILTER_WORSE_RANK | FILTER_INVALID)) &&
             (cand->status & CAND_WORSE) && working);
        for (size_t r = 0; r < sizeof filter_rows / sizeof filter_rows[0] && !hidden; r++) {
            if (one && counted) break;
            if (!(filters & filter_rows[r].filter) || !(cand->status & filter_rows[r].status)) continue;
            item->shown = LISTITEM_SHOWN;
            if (!uncounted) counted++;
        }
        if (fp->drpnames2 && item->shown && header && header->candidate) {
            if (!fp->last_header ||
                wcscmp(candidate_packname(fp->last_header->candidate), candidate_packname(header->candidate)) != 0) {
                header->shown = LISTITEM_SHOWN;
                fp->last_header = header;
            }
        }
        if (one && !candidate_isremote(cand) && (cand->status & CAND_CURRENT)) counted++;
    }
}

void manager_applyfilter(manager_t *list, int filters)
{
    if (!list_ready(list)) return;
    listitem_t *items = list->items;
    int n = list->items_heap.count;
    filterpass_t fp;
    fp.filters = filters;
    fp.filtersp = (optflags & OPT_FILTERSP) != 0;
    fp.drpnames2 = (optflags & OPT_SHOWDRPNAMES2) != 0;
    fp.state = list->matcher ? list->matcher->state : NULL;
    fp.last_header = NULL;
    for (int i = SLOT_COUNT; i < n;) {
        /* A device's items share its result (groups are renumbered by the appearance
           test). */
        int end = i + 1;
        while (end < n && items[end].devresult == items[i].devresult) end++;
        if (items[i].candidate || (end - i > 1)) {
            filter_device(&fp, &items[i], end - i);
        } else {
            for (int j = i; j < end; j++) {
                int status = items[j].devresult ? items[j].devresult->status : 0;
                int show = ((filters & FILTER_NF_MISSING) && status == DEVRES_MISSING) ||
                           ((filters & FILTER_NF_UNKNOWN) && status == DEVRES_UNKNOWN) ||
                           ((filters & FILTER_NF_STANDARD) && status == DEVRES_STANDARD);
                items[j].shown = show ? LISTITEM_SHOWN : 0;
            }
        }
        i = end;
    }
    int any_driver = 0;
    for (int i = SLOT_COUNT; i < n; i++) {
        if (!items[i].shown || !items[i].candidate) items[i].checked = 0;
        else any_driver = 1;
    }
    listitem_t *nothing = &items[SLOT_NOTHING], *restore = &items[SLOT_RESTORE];
    if (n > SLOT_COUNT && any_driver) {
        nothing->shown = 0;
        restore->shown = runmode == RUNMODE_SNAPSHOT || (optflags & OPT_NORESTOREPNT) ? 0 : 1;
    } else if (n == SLOT_COUNT) {
        nothing->shown = 1;
        restore->shown = 0;
    } else {
        /* Pack 0 holds the loose INF files; without a real pack there is nothing to
           say "up to date" about. */
        int packs = list->matcher && list->matcher->collection ? collection_packcount(list->matcher->collection) : 0;
        nothing->shown = runmode == RUNMODE_LIVE && packs > 1;
        restore->shown = 0;
    }
    if (!restore->status) restore->status = STR_RESTOREPOINT;
}

int manager_hittest(manager_t *list, int x, int y, int *zone)
{
    *zone = ZONE_BODY;
    if (!list_ready(list)) return -1;
    const listitem_t *items = list->items;
    int n = list->items_heap.count;
    int left = field_absx(theme_num(DRVITEM_OFSX));
    long long width = field_abswx(theme_num(DRVITEM_WX), left);
    /* Theme values are outside input: wide arithmetic throughout. */
    long long rx = (long long)x - left, py = (long long)y + theme_num(DRVITEM_DIST_Y0);
    long long wy = theme_num(DRVITEM_WY), intend = theme_num(DRVITEM_LINE_INTEND);
    long long cb_x = theme_num(ITEM_CHECKBOX_OFS_X), cb_y = theme_num(ITEM_CHECKBOX_OFS_Y);
    long long cb_size = theme_num(ITEM_CHECKBOX_SIZE);
    /* The notices that do not scroll end at cut; the restore-point bar scrolls with
       the devices, so it is not one of them (counted, it would cover itself). */
    int cut = 0;
    for (int i = SLOT_RESTORE - 1; i >= 0; i--)
        if (items[i].shown) {
            cut = listitem_y(&items[i]);
            break;
        }
    int index = -2;
    if (kbd_zone == 0 && (rx < 0 || rx > width)) return index;
    int scroll = listview_getscrollpos(), passed = 0;
    for (int i = 0; i < n; i++) {
        const listitem_t *item = &items[i];
        if (!item->shown || item->kind == LISTITEM_PACKHEADER) continue;
        int row = passed++;
        if (kbd_zone == 1) {
            index = i;
            if (row == kbd_focus[1]) {
                log_console("%d\n", row);
                return index;
            }
            continue;
        }
        /* The fixed notices cover the scrolled items. */
        if (i >= SLOT_RESTORE && y < cut) continue;
        long long top = (long long)listitem_y(item) - (i >= SLOT_RESTORE ? scroll : 0);
        if (!(top < py && py < top + wy)) continue;
        long long cx = rx - cb_x, cy = py - top - cb_y;
        long long c = cx - (item->kind == LISTITEM_FIRST ? 0 : intend);
        if (c > 0) {
            index = i;
            if (c < cb_size && cy > 0 && cy < cb_size) *zone = ZONE_CHECKBOX;
        }
        if (item->kind == LISTITEM_FIRST && cx >= width - 49) *zone = ZONE_EXPAND;
        else if (*zone == ZONE_BODY && (c < cb_size || cx > 430)) *zone = ZONE_MARGIN;
        if (kbd_zone == 0) return index;
    }
    if (kbd_zone == 1 && passed > 0) {
        /* The focus row is kept on the last item. */
        kbd_focus[1] = passed - 1;
        log_console("%d,%d\n", kbd_focus[1], index);
        return index;
    }
    return -1;
}

/* Check marks change only while no installation runs, or while it waits for a
   paused download. */
static int checks_locked(void)
{
    return install_state != INSTALL_IDLE && !download_paused;
}

void manager_checkall(manager_t *list)
{
    if (!list_ready(list) || checks_locked()) return;
    listitem_t *items = list->items;
    if (items[SLOT_RESTORE].shown && items[SLOT_RESTORE].status == STR_RESTOREPOINT) restorepoint_setcheck(1);
    int decided = -1;
    for (int i = SLOT_COUNT; i < list->items_heap.count; i++) {
        listitem_t *item = &items[i];
        item->checked = 0;
        if (!item->shown || !item->candidate || item->kind == LISTITEM_PACKHEADER || item->group == decided)
            continue;
        /* A device whose first visible driver has a status gets no check at all. */
        decided = item->group;
        if (!item->status) item->checked = 1;
    }
}

void manager_uncheckall(manager_t *list)
{
    if (!list_ready(list) || checks_locked()) return;
    if (list->items[SLOT_RESTORE].shown) restorepoint_setcheck(0);
    for (int i = SLOT_COUNT; i < list->items_heap.count; i++) list->items[i].checked = 0;
}

void restorepoint_setcheck(int checked)
{
    listview_restorebox(checked);
    if (list_ready(manager_cur)) {
        manager_cur->items[SLOT_RESTORE].checked = checked;
        manager_layout(manager_cur);
    }
    listview_redrawfield();
}

void listitem_settext(manager_t *list, int slot, const wchar_t *text, int permille)
{
    if (!list || slot < 0 || slot >= list->items_heap.count) {
        log_error("ERROR in listitem_settext(): no slot %d\n", slot);
        return;
    }
    listitem_t *item = &list->items[slot];
    item_settext(item, text);
    item->permille = permille;
    /* Slot 9 holds 2 while indexes are saved: that is visible already. */
    if (!item->shown) item->shown = 1;
    listview_redrawfield();
}

int manager_packunused(const wchar_t *text)
{
    if (!list_ready(manager_cur)) return 1;
    for (int i = SLOT_COUNT; i < manager_cur->items_heap.count; i++) {
        const listitem_t *item = &manager_cur->items[i];
        if (!item->shown || !item->candidate || item->kind == LISTITEM_PACKHEADER) continue;
        if (candidate_isremote(item->candidate) && StrStrIW(candidate_packname(item->candidate), text)) return 0;
    }
    return 1;
}

const wchar_t *drp_findnewest(const wchar_t *part)
{
    if (!manager_cur || !manager_cur->matcher || !manager_cur->matcher->collection) return NULL;
    return collection_findnewest(manager_cur->matcher->collection, part);
}

/* What the collection load left for slots 4 and 9. */
static void slots_readindex(listitem_t *emptydrp, listitem_t *indexing)
{
    if (index_emptynotice) {
        emptydrp->text[0] = 0;
        emptydrp->permille = 0;
        emptydrp->shown = 1;
    }
    index_progress_t *progress = (index_progress_t *)malloc(sizeof *progress);
    if (!progress) return;
    index_progress_get(progress);
    indexing->shown = progress->shown;
    indexing->value1 = progress->value1;
    indexing->value2 = progress->value2;
    indexing->permille = progress->permille;
    /* The progress text is longer than an item's text. */
    item_settext(indexing, progress->text);
    free(progress);
}

/* The update offer and the download's progress that the updater published for
   slots 4 and 5; before its first fill with metadata the slots stay as they are. */
static void slots_readupdate(manager_t *list)
{
    listitem_t *empty = &list->items[SLOT_EMPTYDRP], *offer = &list->items[SLOT_UPDATES];
    int was_empty = empty->shown, was_offer = offer->shown;
    if (update_offer_seq) {
        int value = update_offer_value(update_offer_release, update_offer_packs);
        if (value) empty->shown = 0;
        offer->shown = value != 0;
        offer->value1 = value;
    }
    update_status_t status;
    update_status_get(&status);
    if (status.bytes_wanted) offer->permille = update_status_permille(&status);
    if ((empty->shown != 0) != (was_empty != 0) || (offer->shown != 0) != (was_offer != 0)) manager_layout(list);
}

void manager_syncslots(manager_t *list)
{
    if (!list_ready(list)) return;
    /* The check only raises warnings; none is lowered here either. */
    for (int w = ROOTDRIVE_AUTORUN; w <= ROOTDRIVE_HIDDEN; w++)
        if (rootdrive_warning[w]) list->items[SLOT_AUTORUN + w - ROOTDRIVE_AUTORUN].shown = 1;
    slots_readindex(&list->items[SLOT_EMPTYDRP], &list->items[SLOT_INDEXING]);
    slots_readupdate(list);
}

std::atomic<int> manager_demomarker(0);

void manager_publishmarker(const manager_t *list)
{
    if (list == manager_cur) manager_demomarker = list_ready(list) && list->items[SLOT_NONE].pos == 1;
}

void manager_handover(matcher_t *matcher)
{
    manager_t *prev = manager_cur;
    manager_parity = (manager_parity + 1) % 2;
    manager_t *list = &managers[manager_parity];
    list->matcher = matcher;
    manager_cur = list;
    if (!list_ready(list)) {
        manager_publishmarker(list);
        return;
    }
    int carry = prev && prev != list && list_ready(prev);
    if (carry) memcpy(list->items, prev->items, SLOT_COUNT * sizeof(listitem_t));
    manager_publishmarker(list);
    manager_rebuild(list);
    manager_applyfilter(list, filters);
    list->items[SLOT_SNAPSHOT].shown = runmode == RUNMODE_SNAPSHOT;
    list->items[SLOT_DRPEXT].shown = drpext_dir[0] != 0;
    if (carry) manager_carryover(list, prev);
    manager_syncslots(list);
    manager_layout(list);
}

void manager_fillcurrent(matcher_t *matcher)
{
    if (!manager_cur) return;
    manager_cur->matcher = matcher;
    manager_rebuild(manager_cur);
    manager_applyfilter(manager_cur, filters);
    manager_publishmarker(manager_cur);
}
