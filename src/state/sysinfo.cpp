/* sysinfo.cpp: the fast system information, monitor sizes from EDID, emulation, the
   board query and the laptop decision. */
#include "state/sysinfo.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <shlwapi.h>

#include "core/log.h"
#include "core/settings.h"
#include "state/wmi.h"

int laptop_detected;
long timer_test;

const winver_t winver_table[WINVER_COUNT] = {
    {50, L"Windows 2000"},  {51, L"Windows XP"}, {60, L"Windows Vista"}, {61, L"Windows 7"},
    {62, L"Windows 8"},     {63, L"Windows 8.1"}, {100, L"Windows 10"},
};

/* More than any machine has; bounds the adapter and monitor loops. */
#define DISPLAY_MAX 64

/* Returns a new copy of an environment variable's value ("" when it is not set);
   NULL when out of memory (logged). */
static wchar_t *env_dup(const wchar_t *name)
{
    DWORD n = GetEnvironmentVariableW(name, NULL, 0);
    wchar_t *value = (wchar_t *)calloc(n + 1, sizeof(wchar_t));
    if (!value) {
        log_error("No mem %d\n", (int)((n + 1) * sizeof(wchar_t)));
        return NULL;
    }
    if (n > 0 && GetEnvironmentVariableW(name, value, n + 1) > n) value[0] = 0;
    return value;
}

/* Appends "%windir%\inf\" and "%TEMP%" and sets the two folder fields. */
static void read_folders(state_t *state)
{
    wchar_t *windir = env_dup(L"windir");
    if (windir) {
        size_t len = wcslen(windir);
        wchar_t *inf = (wchar_t *)malloc((len + 6) * sizeof(wchar_t));
        if (inf) {
            wcscpy(inf, windir);
            wcscat(inf, L"\\inf\\");
            state->inf_dir = state_putwstr(state, inf);
            free(inf);
        } else {
            log_error("No mem %d\n", (int)((len + 6) * sizeof(wchar_t)));
        }
        free(windir);
    }
    wchar_t *temp = env_dup(L"TEMP");
    if (temp) {
        state->temp_dir = state_putwstr(state, temp);
        free(temp);
    }
}

static int read_is64(void)
{
    int is64 = 0;
    wchar_t *arch = env_dup(L"PROCESSOR_ARCHITECTURE");
    if (arch && !_wcsicmp(arch, L"AMD64")) is64 = 1;
    free(arch);
    /* Set only for a 32-bit process on 64-bit Windows. */
    wchar_t *wow = env_dup(L"PROCESSOR_ARCHITEW6432");
    if (wow && wow[0]) is64 = 1;
    free(wow);
    return is64;
}

/* Appends the monitor list: a pair for every adapter whose monitor size is known. */
static void read_monitors(state_t *state)
{
    uint16_t list[1 + 2 * DISPLAY_MAX];
    int count = 0;
    for (DWORD i = 0; i < DISPLAY_MAX; i++) {
        DISPLAY_DEVICEW adapter;
        memset(&adapter, 0, sizeof adapter);
        adapter.cb = sizeof adapter;
        if (!EnumDisplayDevicesW(NULL, i, &adapter, 0)) break;
        int v = 0, h = 0;
        display_edidsize(adapter.DeviceName, &v, &h);
        if (v && h) {
            list[1 + 2 * count] = (uint16_t)v;
            list[2 + 2 * count] = (uint16_t)h;
            count++;
        }
    }
    list[0] = (uint16_t)count;
    state->monitors = state_putbytes(state, list, (int)sizeof(uint16_t) * (1 + 2 * count));
}

void state_readsysinfo(state_t *state)
{
    timer_test = (long)GetTickCount();

    /* A refilled state starts with a clean text; nothing may keep an offset into the
       old one. */
    state_lock(state);
    heap_truncate(&state->text_heap, 2);
    heap_truncate(&state->devices_heap, 0);
    heap_truncate(&state->drivers_heap, 0);
    state->board_maker = state->board_model = state->board_product = 0;
    state->cs_maker = state->cs_model = 0;
    state->monitors = state->battery = state->inf_dir = state->temp_dir = 0;
    state_unlock(state);

    SYSTEM_POWER_STATUS power;
    memset(&power, 0, sizeof power);
    if (!GetSystemPowerStatus(&power)) log_syserror(GetLastError(), L"GetSystemPowerStatus()");
    state->battery = state_putbytes(state, &power, STATE_BATTERY_SIZE);

    read_monitors(state);

    memset(&state->version, 0, sizeof state->version);
    state->version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    if (!GetVersionExW((OSVERSIONINFOW *)&state->version)) {
        memset(&state->version, 0, sizeof state->version);
        state->version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        if (!GetVersionExW((OSVERSIONINFOW *)&state->version))
            log_syserror(GetLastError(), L"GetVersionEx()");
    }
    state->locale = GetUserDefaultLCID();
    read_folders(state);
    state->is64 = read_is64();
    state_applyemulation(state);
}

