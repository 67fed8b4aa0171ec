/* statetest.h: helpers of the state tests: building small states by hand, reading
   their texts back, and scanning the machine under Wine. */
#ifndef TOLVANE_TESTS_STATETEST_H
#define TOLVANE_TESTS_STATETEST_H

#include <string.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "state/state.h"

/* A wide multi-string's bytes, closing empty string included. */
inline std::string multisz_bytes(const std::vector<std::wstring> &items)
{
    std::wstring all;
    for (const std::wstring &s : items) all += s + L'\0';
    all += L'\0';
    return std::string((const char *)all.data(), all.size() * sizeof(wchar_t));
}

inline int put_multisz(state_t *state, const std::vector<std::wstring> &items)
{
    std::string bytes = multisz_bytes(items);
    return state_putbytes(state, bytes.data(), (int)bytes.size());
}

/* The strings of the multi-string at offset. */
inline std::vector<std::wstring> read_multisz(const state_t *state, int offset)
{
    std::vector<std::wstring> out;
    if (!offset) return out;
    const wchar_t *p = state_wtext(state, offset);
    while (*p) {
        out.push_back(p);
        p += wcslen(p) + 1;
    }
    return out;
}

/* Appends a device with a description and hardware IDs; returns its index. */
inline int add_device(state_t *state, const std::wstring &desc, const std::vector<std::wstring> &hwids)
{
    int index = heap_additem_index(&state->devices_heap);
    device_t *dev = state_device(state, index);
    dev->driver_index = -1;
    dev->devinfo.cbSize = sizeof(SP_DEVINFO_DATA);
    dev->desc = state_putwstr(state, desc.c_str());
    if (!hwids.empty()) state_device(state, index)->hwids = put_multisz(state, hwids);
    return index;
}

/* Sets the state's battery record. */
inline void set_battery(state_t *state, int ac, int flag, int percent, DWORD life, DWORD full)
{
    SYSTEM_POWER_STATUS p;
    memset(&p, 0, sizeof p);
    p.ACLineStatus = (BYTE)ac;
    p.BatteryFlag = (BYTE)flag;
    p.BatteryLifePercent = (BYTE)percent;
    p.BatteryLifeTime = life;
    p.BatteryFullLifeTime = full;
    state->battery = state_putbytes(state, &p, STATE_BATTERY_SIZE);
}

/* Sets the monitor list from (vertical, horizontal) pairs in cm. */
inline void set_monitors(state_t *state, const std::vector<std::pair<int, int>> &sizes)
{
    std::vector<uint16_t> list;
    list.push_back((uint16_t)sizes.size());
    for (const auto &s : sizes) {
        list.push_back((uint16_t)s.first);
        list.push_back((uint16_t)s.second);
    }
    state->monitors = state_putbytes(state, list.data(), (int)(list.size() * sizeof(uint16_t)));
}

/* Test options: every log writer on, the given report flags. */
inline void test_settings(int report_flags)
{
    settings_reset();
    verbose = LOG_VERBOSE_LOG_ERR | LOG_VERBOSE_LOG_CON | report_flags;
}

#endif
