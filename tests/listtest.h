/* listtest.h: scan sets built in memory for the item-list tests. A state holds the
   chosen devices (description, driver key, instance ID, problem code, installed
   driver); the matcher's results are written directly with chosen candidate status
   bits, validities, decoration scores, packs and entry indexes, so no INF is needed
   where these fields suffice. A small theme with distinct spacings and a fake clock
   and scroll bar stand in for the window's values. */
#ifndef TOLVANE_TESTS_LISTTEST_H
#define TOLVANE_TESTS_LISTTEST_H

#include <string.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "draw/coords.h"
#include "draw/vault.h"
#include "gui/carryover.h"
#include "gui/layout.h"
#include "gui/listview.h"
#include "gui/manager.h"
#include "index/driverpack.h"
#include "install/install.h"
#include "matcher/matcher.h"
#include "statetest.h"

/* One candidate of a test device. */
struct tcand_t {
    int status;                 /* CAND_* */
    int validity = VALIDITY_CONFIRMED;
    int pack = 1;               /* index of its pack in the scene's collection */
    int hwid = 0;               /* entry index in that pack */
    int deco = 1;               /* decoration score */
};

/* One test device. */
struct tdev_t {
    std::wstring desc = L"Device";
    std::vector<tcand_t> cands;
    bool driver = true;         /* an installed driver */
    unsigned problem = 0;       /* CM_PROB_* */
    int devres = 0;             /* DEVRES_* of a device without candidates */
    std::wstring key;           /* driver key; "" absent */
    std::wstring inst;          /* instance ID; "" gives "ROOT\<desc>" */
};

/* Packs of a scene: pack 0 the loose INF files, then two archives and one known only
   from its index file. */
struct tpack_t {
    std::wstring folder = L"drivers";
    std::wstring name;
    int type = PACK_LOADED;
};

inline std::vector<tpack_t> default_packs()
{
    return {{L"drivers", L"unpacked.7z", PACK_INDEXED},
            {L"drivers", L"DP_Alpha_1.7z", PACK_LOADED},
            {L"drivers", L"DP_Beta_2.7z", PACK_LOADED},
            {L"drivers", L"DP_Web_3.7z", PACK_INDEXONLY}};
}

struct listscene_t {
    state_t state;
    collection_t col;
    matcher_t matcher;

    explicit listscene_t(const std::vector<tdev_t> &devs, const std::vector<tpack_t> &packs = default_packs())
    {
        state_create(&state);
        collection_create(&col, L"drivers", L"indexes", L"txt", 0, 0);
        for (const tpack_t &p : packs) {
            driverpack_t *pack = collection_addpack(&col, p.folder.c_str(), p.name.c_str());
            pack->type = p.type;
        }
        matcher_create(&matcher, &state, &col);
        build(devs);
    }
    ~listscene_t()
    {
        matcher_destroy(&matcher);
        collection_destroy(&col);
        state_destroy(&state);
    }
    listscene_t(const listscene_t &) = delete;
    listscene_t &operator=(const listscene_t &) = delete;

    const devresult_t &res(int d) const { return matcher.devresults[d]; }
    candidate_t &cand(int d, int k = 0) { return matcher.candidates[matcher.devresults[d].first + k]; }

private:
    void build(const std::vector<tdev_t> &devs)
    {
        /* Records first, addresses after: the arrays move while they grow. */
        std::vector<int> drivers;
        for (size_t d = 0; d < devs.size(); d++) {
            const tdev_t &t = devs[d];
            int i = add_device(&state, t.desc, {L"PCI\\VEN_" + std::to_wstring(d)});
            std::wstring inst = t.inst.empty() ? L"ROOT\\" + t.desc : t.inst;
            int inst_off = state_putwstr(&state, inst.c_str());
            int key_off = t.key.empty() ? 0 : state_putwstr(&state, t.key.c_str());
            device_t *dev = state_device(&state, i);
            dev->instanceid = inst_off;
            dev->driverkey = key_off;
            dev->problem = t.problem;
            int drv = -1;
            if (t.driver) {
                int desc = state_putwstr(&state, L"Installed");
                drv = heap_additem_index(&state.drivers_heap);
                state.drivers[drv].desc = desc;
                state_device(&state, i)->driver_index = drv;
            }
            drivers.push_back(drv);
        }
        for (size_t d = 0; d < devs.size(); d++) heap_additem_index(&matcher.devresults_heap);
        for (size_t d = 0; d < devs.size(); d++) {
            const tdev_t &t = devs[d];
            devresult_t *dr = &matcher.devresults[d];
            dr->first = matcher.candidates_heap.count;
            dr->count = (int)t.cands.size();
            dr->status = t.cands.empty() ? t.devres : 0;
            for (const tcand_t &c : t.cands) {
                candidate_t *cand = (candidate_t *)heap_additem_addr(&matcher.candidates_heap);
                cand->pack = collection_pack(&col, c.pack);
                cand->hwid_index = c.hwid;
                cand->status = c.status;
                cand->validity = c.validity;
                cand->decoration_score = c.deco;
            }
            /* As the matcher does: first always indexes a record. */
            if (t.cands.empty()) heap_additem_index(&matcher.candidates_heap);
        }
        for (size_t d = 0; d < devs.size(); d++) {
            devresult_t *dr = &matcher.devresults[d];
            dr->device = state_device(&state, (int)d);
            dr->driver = drivers[d] >= 0 ? &state.drivers[drivers[d]] : NULL;
            for (int k = 0; k < dr->count; k++) matcher.candidates[dr->first + k].devresult = dr;
        }
    }
};

