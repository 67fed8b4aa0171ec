/* listview.cpp: the item list's process-wide values and its window operations. */
#include "gui/listview.h"

listview_t list_view;
manager_t managers[2];
manager_t *manager_cur = &managers[0];
int manager_parity;

int install_curitem;
std::atomic<int> install_flags;

std::atomic<int> scroll_target;

void listview_redrawfield(void)
{
    if (list_view.redrawfield) list_view.redrawfield();
}

void listview_repaintmain(void)
{
    if (list_view.repaintmain) list_view.repaintmain();
}

void listview_animate(void)
{
    if (list_view.animate) list_view.animate();
}

int listview_getscrollpos(void)
{
    return list_view.getscrollpos ? list_view.getscrollpos() : 0;
}

void listview_setscrollpos(int pos)
{
    if (list_view.setscrollpos) list_view.setscrollpos(pos);
}

void listview_setscrollrange(int max)
{
    if (list_view.setscrollrange) list_view.setscrollrange(max);
}

void listview_restorebox(int checked)
{
    if (list_view.restorebox) list_view.restorebox(checked);
}

void listview_rescan(int kind)
{
    if (list_view.rescan) list_view.rescan(kind);
}

DWORD listview_tick(void)
{
    return list_view.tick ? list_view.tick() : GetTickCount();
}
