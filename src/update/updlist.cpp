/* updlist.cpp: the update offer and the Update dialog's rows.

   A fill walks the torrent's files twice: first the index files (are they all here?)
   and the program files (the newest release and their size), then the driver packs.
   Only files the program would take (updpath_classify) are offered and counted;
   what it refuses is never asked for. */
#include "update/updlist.h"

#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <shlwapi.h>

#include <atomic>

#include "core/log.h"
#include "core/settings.h"
#include "draw/vault.h"
#include "draw/vaultkeys.h"
#include "gui/listview.h"
#include "gui/manager.h"
#include "update/updstatus.h"

#define MIB (1024LL * 1024LL)

static std::atomic<int> torrent_filecount;

int update_torrentfilecount(void)
{
    return torrent_filecount;
}

void updlist_init(update_list_t *list)
{
    memset(list, 0, sizeof *list);
}

void updlist_free(update_list_t *list)
{
    free(list->rows);
    updlist_init(list);
}

void updlist_folders(updfolders_t *folders)
{
    static wchar_t self[MAX_PATH];
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        const wchar_t *slash = wcsrchr(path, L'\\');
        wcscpy(self, slash ? slash + 1 : path);
    }
    folders->drp_dir = drp_dir;
    folders->index_dir = index_dir;
    folders->data_dir = data_dir;
    folders->self_name = self[0] ? self : NULL;
}

/* Percent of done out of size, 0 for an empty size. */
static int percent(int64_t done, int64_t size)
{
    if (size <= 0) return 0;
    if (done < 0) done = 0;
    if (done > size) done = size;
    return (int)(done * 100 / size);
}

/* Copies text into a cell when it differs. */
static void cell_set(update_list_t *list, wchar_t *cell, int cap, const wchar_t *text)
{
    if (wcsncmp(cell, text, cap - 1) == 0) return;
    wcsncpy(cell, text, cap - 1);
    cell[cap - 1] = 0;
    list->changed = 1;
}

/* The row at position pos: in fill mode appended, in refresh mode the existing one.
   NULL when memory runs out. */
static update_row_t *row_at(update_list_t *list, int pos, int refresh, int32_t param, const wchar_t *name)
{
    if (!refresh) {
        if (list->count == list->cap) {
            int ncap = list->cap ? list->cap * 2 : 16;
            update_row_t *grown = (update_row_t *)realloc(list->rows, (size_t)ncap * sizeof(update_row_t));
            if (!grown) {
                log_error("ERROR in update_list_fill(): no memory for %d rows\n", ncap);
                return NULL;
            }
            list->rows = grown;
            list->cap = ncap;
        }
        update_row_t *row = &list->rows[list->count++];
        memset(row, 0, sizeof *row);
        row->param = param;
        list->changed = 1;
        cell_set(list, row->name, UPDLIST_NAME, name);
        return row;
    }
    update_row_t *row = &list->rows[pos];
    cell_set(list, row->name, UPDLIST_NAME, name);
    return row;
}

static int compare_rows(const void *a, const void *b)
{
    return update_list_compare(((const update_row_t *)a)->param, ((const update_row_t *)b)->param, 0);
}

int update_list_compare(intptr_t param1, intptr_t param2, intptr_t unused)
{
    (void)unused;
    return (int)(param1 - param2);
}

/* The decimal number at p, saturating; 0 when none. */
static int read_revision(const wchar_t *p)
{
    long long v = 0;
    for (; *p >= L'0' && *p <= L'9'; p++)
        if ((v = v * 10 + (*p - L'0')) > 0x7FFFFFFF) return 0x7FFFFFFF;
    return (int)v;
}

/* One pass of the fill; with plan_only nothing is written and *params gets the rows'
   parameters (as many as the return value). */
