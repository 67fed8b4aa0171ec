/* upddialog.cpp: the Update dialog.

   Each open dialog keeps its own rows (update_list_t, the model of updlist.h) and
   shows them in its list view: the rows are the truth, the list view a copy that
   view_sync brings up to date after every change of the rows; a click on a check box
   comes back as an item-changed notification and checks the row. Two dialogs can be
   open at once (the user's on the GUI thread, the "-autoupdate" one on the download
   thread), so nothing of a dialog lives in a file-level value but the handle that
   other threads reach it by. Those threads never touch its windows or rows: a
   language change and the end of a download pass send it a message, which it handles
   on its own thread. */
#include "update/upddialog.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <commctrl.h>

#include "core/log.h"
#include "core/resid.h"
#include "core/settings.h"
#include "draw/canvas.h"
#include "draw/format.h"
#include "draw/uistate.h"
#include "draw/vault.h"
#include "draw/vaultkeys.h"
#include "update/btsession.h"
#include "update/download.h"
#include "update/updlist.h"
#include "update/updstatus.h"

std::atomic<HWND> update_dialog_hwnd;
std::atomic<int> update_checkedsizemb;
WNDPROC update_hintbutton_oldproc;
int update_hintbutton_tracking;

#define UPDDLG_TIMER 1
#define UPDDLG_REFRESH_MS 2000
#define UPDDLG_CELLTEXT 4096        /* characters read back from a cell */
/* Messages that other threads send to the dialog. */
#define WM_UPDDLG_SETTEXTS (WM_APP + 10)
#define WM_UPDDLG_REFILL   (WM_APP + 11)

/* Check box state images of the list view. */
#define STATE_UNCHECKED 0x1000
#define STATE_CHECKED   0x2000

/* One open dialog, on its opener's stack. */
typedef struct upddialog_t {
    update_list_t list;         /* the rows shown */
    HWND dialog;                /* the dialog; NULL until it initialises */
    HWND listview;              /* its list view (308) */
    int syncing;                /* 1 while view_sync writes the list view: its item-changed
                                   notifications are the copy, not a click */
} upddialog_t;

/* The six columns: header text, width in pixels, alignment. */
static const struct {
    int key;
    int width;
    int format;
} COLUMNS[UPDLIST_COLUMNS] = {
    {STR_UPD_COL_NAME, 199, LVCFMT_LEFT},  {STR_UPD_COL_SIZE, 60, LVCFMT_RIGHT},
    {STR_UPD_COL_PER, 44, LVCFMT_RIGHT},   {STR_UPD_COL_NEW, 70, LVCFMT_RIGHT},
    {STR_UPD_COL_CUR, 70, LVCFMT_RIGHT},   {STR_UPD_COL_THISPC, 90, LVCFMT_RIGHT},
};

/* The controls and their texts. */
static const struct {
    int id;
    int key;
} CONTROL_TEXTS[] = {
    {IDC_UPD_ONLYUPDATES, STR_UPD_ONLYUPDATES}, {IDC_UPD_CHECKALL, STR_UPD_BTN_ALL},
    {IDC_UPD_UNCHECKALL, STR_UPD_BTN_NONE},     {IDC_UPD_THISPC, STR_UPD_BTN_THISPC},
    {IDOK, STR_UPD_BTN_OK},                     {IDCANCEL, STR_UPD_BTN_CANCEL},
    {IDC_UPD_ACCEPT, STR_UPD_BTN_ACCEPT},
};

/* Sets a window's text when it differs, so a check does not repaint every button. */
static void text_set(HWND window, const wchar_t *text)
{
    wchar_t now[UPDDLG_CELLTEXT];
    if (!window) return;
    now[0] = 0;
    GetWindowTextW(window, now, UPDDLG_CELLTEXT);
    if (wcscmp(now, text) != 0) SetWindowTextW(window, text);
}

