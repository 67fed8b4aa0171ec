/* install.cpp: the current job's item, its progress and the archiver's hooks, and the
   window changes that the installer asks of the GUI thread.

   Threads: the install thread writes install_curitem and the current key under
   sync_lock; the archiver's hooks run on that thread while it does not hold the lock
   and take it; the GUI thread runs install_progress_item and install_progress_overall
   on every paint without the lock (the hand-over, which moves install_curitem, runs
   on that thread too) and install_view_apply. Requests for window changes gather in
   view_bits; view_posted is 1 while a WM_INSTALL_VIEW is on its way. */
#include "install/install.h"

#include <string.h>
#include <dbt.h>
#include <wchar.h>

#include "draw/uistate.h"
#include "draw/vault.h"
#include "gui/carryover.h"
#include "gui/layout.h"
#include "gui/listview.h"
#include "gui/manager.h"
#include "install/taskbar.h"
#include "matcher/rescan.h"
#include "state/state.h"

std::atomic<int> install_state;
int install_needreboot;
std::atomic<unsigned long long> extract_bytesdone;
std::atomic<unsigned long long> extract_bytestotal;
std::atomic<int> install_taskbar_state(-1);
std::atomic<int> install_taskbar_value(-1);

/* The key of the item at install_curitem; written with it. */
static install_itemkey_t install_curkey;

static std::atomic<unsigned> view_bits;
static std::atomic<int> view_posted;

/* Copies text into a key field, cut to its size. */
static void key_copy(wchar_t *to, const wchar_t *text)
{
    wcsncpy(to, text ? text : L"", OPT_TEXT - 1);
    to[OPT_TEXT - 1] = 0;
}

static const wchar_t *item_instance(const manager_t *list, const listitem_t *item)
{
    const state_t *state = list->matcher ? list->matcher->state : NULL;
    if (!state || !item->devresult || !item->devresult->device) return L"";
    return state_wtext(state, item->devresult->device->instanceid);
}

void install_setcurrent(manager_t *list, int index)
{
    install_curitem = index;
    install_itemkey_t *key = &install_curkey;
    key->packdir[0] = key->packname[0] = key->instance[0] = 0;
    key->hwid_index = -1;
    if (!list || !list->items || index < SLOT_COUNT || index >= list->items_heap.count) return;
    const listitem_t *item = &list->items[index];
    if (!item->candidate) return;
    key_copy(key->packdir, candidate_packdir(item->candidate));
    key_copy(key->packname, candidate_packname(item->candidate));
    key_copy(key->instance, item_instance(list, item));
    key->hwid_index = item->candidate->hwid_index;
}

listitem_t *install_current(manager_t *list)
{
    int cur = install_curitem;
    if (!list || !list->items || cur < SLOT_COUNT || cur >= list->items_heap.count) return NULL;
    listitem_t *item = &list->items[cur];
    const install_itemkey_t *key = &install_curkey;
    if (!item->candidate || item->kind == LISTITEM_PACKHEADER) return NULL;
    if (item->candidate->hwid_index != key->hwid_index) return NULL;
    if (_wcsnicmp(candidate_packname(item->candidate), key->packname, OPT_TEXT - 1) != 0 ||
        _wcsnicmp(candidate_packdir(item->candidate), key->packdir, OPT_TEXT - 1) != 0 ||
        _wcsnicmp(item_instance(list, item), key->instance, OPT_TEXT - 1) != 0)
        return NULL;
    return item;
}

int install_status_haspercent(int status)
{
    return status == STR_INST_EXTRACT || status == STR_INST_INSTALL || status == STR_INST_INSTALLING ||
           status == STR_EXTR_EXTRACTING || status == STR_REST_CREATING;
}

/* An item's per mille of scale from the archiver's two values; 0 without a bar. */
static int item_permille(const listitem_t *item, int scale)
{
    unsigned long long total = extract_bytestotal, done = extract_bytesdone;
    if (!install_status_haspercent(item->status) || total == 0) return 0;
    double v = (double)done * scale / (double)total;
    /* Counters of a damaged pack may run past their total: the bar stays inside. */
    if (v > scale) v = scale;
    return (int)v;
}

void install_progress_item(void)
{
    manager_t *list = manager_cur;
    int cur = install_curitem;
    if (!list || !list->items || cur < SLOT_COUNT || cur >= list->items_heap.count) return;
    listitem_t *item = &list->items[cur];
    int scale = (install_flags & INSTALL_JOB_INSTALL) && item->checked ? 900 : 1000;
    item->permille = item_permille(item, scale);
}

