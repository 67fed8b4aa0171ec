/* shown.cpp: the shown scan set and item list, as the painters see them. */
#include "draw/shown.h"

shown_source_t shown_source;

state_t *shown_state(void)
{
    return shown_source.state ? shown_source.state() : NULL;
}

int shown_checkedcount(void)
{
    int n = shown_source.checked ? shown_source.checked() : 0;
    return n > 0 ? n : 0;
}