/* Sets a cell's text only when it differs from the present one. */
static void listview_setcelltext(HWND listview, int row, int column, const wchar_t *text)
{
    wchar_t now[UPDDLG_CELLTEXT];
    LVITEMW item;
    memset(&item, 0, sizeof item);
    item.iSubItem = column;
    item.pszText = now;
    item.cchTextMax = UPDDLG_CELLTEXT;
    now[0] = 0;
    SendMessageW(listview, LVM_GETITEMTEXTW, (WPARAM)row, (LPARAM)&item);
    if (wcscmp(now, text) == 0) return;
    memset(&item, 0, sizeof item);
    item.iSubItem = column;
    item.pszText = (wchar_t *)text;
    SendMessageW(listview, LVM_SETITEMTEXTW, (WPARAM)row, (LPARAM)&item);
}

/* The parameter of list view row i, or a value no row has. */
static LPARAM row_param(HWND listview, int i)
{
    LVITEMW item;
    memset(&item, 0, sizeof item);
    item.mask = LVIF_PARAM;
    item.iItem = i;
    item.lParam = (LPARAM)INT32_MIN;
    SendMessageW(listview, LVM_GETITEMW, 0, (LPARAM)&item);
    return item.lParam;
}

/* Brings the list view to the rows: when the rows are other ones (a fill, a refresh
   that listed afresh) they are inserted anew, else only changed cells and check
   boxes are written. */
static void view_sync(upddialog_t *st)
{
    HWND lv = st->listview;
    update_list_t *list = &st->list;
    update_checkedsizemb = list->checkedsizemb;
    if (!lv) return;
    int n = (int)SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0);
    int same = n == list->count;
    for (int i = 0; same && i < n; i++) same = row_param(lv, i) == (LPARAM)list->rows[i].param;
    if (same && !list->changed) return;

    st->syncing = 1;
    SendMessageW(lv, WM_SETREDRAW, FALSE, 0);
    if (!same) {
        SendMessageW(lv, LVM_DELETEALLITEMS, 0, 0);
        for (int i = 0; i < list->count; i++) {
            LVITEMW item;
            memset(&item, 0, sizeof item);
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.iItem = i;
            item.pszText = list->rows[i].name;
            item.lParam = list->rows[i].param;
            if (SendMessageW(lv, LVM_INSERTITEMW, 0, (LPARAM)&item) < 0) {
                log_error("ERROR in update_dialog_dlgproc(): the list view took %d of %d rows\n", i, list->count);
                break;
            }
        }
    }
    n = (int)SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < n && i < list->count; i++) {
        const update_row_t *row = &list->rows[i];
        if (same) listview_setcelltext(lv, i, 0, row->name);
        for (int c = 1; c < UPDLIST_COLUMNS; c++) listview_setcelltext(lv, i, c, row->cells[c]);
        UINT want = row->checked ? STATE_CHECKED : STATE_UNCHECKED;
        UINT now = (UINT)SendMessageW(lv, LVM_GETITEMSTATE, (WPARAM)i, LVIS_STATEIMAGEMASK);
        if (now != want) {
            LVITEMW item;
            memset(&item, 0, sizeof item);
            item.stateMask = LVIS_STATEIMAGEMASK;
            item.state = want;
            SendMessageW(lv, LVM_SETITEMSTATE, (WPARAM)i, (LPARAM)&item);
        }
    }
    SendMessageW(lv, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(lv, NULL, TRUE);
    st->syncing = 0;
    list->changed = 0;
}

