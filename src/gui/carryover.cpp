/* carryover.cpp: carry-over of item states, closing a result, the list print and the
   appearance test. */
#include "gui/carryover.h"

#include <string.h>
#include <wchar.h>

#include "core/log.h"
#include "core/settings.h"
#include "draw/format.h"
#include "draw/vault.h"
#include "gui/layout.h"
#include "gui/listview.h"
#include "matcher/rank.h"
#include "matcher/validity.h"

/* Texts of an item's device. */
enum { DEVTEXT_KEY, DEVTEXT_DESC, DEVTEXT_INSTANCE };

static const wchar_t *item_devtext(const listitem_t *item, state_t *state, int which)
{
    if (!item->devresult || !item->devresult->device || !state) return L"";
    const device_t *dev = item->devresult->device;
    int offset = which == DEVTEXT_KEY ? dev->driverkey : which == DEVTEXT_DESC ? dev->desc : dev->instanceid;
    return state_wtext(state, offset);
}

/* The same pack file in two scans: same folder and file name. */
static int pack_same(const driverpack_t *a, const driverpack_t *b)
{
    if (a == b) return 1;
    if (!a || !b) return 0;
    return _wcsicmp(driverpack_filename(a), driverpack_filename(b)) == 0 &&
           _wcsicmp(driverpack_folder(a), driverpack_folder(b)) == 0;
}

int listitem_similarity(const listitem_t *a, const listitem_t *b, state_t *sa, state_t *sb)
{
    if (a->candidate && b->candidate) {
        /* Entry indexes repeat across packs, and one entry serves several devices:
           anything less than all three would move a check mark to a driver the user
           never chose. */
        if (a->candidate->hwid_index != b->candidate->hwid_index) return 0;
        if (!pack_same(a->candidate->pack, b->candidate->pack)) return 0;
        if (_wcsicmp(item_devtext(a, sa, DEVTEXT_INSTANCE), item_devtext(b, sb, DEVTEXT_INSTANCE)) != 0) return 0;
        return 3;
    }
    const wchar_t *key = item_devtext(a, sa, DEVTEXT_KEY);
    if (key[0]) return wcscmp(key, item_devtext(b, sb, DEVTEXT_KEY)) == 0 ? (int)wcslen(key) + 10 : 0;
    const wchar_t *desc = item_devtext(a, sa, DEVTEXT_DESC);
    if (desc[0]) return wcscmp(desc, item_devtext(b, sb, DEVTEXT_DESC)) == 0 ? (int)wcslen(desc) + 100 : 0;
    return 0;
}

/* The row or device block after an "Added" or "Deleted" line. */
static void devsync_print(const char *what, int index, const listitem_t *item, state_t *state)
{
    log_console("\n%s $%04d|%ws|%ws|", what, index, item_devtext(item, state, DEVTEXT_KEY),
                item_devtext(item, state, DEVTEXT_DESC));
    if (item->candidate) {
        int widths[RANK_COLUMNS] = {0};
        log_console("%d|\n", item->candidate->hwid_index);
        candidate_printrow(item->candidate, widths);
    } else if (item->devresult && item->devresult->device && state) {
        device_dump(item->devresult->device, state);
    }
}

/* Takes over the state of the previous list's item. */
static void item_takestate(listitem_t *item, listitem_t *from)
{
    memcpy(item->text, from->text, sizeof item->text);
    item->text[LISTITEM_TEXT - 1] = 0;
    item->status = from->status;
    item->value1 = from->value1;
    item->value2 = from->value2;
    item->permille = from->permille;
    item->shown = from->shown;
    item->checked = from->checked;
    item->start = from->start;
    item->pos = from->pos;
    item->target = from->target;
    item->speed = from->speed;
    from->shown = LISTITEM_TAKEN;
}

void manager_carryover(manager_t *list, manager_t *prev)
{
    if (!list || !prev || !list->items || !prev->items || prev->items_heap.count < 1) return;
    /* The appearance test's statuses are not the user's. */
    if (prev->items[SLOT_NONE].pos == 1) return;
    if (!(install_flags & INSTALL_CARRYOVER)) {
        install_flags |= INSTALL_CARRYOVER;
        return;
    }
    int n = list->items_heap.count, pn = prev->items_heap.count;
    log_console("{Updated %d->%d\n", pn, n);
    int devsync = (verbose & LOG_VERBOSE_DEVSYNC) && pn > 20;
    state_t *state = list->matcher ? list->matcher->state : NULL;
    state_t *pstate = prev->matcher ? prev->matcher->state : NULL;
    /* The item being installed, taken once before any index moves; a fixed slot (the
       restore point) stays where it is. */
    const listitem_t *current = NULL;
    if (install_curitem >= SLOT_COUNT && install_curitem < pn && prev->items[install_curitem].devresult)
        current = &prev->items[install_curitem];
    int first_free = SLOT_COUNT;
    for (int i = SLOT_COUNT; i < n; i++) {
        listitem_t *item = &list->items[i];
        if (current && item->kind != LISTITEM_PACKHEADER && listitem_similarity(item, current, state, pstate)) {
            log_console("Act %d -> %d\n", install_curitem, i);
            install_curitem = i;
            current = NULL;
        }
        while (first_free < pn && prev->items[first_free].shown == LISTITEM_TAKEN) first_free++;
        int found = 0;
        for (int j = first_free; j < pn; j++) {
            listitem_t *old = &prev->items[j];
            if (old->shown == LISTITEM_TAKEN || !listitem_similarity(item, old, state, pstate)) continue;
            item_takestate(item, old);
            found = 1;
            break;
        }
        if (!found && devsync) devsync_print("Added  ", i, item, state);
    }
    if (devsync)
        for (int j = SLOT_COUNT; j < pn; j++)
            if (prev->items[j].shown != LISTITEM_TAKEN) devsync_print("Deleted", j, &prev->items[j], pstate);
    log_console("}Updated\n");
}