static int fill_pass(update_list_t *list, int refresh, const updlist_input_t *in, updoffer_t *offer,
                     int32_t *params, int params_cap)
{
    const btfiles_t *files = in->files;
    int64_t app_size = 0, app_done = 0, idx_size = 0, idx_done = 0;
    int revision = 0, idx_count = 0, missing = 0;
    updpath_t kind;

    for (int i = 0; i < files->count; i++) {
        const btfile_t *f = &files->files[i];
        updpath_classify(f->path, &in->folders, &kind);
        if (kind.kind == UPDFILE_INDEX) {
            idx_size += f->size;
            idx_done += f->done;
            idx_count++;
            if (GetFileAttributesW(kind.dest) == INVALID_FILE_ATTRIBUTES) missing = 1;
        } else if (kind.kind == UPDFILE_RELEASE || kind.kind == UPDFILE_DATA) {
            app_size += f->size;
            app_done += f->done;
            const wchar_t *r = StrStrIW(kind.rel, L"vnx_R");
            if (r) revision = read_revision(r + 5);
        }
    }

    int pos = 0;
    wchar_t text[UPDLIST_NAME];
    offer->release = revision > UPDATE_REVISION ? revision : 0;
    offer->packs = 0;
    offer->indexes_missing = missing && idx_count > 0;

    if (offer->release) {
        if (params) {
            if (pos < params_cap) params[pos] = UPD_ROW_APP;
        } else if (list) {
            update_row_t *row = row_at(list, pos, refresh, UPD_ROW_APP, lang_text(STR_UPD_APP));
            if (!row) return -1;
            wformat(text, UPDLIST_CELL, L"%d %s", (int)(app_size / MIB), lang_text(STR_UPD_MB));
            cell_set(list, row->cells[1], UPDLIST_CELL, text);
            wformat(text, UPDLIST_CELL, L"%d%%", percent(app_done, app_size));
            cell_set(list, row->cells[2], UPDLIST_CELL, text);
            wformat(text, UPDLIST_CELL, L" VNX_R%d", revision);
            cell_set(list, row->cells[3], UPDLIST_CELL, text);
            wformat(text, UPDLIST_CELL, L" VNX_R%d", UPDATE_REVISION);
            cell_set(list, row->cells[4], UPDLIST_CELL, text);
            cell_set(list, row->cells[5], UPDLIST_CELL, lang_text(STR_UPD_YES));
        }
        pos++;
    }
    if (offer->indexes_missing) {
        if (params) {
            if (pos < params_cap) params[pos] = UPD_ROW_INDEXES;
        } else if (list) {
            update_row_t *row = row_at(list, pos, refresh, UPD_ROW_INDEXES, lang_text(STR_UPD_INDEXES));
            if (!row) return -1;
            wformat(text, UPDLIST_CELL, L"%d %s", (int)(idx_size / MIB), lang_text(STR_UPD_MB));
            cell_set(list, row->cells[1], UPDLIST_CELL, text);
            wformat(text, UPDLIST_CELL, L"%d%%", percent(idx_done, idx_size));
            cell_set(list, row->cells[2], UPDLIST_CELL, text);
            cell_set(list, row->cells[5], UPDLIST_CELL, lang_text(STR_UPD_YES));
        }
        pos++;
    }

    for (int i = 0; i < files->count; i++) {
        const btfile_t *f = &files->files[i];
        updpath_classify(f->path, &in->folders, &kind);
        if (kind.kind != UPDFILE_PACK) continue;
        int newv = packname_wversion(kind.name);
        int cur = in->locals ? packname_localversion(in->locals, kind.name) : 0;
        if (!(cur < newv)) continue;
        if (!in->onlyupdates || cur != 0) offer->packs++;
        if (params) {
            if (pos < params_cap) params[pos] = i;
        } else if (list) {
            /* The name below the driver-pack folder, as the pack will stand there. */
            update_row_t *row = row_at(list, pos, refresh, i, kind.rel + 8);
            if (!row) return -1;
            int64_t mb = f->size / MIB;
            if (mb < 1) mb = 1;
            wformat(text, UPDLIST_CELL, L"%d %s", (int)mb, lang_text(STR_UPD_MB));
            cell_set(list, row->cells[1], UPDLIST_CELL, text);
            wformat(text, UPDLIST_CELL, L"%d%%", percent(f->done, f->size));
            cell_set(list, row->cells[2], UPDLIST_CELL, text);
            wformat(text, UPDLIST_CELL, L"%d", newv);
            cell_set(list, row->cells[3], UPDLIST_CELL, text);
            if (cur) wformat(text, UPDLIST_CELL, L"%d", cur);
            else wformat(text, UPDLIST_CELL, L"%s", lang_text(STR_UPD_MISSING));
            cell_set(list, row->cells[4], UPDLIST_CELL, text);
            int needed = in->needed && in->needed(kind.name);
            cell_set(list, row->cells[5], UPDLIST_CELL, lang_text(needed ? STR_UPD_YES : STR_UPD_NO));
        }
        pos++;
    }
    return pos;
}