static void settexts(upddialog_t *st)
{
    HWND dlg = st->dialog;
    text_set(dlg, lang_text(STR_UPD_TITLE));
    for (size_t i = 0; i < sizeof CONTROL_TEXTS / sizeof CONTROL_TEXTS[0]; i++)
        text_set(GetDlgItem(dlg, CONTROL_TEXTS[i].id), lang_text(CONTROL_TEXTS[i].key));
    /* A language file's pattern is filled only when it asks for exactly one number. */
    wchar_t total[UPDDLG_CELLTEXT];
    fillarg_t size = fill_int(st->list.checkedsizemb);
    format_fill(total, UPDDLG_CELLTEXT, lang_text(STR_UPD_TOTALSIZE), &size, 1);
    text_set(GetDlgItem(dlg, IDC_UPD_TOTAL), total);
    if (!st->listview) return;
    wchar_t now[UPDDLG_CELLTEXT];
    for (int c = 0; c < UPDLIST_COLUMNS; c++) {
        LVCOLUMNW col;
        memset(&col, 0, sizeof col);
        col.mask = LVCF_TEXT;
        col.pszText = now;
        col.cchTextMax = UPDDLG_CELLTEXT;
        now[0] = 0;
        SendMessageW(st->listview, LVM_GETCOLUMNW, (WPARAM)c, (LPARAM)&col);
        const wchar_t *text = lang_text(COLUMNS[c].key);
        if (wcscmp(now, text) == 0) continue;
        col.pszText = (wchar_t *)text;
        SendMessageW(st->listview, LVM_SETCOLUMNW, (WPARAM)c, (LPARAM)&col);
    }
}

/* After the rows changed: the list view, the size and the texts that show it. */
static void rows_changed(upddialog_t *st)
{
    update_list_checkedsize(&st->list);
    view_sync(st);
    update_checkedsizemb = st->list.checkedsizemb;
    settexts(st);
}

/* The checks from the torrent's priorities (nothing while no download runs). */
static void checks_frompriorities(upddialog_t *st)
{
    btfiles_t files;
    if (!btsession_files(&files)) return;
    update_list_checksfrompriorities(&st->list, &files);
    btfiles_free(&files);
}

/* Clears update_dialog_hwnd when it is this dialog. */
static void handle_release(HWND dialog)
{
    HWND expected = dialog;
    update_dialog_hwnd.compare_exchange_strong(expected, (HWND)NULL);
}

/* OK and Accept: the checks become the priorities, "Only update" the option, and the
   download starts. */
static void choice_apply(upddialog_t *st)
{
    update_list_prioritiesfromchecks(&st->list);
    if (IsDlgButtonChecked(st->dialog, IDC_UPD_ONLYUPDATES) == BST_CHECKED)
        optflags |= OPT_ONLYUPDATES;
    else
        optflags &= ~OPT_ONLYUPDATES;
    update_download_resume();
}

static void dialog_init(HWND dlg, upddialog_t *st)
{
    st->dialog = dlg;
    st->listview = GetDlgItem(dlg, IDC_UPD_LIST);
    SetWindowLongPtrW(dlg, DWLP_USER, (LONG_PTR)st);
    if (st->listview) {
        DWORD ex = LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT;
        SendMessageW(st->listview, LVM_SETEXTENDEDLISTVIEWSTYLE, ex, ex);
        for (int c = 0; c < UPDLIST_COLUMNS; c++) {
            LVCOLUMNW col;
            memset(&col, 0, sizeof col);
            col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
            col.fmt = COLUMNS[c].format;
            col.cx = COLUMNS[c].width;
            col.pszText = (wchar_t *)L"";
            col.iSubItem = c;
            SendMessageW(st->listview, LVM_INSERTCOLUMNW, (WPARAM)c, (LPARAM)&col);
        }
    } else {
        log_error("ERROR in update_dialog_dlgproc(): the dialog has no list view\n");
    }
    update_dialog_hwnd = dlg;
    update_list_fill(&st->list, 0, NULL);
    checks_frompriorities(st);
    rows_changed(st);
    if (optflags & OPT_ONLYUPDATES) CheckDlgButton(dlg, IDC_UPD_ONLYUPDATES, BST_CHECKED);
    HWND hint = GetDlgItem(dlg, IDC_UPD_THISPC);
    if (hint) {
        update_hintbutton_tracking = 0;
        update_hintbutton_oldproc =
            (WNDPROC)SetWindowLongPtrW(hint, GWLP_WNDPROC, (LONG_PTR)update_hintbutton_wndproc);
    }
    if (!SetTimer(dlg, UPDDLG_TIMER, UPDDLG_REFRESH_MS, NULL)) log_syserror(GetLastError(), L"SetTimer()");
    if (optflags & OPT_AUTOUPDATE) SendMessageW(dlg, WM_COMMAND, IDC_UPD_CHECKALL, 0);
}