void manager_closeresult(manager_t *list)
{
    if (!list || !list->items || list->items_heap.count < SLOT_COUNT) return;
    for (int i = SLOT_COUNT; i < list->items_heap.count; i++) {
        list->items[i].status = 0;
        list->items[i].permille = 0;
    }
    list->items[SLOT_INSTALL].shown = 0;
    list->items[SLOT_RESTORE].status = STR_RESTOREPOINT;
    manager_applyfilter(list, filters);
    manager_layout(list);
    listview_rescan(RESCAN_FRESH);
}

void manager_print(manager_t *list)
{
    if (!(verbose & LOG_VERBOSE_MANAGER) || !list || !list->items) return;
    state_t *state = list->matcher ? list->matcher->state : NULL;
    wchar_t text[LISTITEM_TEXT];
    int count = 0;
    log_tofile("{manager_print\n");
    for (int i = SLOT_COUNT; i < list->items_heap.count; i++) {
        const listitem_t *item = &list->items[i];
        if (!item->shown || item->kind == LISTITEM_PACKHEADER) continue;
        if ((optflags & OPT_FILTERSP) && item->candidate && !(state && candidate_signedforos(item->candidate, state)))
            continue;
        format_status(text, LISTITEM_TEXT, item);
        log_tofile("\n$%04d, %ws\n", i, text);
        const devresult_t *dr = item->devresult;
        if (dr && dr->device && state) {
            device_dump(dr->device, state);
            if (dr->driver) {
                log_tofile("Installed driver\n");
                driver_dump(dr->driver, state);
            }
        }
        if (item->candidate) {
            log_tofile("Available driver\n");
            candidate_print(item->candidate);
        }
        count++;
    }
    log_tofile("}manager_print[%d]\n\n", count);
}

/* Gives the n-th shown item of the appearance test its status. */
static void demo_item(listitem_t *item, int n)
{
    candidate_t *cand = item->candidate;
    devresult_t *dr = item->devresult;
    switch (n) {
    case 0: item->status = STR_INST_EXTRACT; item->permille = 300; item->checked = 1; break;
    case 1: item->status = STR_INST_INSTALL; item->permille = 900; item->checked = 1; break;
    case 2: item->status = STR_INST_EXTRACT; item->permille = 400; break;
    case 3: item->status = STR_INST_OK; break;
    case 4: item->status = STR_INST_REBOOT; break;
    case 5: item->status = STR_INST_FAILED; break;
    case 6: if (cand) cand->status = CAND_INVALID; break;
    case 7: if (cand) cand->status = CAND_MISSING; break;
    case 8: if (cand) cand->status = CAND_DUP | CAND_CURRENT | CAND_SAME; break;
    case 18: case 19: case 20:
        if (dr) dr->status = n == 18 ? DEVRES_MISSING : n == 19 ? DEVRES_STANDARD : DEVRES_UNKNOWN;
        item->candidate = NULL;
        break;
    default:
        if (n >= 9 && n <= 17) {
            /* Items 9 to 17: each date bit with each score bit. */
            if (cand) cand->status = status_pairs[n - 9].bits;
        } else if (n >= 21) {
            item->shown = 0;
        }
        break;
    }
}

void manager_demostatuses(manager_t *list)
{
    if (!list || !list->items || list->items_heap.count < SLOT_COUNT) return;
    manager_applyfilter(list, FILTER_NEWER | FILTER_CURRENT);
    wcscpy(drpext_dir, L"drpext");
    listitem_t *items = list->items;
    items[SLOT_NONE].pos = 1;
    manager_publishmarker(list);
    static const int slots[] = {SLOT_AUTORUN, SLOT_UPDATES, SLOT_NOTHING, SLOT_SNAPSHOT,
                                SLOT_INDEXING, SLOT_INSTALL, SLOT_RESTORE};
    for (int s : slots) {
        items[s].shown = 1;
        items[s].group = 1;
    }
    int n = 0, group = 1;
    /* Item 0, then the device items. */
    for (int i = 0; i < list->items_heap.count; i = i ? i + 1 : SLOT_COUNT) {
        listitem_t *item = &items[i];
        if (!item->shown) continue;
        item->checked = 0;
        if (n == 0 || n == 6 || n == 9 || n == 18 || n == 21) group++;
        item->group = group;
        if (item->candidate) item->candidate->validity = VALIDITY_CONFIRMED;
        demo_item(item, n++);
    }
}