void state_applyemulation(state_t *state)
{
    if (emul_arch == 32) state->is64 = 0;
    if (emul_arch == 64) state->is64 = 1;
    if (emul_osversion) {
        state->version.dwMajorVersion = (DWORD)(emul_osversion / 10);
        state->version.dwMinorVersion = (DWORD)(emul_osversion % 10);
    }
}

int display_findmonitor(const wchar_t *adapter, DISPLAY_DEVICEW *monitor)
{
    int found = 0;
    for (DWORD i = 0; i < DISPLAY_MAX; i++) {
        DISPLAY_DEVICEW dd;
        memset(&dd, 0, sizeof dd);
        dd.cb = sizeof dd;
        if (!EnumDisplayDevicesW(adapter, i, &dd, 0)) break;
        *monitor = dd;
        found = 1;
        if ((dd.StateFlags & (DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED)) ==
            (DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED))
            break;
    }
    return found;
}

int display_edidsize(const wchar_t *adapter, int *vertical, int *horizontal)
{
    *vertical = *horizontal = 0;
    DISPLAY_DEVICEW monitor;
    if (!display_findmonitor(adapter, &monitor)) return 0;
    monitor.DeviceID[127] = 0;
    return edid_monitorsize(monitor.DeviceID, vertical, horizontal);
}

int edid_pnpid(const unsigned char *edid, int size, wchar_t *id)
{
    id[0] = 0;
    if (!edid || size < 12) return 0;
    unsigned word = (unsigned)edid[8] << 8 | edid[9];
    wformat(id, 8, L"%c%c%c%X%X%X%X", (wchar_t)(((word >> 10) & 31) + 0x40),
            (wchar_t)(((word >> 5) & 31) + 0x40), (wchar_t)((word & 31) + 0x40), edid[11] >> 4,
            edid[11] & 15, edid[10] >> 4, edid[10] & 15);
    return 1;
}

/* Reads the size from the EDID of one instance key of the monitor when its driver
   is driver and its EDID names pnp. Returns 1 when it did. */
static int edid_frominstance(HKEY instance, const wchar_t *driver, const wchar_t *pnp,
                             int *vertical, int *horizontal)
{
    wchar_t name[131];
    DWORD size = 260;
    memset(name, 0, sizeof name);
    if (RegQueryValueExW(instance, L"Driver", NULL, NULL, (BYTE *)name, &size) != ERROR_SUCCESS)
        return 0;
    if (wcscmp(name, driver)) return 0;

    HKEY params;
    if (RegOpenKeyExW(instance, L"Device Parameters", 0, KEY_READ, &params) != ERROR_SUCCESS) return 0;
    unsigned char local[EDID_READSIZE];
    unsigned char *edid = local;
    DWORD edid_size = sizeof local;
    LSTATUS res = RegQueryValueExW(params, L"EDID", NULL, NULL, edid, &edid_size);
    /* Extension blocks make an EDID longer than its base block: grow to the size the
       registry names and read again (the value may change in between). */
    for (int tries = 0; res == ERROR_MORE_DATA && tries < 4; tries++) {
        if (edid != local) free(edid);
        edid = (unsigned char *)malloc(edid_size ? edid_size : 1);
        if (!edid) {
            log_error("No mem %d\n", (int)edid_size);
            break;
        }
        res = RegQueryValueExW(params, L"EDID", NULL, NULL, edid, &edid_size);
    }
    int found = 0;
    if (edid && res == ERROR_SUCCESS && edid_size >= EDID_MINSIZE) {
        wchar_t id[8];
        if (edid_pnpid(edid, (int)edid_size, id) && !wcscmp(id, pnp)) {
            *vertical = edid[22];
            *horizontal = edid[21];
            found = 1;
        }
    }
    if (edid != local) free(edid);
    RegCloseKey(params);
    return found;
}