static INT_PTR dialog_command(upddialog_t *st, int id)
{
    HWND dlg = st->dialog;
    switch (id) {
    case IDOK:
        handle_release(dlg);
        choice_apply(st);
        EndDialog(dlg, IDOK);
        return TRUE;
    case IDCANCEL:
        handle_release(dlg);
        EndDialog(dlg, IDCANCEL);
        return TRUE;
    case IDC_UPD_ACCEPT:
        choice_apply(st);
        return TRUE;
    case IDC_UPD_CHECKALL:
    case IDC_UPD_UNCHECKALL:
        updlist_checkall(&st->list, id == IDC_UPD_CHECKALL);
        rows_changed(st);
        /* "-autoupdate": this first opening takes everything and closes at once. */
        if (optflags & OPT_AUTOUPDATE) {
            optflags &= ~OPT_AUTOUPDATE;
            SendMessageW(dlg, WM_COMMAND, IDOK, 0);
        }
        return TRUE;
    case IDC_UPD_THISPC:
        updlist_checkthispc(&st->list);
        rows_changed(st);
        return TRUE;
    }
    return FALSE;
}

/* A click on a row's check box. */
static void dialog_itemchanged(upddialog_t *st, const NMLISTVIEW *nm)
{
    if (!st->syncing && (nm->uChanged & LVIF_STATE) &&
        ((nm->uNewState ^ nm->uOldState) & LVIS_STATEIMAGEMASK) && nm->iItem >= 0 && nm->iItem < st->list.count)
        updlist_setcheck(&st->list, nm->iItem, (nm->uNewState & LVIS_STATEIMAGEMASK) != STATE_UNCHECKED);
    update_list_checkedsize(&st->list);
    update_checkedsizemb = st->list.checkedsizemb;
    /* The list view shows the check already. */
    st->list.changed = 0;
    if (!st->syncing) settexts(st);
}

INT_PTR CALLBACK update_dialog_dlgproc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    upddialog_t *st = (upddialog_t *)GetWindowLongPtrW(dlg, DWLP_USER);
    if (msg == WM_INITDIALOG) {
        st = (upddialog_t *)lp;
        if (!st) {
            log_error("ERROR in update_dialog_dlgproc(): opened without its rows\n");
            EndDialog(dlg, 0);
            return TRUE;
        }
        dialog_init(dlg, st);
        return TRUE;
    }
    if (!st) return FALSE;
    switch (msg) {
    case WM_NOTIFY: {
        const NMHDR *hdr = (const NMHDR *)lp;
        if (hdr->hwndFrom == st->listview && hdr->code == LVN_ITEMCHANGED) {
            dialog_itemchanged(st, (const NMLISTVIEW *)lp);
            return TRUE;
        }
        return FALSE;
    }
    case WM_TIMER:
        if (wp == UPDDLG_TIMER && btsession_exists() && !btsession_ispaused()) {
            update_list_fill(&st->list, 1, NULL);
            rows_changed(st);
        }
        return FALSE;
    case WM_COMMAND:
        return dialog_command(st, LOWORD(wp));
    case WM_UPDDLG_SETTEXTS:
        settexts(st);
        return TRUE;
    case WM_UPDDLG_REFILL:
        /* A finished pass: every row afresh, unchecked, as the torrent now stands. */
        update_list_fill(&st->list, 0, NULL);
        rows_changed(st);
        return TRUE;
    case WM_DESTROY: {
        HWND hint = GetDlgItem(dlg, IDC_UPD_THISPC);
        if (hint && update_hintbutton_oldproc)
            SetWindowLongPtrW(hint, GWLP_WNDPROC, (LONG_PTR)update_hintbutton_oldproc);
        KillTimer(dlg, UPDDLG_TIMER);
        /* Also when the owner's destruction takes the dialog with it: no thread may
           reach a window that is gone, or one that took its handle afterwards. */
        handle_release(dlg);
        SetWindowLongPtrW(dlg, DWLP_USER, 0);
        st->dialog = NULL;
        st->listview = NULL;
        return FALSE;
    }
    }
    return FALSE;
}