void install_progress_paint(manager_t *list)
{
    install_progress_item();
    install_progress_overall(list);
}

void install_progress_overall(manager_t *list)
{
    if (!list || !list->items || list->items_heap.count < SLOT_COUNT) return;
    listitem_t *items = list->items, *slot = &items[SLOT_INSTALL];
    if (install_state == INSTALL_IDLE) {
        slot->permille = 0;
        return;
    }
    int n = 0, finished = 0, count = list->items_heap.count;
    for (int i = SLOT_COUNT; i < count; i++) {
        if (items[i].checked || items[i].status) n++;
        if (!items[i].checked && items[i].status) finished++;
    }
    if (n == 0) return;
    int cur = install_curitem, part = 0;
    if (cur >= SLOT_COUNT && cur < count && items[cur].checked) part = items[cur].permille / n;
    slot->value1 = finished;
    slot->value2 = n;
    slot->permille = part + (int)((double)finished * 1000 / n);
    manager_t *shown = manager_cur;
    if (shown && shown->items && shown->items_heap.count >= SLOT_COUNT && shown->items[SLOT_INSTALL].permille > 0 &&
        install_state == INSTALL_RUNNING)
        install_view_taskbar(TASKBAR_NORMAL, shown->items[SLOT_INSTALL].permille);
}

void extract_progress_total(unsigned long long total)
{
    extract_bytesdone = 0;
    extract_bytestotal = total;
}

HRESULT extract_progress_done(unsigned long long done)
{
    /* "-7z" runs without a job: nothing to show, nobody to stop the run. */
    if (runmode == RUNMODE_STOP || install_state == INSTALL_IDLE) return S_OK;
    if (install_state == INSTALL_STOPPING) return E_ABORT;
    if (!sync_lock_ready) {
        extract_bytesdone = done;
        return S_OK;
    }
    EnterCriticalSection(&sync_lock);
    listitem_t *item = install_current(manager_cur);
    /* Unchecked, or gone with a rebuilt list: nothing is to be installed from it. */
    if (!item || !item->checked) {
        LeaveCriticalSection(&sync_lock);
        return E_ABORT;
    }
    extract_bytesdone = done;
    item->permille = item_permille(item, (install_flags & INSTALL_JOB_INSTALL) ? 900 : 1000);
    install_progress_overall(manager_cur);
    install_view_request(INSTALLVIEW_REDRAW);
    LeaveCriticalSection(&sync_lock);
    return S_OK;
}

void install_view_request(unsigned bits)
{
    view_bits |= bits;
    HWND main = hMain;
    if (!main || view_posted.exchange(1)) return;
    /* A window that is gone takes no message: the next request tries again. */
    if (!PostMessageW(main, WM_INSTALL_VIEW, 0, 0)) view_posted = 0;
}

void install_view_taskbar(int state, int value)
{
    if (install_taskbar_state == state && install_taskbar_value == value) return;
    install_taskbar_state = state;
    install_taskbar_value = value;
    install_view_request(INSTALLVIEW_TASKBAR);
}

unsigned install_view_pending(void)
{
    return view_bits;
}

void install_view_apply(void)
{
    /* Cleared first: a request made while these changes are made posts again. */
    view_posted = 0;
    unsigned bits = view_bits.exchange(0);
    if (bits & INSTALLVIEW_RESTOREOFF) restorepoint_setcheck(0);
    if (bits & INSTALLVIEW_UNCHECKALL) manager_uncheckall(manager_cur);
    if (bits & INSTALLVIEW_CLOSERESULT) manager_closeresult(manager_cur);
    if (bits & INSTALLVIEW_LAYOUT) manager_layout(manager_cur);
    if (bits & INSTALLVIEW_ANIMATE) listview_animate();
    HWND main = hMain;
    if ((bits & INSTALLVIEW_TASKBAR) && main)
        taskbar_setprogress(main, install_taskbar_state, install_taskbar_value, 1000);
    if ((bits & INSTALLVIEW_FLASH) && main) {
        FLASHWINFO fw;
        memset(&fw, 0, sizeof fw);
        fw.cbSize = sizeof fw;
        fw.hwnd = main;
        fw.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
        fw.uCount = 1;
        FlashWindowEx(&fw);
    }
    if (bits & INSTALLVIEW_REDRAW) listview_redrawfield();
    if (bits & INSTALLVIEW_REPAINT) listview_repaintmain();
    /* Last: the changes above come before the rescan that follows a run. */
    if ((bits & INSTALLVIEW_RESCAN) && main) PostMessageW(main, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, RESCAN_CARRY);
}