int updlist_build(update_list_t *list, int refresh, const updlist_input_t *in, updoffer_t *offer)
{
    memset(offer, 0, sizeof *offer);
    if (list && refresh) {
        /* Refresh matches rows by position: when a rescan changed what is listed, the
           positions no longer match and the list is made afresh. */
        int32_t *params = (int32_t *)malloc(((size_t)in->files->count + 2) * sizeof(int32_t));
        if (!params) {
            log_error("ERROR in update_list_fill(): no memory for %d rows\n", in->files->count + 2);
            return 0;
        }
        int n = fill_pass(NULL, 1, in, offer, params, in->files->count + 2);
        int same = n == list->count;
        for (int i = 0; same && i < n; i++) same = params[i] == list->rows[i].param;
        free(params);
        if (!same) {
            update_list_t fresh;
            updlist_init(&fresh);
            fresh.thispc = list->thispc;
            if (fill_pass(&fresh, 0, in, offer, NULL, 0) < 0) {
                updlist_free(&fresh);
                return 0;
            }
            for (int i = 0; i < fresh.count; i++)
                for (int j = 0; j < list->count; j++)
                    if (list->rows[j].param == fresh.rows[i].param) fresh.rows[i].checked = list->rows[j].checked;
            updlist_free(list);
            *list = fresh;
            list->changed = 1;
            update_list_checkedsize(list);
            return 1;
        }
        return fill_pass(list, 1, in, offer, NULL, 0) >= 0;
    }
    if (list) {
        list->count = 0;
        list->changed = 1;
    }
    if (fill_pass(list, 0, in, offer, NULL, 0) < 0) {
        memset(offer, 0, sizeof *offer);
        return 0;
    }
    if (list) {
        qsort(list->rows, list->count, sizeof(update_row_t), compare_rows);
        update_list_checkedsize(list);
    }
    return 1;
}

/* Column 5: a shown driver of this PC comes from a pack known only by its index. */
static int pack_needed(const wchar_t *name)
{
    return !manager_packunused(name);
}

int update_list_fill(update_list_t *list, int refresh, updoffer_t *offer_out)
{
    torrent_filecount = 0;
    if (offer_out) memset(offer_out, 0, sizeof *offer_out);
    btfiles_t files;
    if (!btsession_hasmetadata() || !btsession_files(&files)) return 0;
    torrent_filecount = files.count;

    localpacks_t locals;
    localpacks_scan(&locals, drp_dir);
    updlist_input_t in;
    updlist_folders(&in.folders);
    in.files = &files;
    in.locals = &locals;
    in.onlyupdates = (optflags & OPT_ONLYUPDATES) != 0;
    /* The shown item list is read only on the GUI thread, which owns it: a hand-over
       there may rebuild it under a reader on the download thread. */
    in.needed = list && list->thispc ? pack_needed : NULL;
    updoffer_t offer;
    updlist_build(list, refresh, &in, &offer);
    localpacks_free(&locals);
    btfiles_free(&files);
    if (offer_out) *offer_out = offer;
    if (!refresh) {
        update_offer_release = offer.release;
        update_offer_packs = offer.packs;
        update_offer_seq++;
        listview_redrawfield();
    }
    return update_offer_value(offer.release, offer.packs);
}

void updlist_setcheck(update_list_t *list, int row, int checked)
{
    if (row < 0 || row >= list->count) return;
    if (list->rows[row].checked != (checked ? 1 : 0)) list->changed = 1;
    list->rows[row].checked = checked ? 1 : 0;
    update_list_checkedsize(list);
}