LRESULT CALLBACK update_hintbutton_wndproc(HWND button, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_MOUSEMOVE:
        popup_place(STR_UPD_BTN_THISPC_H, HINTKIND_TEXT, (short)LOWORD(lp), (short)HIWORD(lp), button);
        if (!update_hintbutton_tracking) {
            update_hintbutton_tracking = 1;
            TRACKMOUSEEVENT track;
            memset(&track, 0, sizeof track);
            track.cbSize = sizeof track;
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = button;
            TrackMouseEvent(&track);
        }
        return 1;
    case WM_MOUSEHOVER:
        /* The hint delay is over: show the hint, as the main and list windows do. */
        if (hPopupWnd) {
            if (popup_kind != HINTKIND_NONE) {
                InvalidateRect(hPopupWnd, NULL, FALSE);
                ShowWindow(hPopupWnd, SW_SHOWNOACTIVATE);
            } else {
                ShowWindow(hPopupWnd, SW_HIDE);
            }
        }
        break;
    case WM_MOUSELEAVE:
        update_hintbutton_tracking = 0;
        popup_place(-1, HINTKIND_NONE, 0, 0, NULL);
        return 1;
    }
    WNDPROC old = update_hintbutton_oldproc;
    return old ? CallWindowProcW(old, button, msg, wp, lp) : DefWindowProcW(button, msg, wp, lp);
}

/* Opens the dialog; thispc: column 5 may read the shown item list (GUI thread). */
static INT_PTR dialog_run(HWND owner, int thispc)
{
    INITCOMMONCONTROLSEX icc;
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_LISTVIEW_CLASSES;
    InitCommonControlsEx(&icc);
    upddialog_t st;
    memset(&st, 0, sizeof st);
    updlist_init(&st.list);
    st.list.thispc = thispc;
    INT_PTR result = DialogBoxParamW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(DLG_UPDATE), owner,
                                     update_dialog_dlgproc, (LPARAM)&st);
    if (result == -1) {
        log_syserror(GetLastError(), L"DialogBoxParam()");
        result = 0;
    }
    updlist_free(&st.list);
    return result;
}

INT_PTR upddialog_open(HWND owner)
{
    return dialog_run(owner, 1);
}

/* "-autoupdate", on the download thread: owned by the main window, whose thread
   keeps its own item list. */
static void autoupdate_dialog(void)
{
    dialog_run(hMain, 0);
}

/* The end of a download pass: the open dialog refills itself on its own thread. */
static int dialog_refill(void)
{
    HWND dlg = update_dialog_hwnd;
    if (!dlg || !IsWindow(dlg)) return 0;
    SendMessageW(dlg, WM_UPDDLG_REFILL, 0, 0);
    return 1;
}

void upddialog_viewfill(void)
{
    update_view.autoupdate_dialog = autoupdate_dialog;
    update_view.dialog_refill = dialog_refill;
}

void update_dialog_settexts(void)
{
    HWND dlg = update_dialog_hwnd;
    if (dlg) SendMessageW(dlg, WM_UPDDLG_SETTEXTS, 0, 0);
}