/* The window's values as the tests choose them. */
struct fakeview_t {
    static inline DWORD now;
    static inline int scroll;       /* the scroll position */
    static inline int scroll_max;   /* the highest position the scroll bar takes */
    static inline int redraws, repaints, timers, restorebox, rescans, rescan_kind;

    static DWORD tick() { return now; }
    static int getscroll() { return scroll; }
    static void setscroll(int pos) { scroll = pos < 0 ? 0 : pos > scroll_max ? scroll_max : pos; }
    static void redraw() { redraws++; }
    static void repaint() { repaints++; }
    static void animate() { timers++; }
    static void restore(int checked) { restorebox = checked; }
    static void rescan(int kind)
    {
        rescans++;
        rescan_kind = kind;
    }
    static void install()
    {
        now = 100000;
        scroll = 0;
        scroll_max = 1000;
        redraws = repaints = timers = rescans = rescan_kind = 0;
        restorebox = -1;
        list_view.tick = tick;
        list_view.getscrollpos = getscroll;
        list_view.setscrollpos = setscroll;
        list_view.redrawfield = redraw;
        list_view.repaintmain = repaint;
        list_view.animate = animate;
        list_view.restorebox = restore;
        list_view.rescan = rescan;
    }
};

/* The spacing of the test theme; the steps differ so each choice shows. */
#define T_OFSY 15
#define T_DIST0 40
#define T_DIST1 25

/* Options, stores, theme and window values for one test; undone at its end. */
struct listenv_t {
    listenv_t()
    {
        test_settings(0);
        vaults_create();
        theme_set(L"DRVITEM_OFSX = 10\nDRVITEM_WX = -10\nDRVITEM_WY = 32\nDRVITEM_OFSY = 15\n"
                  L"DRVITEM_DIST_Y0 = 40\nDRVITEM_DIST_Y1 = 25\nDRVITEM_LINE_INTEND = 30\n"
                  L"ITEM_CHECKBOX_OFS_X = 5\nITEM_CHECKBOX_OFS_Y = 6\nITEM_CHECKBOX_SIZE = 19\n");
        fakeview_t::install();
        field_width = 600;
        field_height = 400;
        install_state = INSTALL_IDLE;
        install_flags = 0;
        install_curitem = 0;
        scroll_target = 0;
        download_paused = 0;
        kbd_zone = 0;
        memset(kbd_focus, 0, sizeof kbd_focus);
    }
    ~listenv_t()
    {
        memset(&list_view, 0, sizeof list_view);
        field_width = field_height = 0;
        install_state = INSTALL_IDLE;
        install_flags = 0;
        install_curitem = 0;
        vaults_destroy();
        settings_reset();
    }
    /* Parses theme lines over the theme store. */
    static void theme_set(const std::wstring &lines)
    {
        wchar_t *text = (wchar_t *)malloc((lines.size() + 1) * sizeof(wchar_t));
        wcscpy(text, lines.c_str());
        vault_parselines(&theme_vault, text);
        vault_resolve(&theme_vault);
    }
};

/* A list over a scene's matcher, rebuilt. */
struct tlist_t {
    manager_t list;
    explicit tlist_t(matcher_t *matcher)
    {
        manager_create(&list, matcher);
        manager_rebuild(&list);
    }
    ~tlist_t() { manager_free(&list); }
    tlist_t(const tlist_t &) = delete;
    tlist_t &operator=(const tlist_t &) = delete;
    listitem_t &operator[](int i) { return list.items[i]; }
    int count() const { return list.items_heap.count; }
    /* Visibility of the device items from slot 12 on, "1" visible, "0" hidden. */
    std::string shown() const
    {
        std::string s;
        for (int i = SLOT_COUNT; i < list.items_heap.count; i++) s += list.items[i].shown ? '1' : '0';
        return s;
    }
    /* Puts every item on its target at once. */
    void settle()
    {
        for (int i = 0; i < list.items_heap.count; i++) list.items[i].pos = list.items[i].target;
    }
};

#endif