void updlist_checkall(update_list_t *list, int checked)
{
    for (int i = 0; i < list->count; i++) list->rows[i].checked = checked ? 1 : 0;
    list->changed = 1;
    update_list_checkedsize(list);
}

void updlist_checkthispc(update_list_t *list)
{
    const wchar_t *yes = lang_text(STR_UPD_YES);
    for (int i = 0; i < list->count; i++) {
        wchar_t cell[33];
        wcsncpy(cell, list->rows[i].cells[5], 32);
        cell[32] = 0;
        list->rows[i].checked = StrStrIW(cell, yes) != NULL;
    }
    list->changed = 1;
    update_list_checkedsize(list);
}

void update_list_checkedsize(update_list_t *list)
{
    int sum = 0;
    for (int i = 0; i < list->count; i++)
        if (list->rows[i].checked) sum += _wtoi(list->rows[i].cells[1]);
    list->checkedsizemb = sum;
}

void update_list_checksfrompriorities(update_list_t *list, const btfiles_t *files)
{
    if (download_paused) return;
    for (int i = 0; i < list->count; i++) {
        update_row_t *row = &list->rows[i];
        if (row->param >= 0 && row->param < files->count) row->checked = files->files[row->param].priority != 0;
    }
    if (list->count > 0 && list->rows[0].param < 0) {
        int any = 0;
        for (int i = 0; i < files->count; i++)
            if (files->files[i].priority == UPD_PRIO_FILES) any = 1;
        list->rows[0].checked = any;
    }
    list->changed = 1;
    update_list_checkedsize(list);
}

void updlist_prioritiesfromchecks(const update_list_t *list, const btfiles_t *files, const updfolders_t *folders,
                                  int *prio)
{
    int app = UPD_PRIO_NONE, idx = UPD_PRIO_NONE;
    for (int i = 0; i < list->count; i++) {
        if (list->rows[i].param == UPD_ROW_APP && list->rows[i].checked) app = UPD_PRIO_FILES;
        if (list->rows[i].param == UPD_ROW_INDEXES && list->rows[i].checked) idx = UPD_PRIO_FILES;
    }
    updpath_t kind;
    for (int i = 0; i < files->count; i++) {
        updpath_classify(files->files[i].path, folders, &kind);
        if (kind.kind == UPDFILE_INDEX) prio[i] = idx;
        else if (kind.kind == UPDFILE_RELEASE || kind.kind == UPDFILE_DATA) prio[i] = app;
        else prio[i] = UPD_PRIO_NONE;
    }
    for (int i = 0; i < list->count; i++) {
        int p = list->rows[i].param;
        if (p >= 0 && p < files->count && list->rows[i].checked) prio[p] = UPD_PRIO_PACK;
    }
}

void update_list_prioritiesfromchecks(const update_list_t *list)
{
    btfiles_t files;
    if (!btsession_files(&files)) return;
    int *prio = (int *)malloc((size_t)files.count * sizeof(int));
    if (!prio) {
        log_error("ERROR in update_list_prioritiesfromchecks(): no memory for %d files\n", files.count);
    } else {
        updfolders_t folders;
        updlist_folders(&folders);
        updlist_prioritiesfromchecks(list, &files, &folders, prio);
        btsession_setpriorities(prio, files.count);
        free(prio);
    }
    btfiles_free(&files);
}

int update_torrent_prioritybyname(const wchar_t *name, int priority)
{
    btfiles_t files;
    if (!name[0] || !btsession_files(&files)) return 0;
    updfolders_t folders;
    updlist_folders(&folders);
    updpath_t kind;
    int set = 0;
    for (int i = 0; i < files.count; i++) {
        if (!StrStrIW(files.files[i].path, name)) continue;
        updpath_classify(files.files[i].path, &folders, &kind);
        if (kind.kind == UPDFILE_REFUSED) continue;
        btsession_setpriority(i, priority);
        log_console("%ws,%d\n", name, priority);
        set++;
    }
    btfiles_free(&files);
    return set;
}
