/* layout.cpp: layout, animation, alternatives and check marks of the item list. */
#include "gui/layout.h"

#include <limits.h>

#include "draw/vault.h"
#include "gui/listview.h"
#include "install/install.h"

void listitem_moveto(listitem_t *item, long long y)
{
    item->start = item->pos;
    item->target = listitem_fixed(y);
    /* Wide: the distance between two positions does not fit 32 bits. */
    long long speed = ((long long)item->target - item->pos) / LAYOUT_MOVE_MS;
    /* Closer than one unit a millisecond: the opposite sign makes the clamp of the
       next step put it on its target at once. */
    if (speed == 0) speed = item->pos <= item->target ? -LAYOUT_MOVE_MS : LAYOUT_MOVE_MS;
    item->speed = (int32_t)speed;
}

void manager_layout(manager_t *list)
{
    if (!list || !list->items) return;
    long long step0 = theme_num(DRVITEM_DIST_Y0), step1 = theme_num(DRVITEM_DIST_Y1);
    long long y = theme_num(DRVITEM_OFSY);
    const listitem_t *prev = NULL;
    int prev_group = 0, prev_count = 0;
    for (int i = 0; i < list->items_heap.count; i++) {
        listitem_t *item = &list->items[i];
        if (item->shown) {
            /* Two devices without candidates in a row are packed closely. */
            if (item->devresult && item->devresult->count == 0 && prev_count == 0 && prev && prev->group > 10)
                y += step1;
            else
                y += item->group == prev_group ? step1 : step0;
            /* Beyond what a position holds every further item stays at the bottom. */
            if (y > 32767) y = 32767;
            if (y < -32768) y = -32768;
        }
        listitem_moveto(item, y);
        if (item->shown) {
            prev = item;
            prev_group = item->group;
            if (item->devresult) prev_count = item->devresult->count;
        }
    }
    listview_animate();
    list->layout_tick = (int32_t)listview_tick();
}

int manager_animstep(manager_t *list)
{
    if (!list || !list->items) return 0;
    /* A layout made on another thread after the clock was read is not in the past. */
    long long dt = (int32_t)(listview_tick() - (DWORD)list->layout_tick);
    if (dt < 0) dt = 0;
    int moved = 0;
    for (int i = 0; i < list->items_heap.count; i++) {
        listitem_t *item = &list->items[i];
        if (item->pos == item->target) continue;
        long long p = item->start + (long long)item->speed * dt;
        if (item->speed > 0) p = p < item->target ? p : item->target;
        else if (item->speed < 0) p = p > item->target ? p : item->target;
        else p = p < INT_MIN ? INT_MIN : p > INT_MAX ? INT_MAX : p;
        item->pos = (int32_t)p;
        moved = 1;
    }
    /* Item 0 moves like the others, which ends the appearance test's marker. */
    if (moved) manager_publishmarker(list);
    int target = scroll_target;
    if (target) {
        int s = listview_getscrollpos();
        if (s != target) {
            if (s < target) s += 4;
            listview_setscrollpos(s);
            /* The window keeps the position inside its range: a target it cannot
               reach is dropped instead of being chased for ever. */
            if (s > target || listview_getscrollpos() != s) scroll_target = 0;
            return 1;
        }
    }
    if (moved) return 1;
    if (install_state != INSTALL_IDLE) return 0;
    /* An installation result keeps blinking while it is shown. */
    return list->items_heap.count > SLOT_INSTALL && list->items[SLOT_INSTALL].status != 0;
}

void manager_togglealt(manager_t *list, int index)
{
    if (!list || index < 0 || index >= list->items_heap.count) return;
    int group = list->items[index].group;
    int collapse = (list->items[index].shown & LISTITEM_EXPANDED) != 0;
    for (int i = 0; i < list->items_heap.count; i++) {
        listitem_t *item = &list->items[i];
        if (item->group != group || item->kind == LISTITEM_PACKHEADER) continue;
        if (collapse) {
            item->shown &= LISTITEM_SHOWN;
            if (item->checked) item->shown |= LISTITEM_KEPT;
        } else if (item->candidate && !(item->candidate->status & CAND_INVALID)) {
            item->shown |= LISTITEM_EXPANDED;
        }
    }
    manager_layout(list);
}

void manager_togglecheck(manager_t *list, int index)
{
    if (!list || index < 0 || index >= list->items_heap.count) return;
    if (install_state != INSTALL_IDLE && !download_paused) return;
    listitem_t *item = &list->items[index];
    if (index >= SLOT_COUNT && !item->candidate) return;
    int was = item->checked;
    item->checked = !was;
    /* Unchecking the driver of a running installation stops its extraction. */
    if (was && install_state != INSTALL_IDLE) item->status = STR_INST_STOPPING;
    if (index == SLOT_RESTORE) restorepoint_setcheck(item->checked);
    for (int i = 0; i < list->items_heap.count; i++)
        if (i != index && list->items[i].group == item->group) list->items[i].checked = 0;
    if (item->checked && (item->shown & LISTITEM_EXPANDED)) manager_togglealt(list, index);
    else listview_repaintmain();
}

int manager_validcount(const manager_t *list, int group)
{
    int n = 0;
    if (!list || !list->items) return 0;
    for (int i = 0; i < list->items_heap.count; i++) {
        const listitem_t *item = &list->items[i];
        if (item->group == group && item->candidate && !(item->candidate->status & CAND_INVALID) &&
            item->kind != LISTITEM_PACKHEADER)
            n++;
    }
    return n;
}