int edid_monitorsize(const wchar_t *device_id, int *vertical, int *horizontal)
{
    *vertical = *horizontal = 0;
    const wchar_t *first = wcschr(device_id, L'\\');
    const wchar_t *second = first ? wcschr(first + 1, L'\\') : NULL;
    if (!second || second - first - 1 > 200) return 0;
    wchar_t pnp[201];
    memcpy(pnp, first + 1, (size_t)(second - first - 1) * sizeof(wchar_t));
    pnp[second - first - 1] = 0;
    const wchar_t *driver = second + 1;

    wchar_t path[300];
    wformat(path, 300, L"SYSTEM\\CurrentControlSet\\Enum\\DISPLAY\\%s", pnp);
    HKEY monitor;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &monitor) != ERROR_SUCCESS) return 0;
    int found = 0;
    for (DWORD i = 0; !found; i++) {
        wchar_t name[260];
        DWORD len = 260;
        if (RegEnumKeyExW(monitor, i, name, &len, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        HKEY instance;
        if (RegOpenKeyExW(monitor, name, 0, KEY_READ, &instance) != ERROR_SUCCESS) continue;
        found = edid_frominstance(instance, driver, pnp, vertical, horizontal);
        RegCloseKey(instance);
    }
    RegCloseKey(monitor);
    return found;
}

int aspect_iswide(int first, int second)
{
    return (double)second / first > 1.35;
}

void state_readboardinfo(state_t *state)
{
    timer_sysinfo = (long)GetTickCount();
    wchar_t *texts = (wchar_t *)calloc(5 * WMI_TEXT, sizeof(wchar_t));
    if (!texts) {
        log_error("No mem %d\n", (int)(5 * WMI_TEXT * sizeof(wchar_t)));
        timer_sysinfo = (long)GetTickCount() - timer_sysinfo;
        return;
    }
    wchar_t *maker = texts, *model = texts + WMI_TEXT, *product = texts + 2 * WMI_TEXT;
    wchar_t *cs_maker = texts + 3 * WMI_TEXT, *cs_model = texts + 4 * WMI_TEXT;
    (void)wmi_sysinfo(maker, model, product, cs_maker, cs_model, &state->chassis);  /* what came stays */

    /* One hold for the five: the device scan appends at the same time. */
    state_lock(state);
    state->board_maker = state_putwstr(state, maker);
    state->board_product = state_putwstr(state, product);
    state->board_model = state_putwstr(state, model);
    state->cs_maker = state_putwstr(state, cs_maker);
    state->cs_model = state_putwstr(state, cs_model);
    state_unlock(state);
    free(texts);
    timer_sysinfo = (long)GetTickCount() - timer_sysinfo;
}

/* True when a hardware ID of a device names an ACPI AC adapter. */
static int has_acadapter(state_t *state)
{
    for (int i = 0; i < state_devicecount(state); i++) {
        const device_t *dev = state_device(state, i);
        if (!dev->hwids || dev->hwids >= state->text_heap.used) continue;
        const char *end = state->text + state->text_heap.used;
        const char *p = state->text + dev->hwids;
        while (p + 1 < end && (p[0] || p[1])) {
            if (StrStrIW((const wchar_t *)p, L"*ACPI0003")) return 1;
            while (p + 1 < end && (p[0] || p[1])) p += 2;
            p += 2;
        }
    }
    return 0;
}

void state_detectlaptop(state_t *state)
{
    if (state->chassis == 3) {  /* desktop */
        laptop_detected = 0;
        return;
    }
    if (state->chassis == 10) {  /* notebook */
        laptop_detected = 1;
        return;
    }
    state_lock(state);
    int count = state_monitorcount(state);
    int best = 99, chosen_v = 0, chosen_h = 0, chosen = 0;
    for (int i = 0; i < count; i++) {
        int v, h;
        state_monitorsize(state, i, &v, &h);
        int diagonal = (int)(sqrt((double)v * v + (double)h * h) / 2.54);
        if (diagonal < best || (diagonal == best && aspect_iswide(v, h))) {
            best = diagonal;
            chosen_v = v;
            chosen_h = h;
            chosen = 1;
        }
    }
    int ac = has_acadapter(state);
    int nobattery = (state_batteryrecord(state)->BatteryFlag & 128) != 0;
    state_unlock(state);

    if (nobattery && !ac) laptop_detected = 0;
    else if (count == 0) laptop_detected = 1;
    else laptop_detected = chosen && aspect_iswide(chosen_v, chosen_h) && best < 19;
}

const wchar_t *state_winvertext(const state_t *state)
{
    int v = (int)(state->version.dwMajorVersion * 10 + state->version.dwMinorVersion);
    if (v == 64) v = 100;
    if (v == 52) {
        if (!state->is64) return L"Windows Server 2003";
        v = 51;  /* XP on 64-bit processors */
    }
    for (int i = 0; i < WINVER_COUNT; i++)
        if (winver_table[i].version == v) return winver_table[i].name;
    return L"Unknown OS";
}

const wchar_t *state_productname(state_t *state)
{
    const wchar_t *product = state_wtext(state, state->board_product);
    return StrStrIW(product, L"Product") ? state_wtext(state, state->cs_model) : product;
}

const wchar_t *state_makername(state_t *state)
{
    const wchar_t *maker = state_wtext(state, state->board_maker);
    return StrStrIW(maker, L"Vendor") ? state_wtext(state, state->cs_maker) : maker;
}

const wchar_t *state_modelname(state_t *state)
{
    const wchar_t *model = state_wtext(state, state->board_model);
    return model[0] ? model : state_wtext(state, state->cs_model);
}
