/* state.cpp: the state record, its text and lock, the device scan, the installed
   drivers' registry values and the device and driver log blocks.

   Threads: during a pass the device scan (loader thread 0) and the board query
   (loader thread 2) fill one state at once. Only the scan writes the device and
   driver arrays; both append to the text, so every append, the relocation of each
   scan step and every read of the text that may meet another thread's append run
   under text_lock. Values that the system returns are read into buffers of their
   own first and appended afterwards, so the lock is never held across a system call
   that may wait during the scan. After the pass the state is only read. */
#include "state/state.h"

#include <stdlib.h>
#include <string.h>
#include <cfgmgr32.h>
#include <shlwapi.h>

#include "core/datetext.h"
#include "core/log.h"
#include "core/settings.h"
#include "matcher/matcher.h"
#include "state/driver.h"

int state_create(state_t *state)
{
    memset(state, 0, sizeof *state);
    InitializeCriticalSection(&state->text_lock);
    state->lock_ready = 1;
    state->revision = STATE_REVISION;
    int ok = heap_create(&state->devices_heap, ID_STATE_DEVICES, &state->devices, 0, sizeof(device_t));
    ok &= heap_create(&state->drivers_heap, ID_STATE_DRIVERS, &state->drivers, 0, sizeof(driver_t));
    ok &= heap_create(&state->text_heap, ID_STATE_TEXT, &state->text, 0, 1);
    /* Offset 0 then reads as the empty text, wide or narrow. */
    ok &= heap_truncate(&state->text_heap, 2);
    return ok;
}

void state_destroy(state_t *state)
{
    heap_destroy(&state->devices_heap);
    heap_destroy(&state->drivers_heap);
    heap_destroy(&state->text_heap);
    if (state->lock_ready) DeleteCriticalSection(&state->text_lock);
    memset(state, 0, sizeof *state);
}

void state_lock(state_t *state)
{
    EnterCriticalSection(&state->text_lock);
}

void state_unlock(state_t *state)
{
    LeaveCriticalSection(&state->text_lock);
}

int state_putbytes(state_t *state, const void *bytes, int n)
{
    state_lock(state);
    int offset = heap_putbytes(&state->text_heap, bytes, n);
    state_unlock(state);
    return offset < 0 ? 0 : offset;
}

int state_putzeros(state_t *state, int n)
{
    state_lock(state);
    int offset = heap_claim(&state->text_heap, n);
    if (offset >= 0 && n > 0) memset(state->text + offset, 0, (size_t)n);
    state_unlock(state);
    return offset < 0 ? 0 : offset;
}

int state_putwstr(state_t *state, const wchar_t *text)
{
    size_t len = text ? wcslen(text) : 0;
    if (len > 0x3FFFFFFF) return 0;
    return state_putbytes(state, text ? text : L"", (int)((len + 1) * sizeof(wchar_t)));
}

int state_putstr(state_t *state, const char *text)
{
    state_lock(state);
    int offset = heap_putstr(&state->text_heap, text ? text : "");
    state_unlock(state);
    return offset < 0 ? 0 : offset;
}

const wchar_t *state_wtext(const state_t *state, int offset)
{
    if (!state->text || offset < 0 || offset >= state->text_heap.used) return L"";
    return (const wchar_t *)(state->text + offset);
}

const char *state_ntext(const state_t *state, int offset)
{
    if (!state->text || offset < 0 || offset >= state->text_heap.used) return "";
    return state->text + offset;
}

int state_devicecount(const state_t *state)
{
    return state->devices_heap.count;
}

int state_drivercount(const state_t *state)
{
    return state->drivers_heap.count;
}

device_t *state_device(const state_t *state, int index)
{
    if (index < 0 || index >= state->devices_heap.count) return NULL;
    return &state->devices[index];
}

driver_t *state_devicedriver(const state_t *state, const device_t *device)
{
    int index = device->driver_index;
    if (index < 0 || index >= state->drivers_heap.count) return NULL;
    return &state->drivers[index];
}

const SYSTEM_POWER_STATUS *state_batteryrecord(const state_t *state)
{
    /* What the system reports when it knows nothing about its power. */
    static const SYSTEM_POWER_STATUS unknown = {255, 255, 255, 0, 0xFFFFFFFF, 0xFFFFFFFF};
    if (state->battery <= 0 || state->battery > state->text_heap.used - STATE_BATTERY_SIZE)
        return &unknown;
    return (const SYSTEM_POWER_STATUS *)(state->text + state->battery);
}

/* Reads the uint16 at byte offset offset of the text. */
static int text_u16(const state_t *state, int offset)
{
    const unsigned char *p = (const unsigned char *)state->text + offset;
    return p[0] | p[1] << 8;
}

int state_monitorcount(const state_t *state)
{
    int offset = state->monitors;
    if (offset <= 0 || offset > state->text_heap.used - 2) return 0;
    int count = text_u16(state, offset);
    /* Never more than the text holds, whatever the count says. */
    int room = (state->text_heap.used - offset - 2) / 4;
    return count < room ? count : room;
}

int state_monitorsize(const state_t *state, int index, int *vertical, int *horizontal)
{
    *vertical = *horizontal = 0;
    if (index < 0 || index >= state_monitorcount(state)) return 0;
    int at = state->monitors + 2 + index * 4;
    *vertical = text_u16(state, at);
    *horizontal = text_u16(state, at + 2);
    return 1;
}

void read_device_property(HDEVINFO set, SP_DEVINFO_DATA *data, state_t *state, int prop,
                          int32_t *field)
{
    DWORD type = 0, size = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, data, (DWORD)prop, &type, NULL, 0, &size)) {
        DWORD err = GetLastError();
        if (err == ERROR_INVALID_DATA) return;  /* the device lacks it */
        if (err != ERROR_INSUFFICIENT_BUFFER) {
            log_error("Property %d\n", prop);
            log_syserror(err, L"read_device_property()");
            return;
        }
    }
    if (type == REG_DWORD) {
        DWORD value = 0;
        if (!SetupDiGetDeviceRegistryPropertyW(set, data, (DWORD)prop, NULL, (BYTE *)&value,
                                               sizeof value, NULL)) {
            log_error("Property %d\n", prop);
            log_syserror(GetLastError(), L"read_device_property()");
            return;
        }
        *field = (int32_t)value;
        return;
    }
    /* Padded with zeros so that a text or multi-string the system left unterminated
       still ends inside its own bytes. */
    int pad = (int)(size & 1) + 2 * (int)sizeof(wchar_t);
    if (size > 0x10000000) {
        log_error("Property %d\n", prop);
        log_error("ERROR in read_device_property(): %u bytes\n", (unsigned)size);
        return;
    }
    BYTE *buf = (BYTE *)calloc(1, size + pad);
    if (!buf) {
        log_error("No mem %d\n", (int)(size + pad));
        return;
    }
    if (size > 0 && !SetupDiGetDeviceRegistryPropertyW(set, data, (DWORD)prop, NULL, buf, size, NULL)) {
        log_error("Property %d\n", prop);
        log_syserror(GetLastError(), L"read_device_property()");
        memset(buf, 0, size);
    }
    *field = state_putbytes(state, buf, (int)size + pad);
    free(buf);
}

void read_reg_val(HKEY key, state_t *state, const wchar_t *name, int32_t *field)
{
    DWORD size = 0;
    LONG res = RegQueryValueExW(key, name, NULL, NULL, NULL, &size);
    if (res == ERROR_FILE_NOT_FOUND) return;
    if (res != ERROR_SUCCESS) {
        log_error("Key %ws\n", name);
        log_syserror((DWORD)res, L"RegQueryValueEx()");
        return;
    }
    if (size > 0x10000000) {
        log_error("Key %ws\n", name);
        log_error("ERROR in read_reg_val(): %u bytes\n", (unsigned)size);
        return;
    }
    /* The stored text always ends with a NUL, whatever the registry holds. */
    int pad = (int)(size & 1) + (int)sizeof(wchar_t);
    BYTE *buf = (BYTE *)calloc(1, size + pad);
    if (!buf) {
        log_error("No mem %d\n", (int)(size + pad));
        return;
    }
    DWORD got = size;
    res = RegQueryValueExW(key, name, NULL, NULL, buf, &got);
    if (res != ERROR_SUCCESS) {
        log_error("Key %ws\n", name);
        log_syserror((DWORD)res, L"read_reg_val()");
        memset(buf, 0, size);
    }
    *field = state_putbytes(state, buf, (int)size + pad);
    free(buf);
}

/* Reads the driver key of device index into a new driver record; without a key the
   device keeps driver index -1. The scores and the parsed date and version stay 0
   (driver_score fills them). */
static void device_readdriver(state_t *state, int index)
{
    static const wchar_t *const names[8] = {
        L"DriverDesc", L"ProviderName", L"DriverDate", L"DriverVersion",
        L"MatchingDeviceId", L"InfPath", L"InfSection", L"InfSectionExt",
    };
    wchar_t path[512];
    state_lock(state);
    int n = wformat(path, 512, L"SYSTEM\\CurrentControlSet\\Control\\Class\\%s",
                    state_wtext(state, state->devices[index].driverkey));
    state_unlock(state);
    if (n >= 511) return;  /* no driver-key name is that long: not a key we could open */

    HKEY key;
    LONG res = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key);
    if (res == ERROR_FILE_NOT_FOUND) return;
    if (res != ERROR_SUCCESS) {
        log_syserror((DWORD)res, L"RegOpenKeyEx()");
        return;
    }
    int driver = heap_additem_index(&state->drivers_heap);
    if (driver >= 0) {
        state->devices[index].driver_index = driver;
        driver_t *rec = &state->drivers[driver];
        int32_t *fields[8] = {&rec->desc, &rec->provider, &rec->date_text, &rec->version_text,
                              &rec->matching_id, &rec->inf_name, &rec->inf_section,
                              &rec->inf_sectionext};
        for (int i = 0; i < 8; i++) read_reg_val(key, state, names[i], fields[i]);
    }
    RegCloseKey(key);
}

/* Reads the instance ID of a device into the text; the field stays 0 on failure. */
static void device_readinstanceid(HDEVINFO set, SP_DEVINFO_DATA *data, state_t *state,
                                  int32_t *field)
{
    DWORD chars = 0;
    SetupDiGetDeviceInstanceIdW(set, data, NULL, 0, &chars);
    if (chars == 0 || chars > 0x100000) {
        log_syserror(GetLastError(), L"SetupDiGetDeviceInstanceId()");
        return;
    }
    wchar_t *id = (wchar_t *)calloc(chars + 1, sizeof(wchar_t));
    if (!id) {
        log_error("No mem %d\n", (int)((chars + 1) * sizeof(wchar_t)));
        return;
    }
    if (SetupDiGetDeviceInstanceIdW(set, data, id, chars, NULL))
        *field = state_putbytes(state, id, (int)((chars + 1) * sizeof(wchar_t)));
    else
        log_syserror(GetLastError(), L"SetupDiGetDeviceInstanceId()");
    free(id);
}

void state_enumdevices(state_t *state)
{
    timer_devicescan = (long)GetTickCount();
    /* The lookup is large (paths, a pack, a cache): kept off the loader's stack. */
    driverlookup_t *lookup = (driverlookup_t *)malloc(sizeof *lookup);
    if (lookup) driverlookup_create(lookup, state, (optflags & OPT_FAILSAFE) != 0);
    else log_error("No mem %d\n", (int)sizeof *lookup);
    /* Driver records belong to the devices of one scan. */
    heap_truncate(&state->devices_heap, 0);
    heap_truncate(&state->drivers_heap, 0);

    HDEVINFO set = SetupDiGetClassDevsW(NULL, NULL, NULL, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) {
        log_syserror(GetLastError(), L"SetupDiGetClassDevs()");
        if (lookup) driverlookup_destroy(lookup);
        free(lookup);
        timer_devicescan = (long)GetTickCount() - timer_devicescan;
        return;
    }
    /* Property numbers in the order the fields are read. */
    static const int props[8] = {SPDRP_DEVICEDESC, SPDRP_HARDWAREID, SPDRP_COMPATIBLEIDS,
                                 SPDRP_DRIVER, SPDRP_MFG, SPDRP_FRIENDLYNAME,
                                 SPDRP_CAPABILITIES, SPDRP_CONFIGFLAGS};
    for (DWORD i = 0;; i++) {
        /* A fresh block each step: an address kept across appends fails at once. */
        state_lock(state);
        heap_relocate(&state->text_heap);
        state_unlock(state);

        int index = heap_additem_index(&state->devices_heap);
        if (index < 0) break;
        device_t *dev = &state->devices[index];
        dev->devinfo.cbSize = sizeof(SP_DEVINFO_DATA);
        if (!SetupDiEnumDeviceInfo(set, i, &dev->devinfo)) {
            DWORD err = GetLastError();
            heap_droplast(&state->devices_heap);
            if (err != ERROR_NO_MORE_ITEMS) log_syserror(err, L"SetupDiEnumDeviceInfo()");
            break;
        }
        device_readinstanceid(set, &dev->devinfo, state, &dev->instanceid);
        int32_t *fields[8] = {&dev->desc, &dev->hwids, &dev->compatids, &dev->driverkey,
                              &dev->manufacturer, &dev->friendlyname,
                              (int32_t *)&dev->capabilities, (int32_t *)&dev->configflags};
        for (int p = 0; p < 8; p++) read_device_property(set, &dev->devinfo, state, props[p], fields[p]);

        ULONG status = 0, problem = 0;
        CONFIGRET cr = CM_Get_DevNode_Status(&status, &problem, dev->devinfo.DevInst, 0);
        dev->node_status = status;
        dev->problem = problem;
        dev->status_result = cr;
        if (cr != CR_SUCCESS) log_error("Error %d with CM_Get_DevNode_Status()\n", (int)cr);

        dev->driver_index = -1;
        if (dev->driverkey) device_readdriver(state, index);
        if (lookup && state->devices[index].driver_index >= 0) driver_score(lookup, state, index);
    }
    if (lookup) driverlookup_destroy(lookup);
    free(lookup);
    SetupDiDestroyDeviceInfoList(set);
    timer_devicescan = (long)GetTickCount() - timer_devicescan;
}

int device_statusindex(const device_t *device)
{
    if (device->status_result == CR_NO_SUCH_DEVNODE || device->status_result == CR_NO_SUCH_VALUE)
        return 0;
    if (device->node_status & DN_HAS_PROBLEM) return device->problem == CM_PROB_DISABLED ? 1 : 2;
    if (device->node_status & DN_PRIVATE_PROBLEM) return 3;
    if (device->node_status & DN_STARTED) return 4;
    return 5;
}

/* Log texts of the status classes; each receives the problem code. */
static const char *const device_statustext[6] = {
    "Device is not present",
    "Device is disabled",
    "The device has the following problem: %d",
    "The driver reported a problem with the device",
    "Driver is running",
    "Device is currently stopped",
};

void device_printclass(const GUID *guid)
{
    wchar_t name[4096];
    if (!SetupDiGetClassDescriptionW(guid, name, 4096, NULL)) name[0] = 0;
    name[4095] = 0;
    log_tofile("%ws\n", name);
}

void device_dump(const device_t *device, state_t *state)
{
    state_lock(state);
    log_tofile("DeviceInfo\n");
    log_tofile("##Name:#########%ws\n", state_wtext(state, device->desc));
    log_tofile("##Status:#######");
    log_tofile(device_statustext[device_statusindex(device)], (int)device->problem);
    log_tofile("\n##Manufacturer:#%ws\n", state_wtext(state, device->manufacturer));
    log_tofile("##HWID_reg######%ws\n", state_wtext(state, device->driverkey));
    log_tofile("##Class:########");
    device_printclass(&device->devinfo.ClassGuid);
    log_tofile("##Location:#####\n");
    log_tofile("##ConfigFlags:##%d\n", (int)device->configflags);
    log_tofile("##Capabilities:#%d\n", (int)device->capabilities);
    state_unlock(state);
}

/* Logs every string of the multi-string at offset as "  %ws\n". */
static void dump_multisz(state_t *state, int offset)
{
    if (!state->text || offset <= 0 || offset >= state->text_heap.used) return;
    const char *end = state->text + state->text_heap.used;
    const char *p = state->text + offset;
    /* Read through bytes: a string may start at an odd offset. */
    while (p + 1 < end && (p[0] || p[1])) {
        log_tofile("  %ws\n", (const wchar_t *)p);
        while (p + 1 < end && (p[0] || p[1])) p += 2;
        p += 2;
    }
}

void device_dumpids(const device_t *device, state_t *state)
{
    state_lock(state);
    if (device->hwids) {
        log_tofile("HardwareID\n");
        dump_multisz(state, device->hwids);
    } else {
        log_tofile("NoID\n");
    }
    if (device->compatids) {
        log_tofile("CompatibleID\n");
        dump_multisz(state, device->compatids);
    }
    state_unlock(state);
}

void driver_dump(const driver_t *driver, state_t *state)
{
    /* The log is not a window: an undated driver reads "unknown" in every language. */
    wchar_t date[100];
    if (!datetext_short(&driver->datever.day, date, 100, state->locale)) wcscpy(date, L"unknown");
    state_lock(state);
    log_tofile("##Name:#####%ws\n", state_wtext(state, driver->desc));
    log_tofile("##Provider:#%ws\n", state_wtext(state, driver->provider));
    log_tofile("##Date:#####%ws\n", date);
    log_tofile("##Version:##%d.%d.%d.%d\n", driver->datever.v1, driver->datever.v2,
               driver->datever.v3, driver->datever.v4);
    log_tofile("##HWID:#####%ws\n", state_wtext(state, driver->matching_id));
    log_tofile("##inf:######%ws%ws,%ws%ws\n", state_wtext(state, state->inf_dir),
               state_wtext(state, driver->inf_name), state_wtext(state, driver->inf_section),
               state_wtext(state, driver->inf_sectionext));
    log_tofile("##Score:####%08X %04x\n", score_installed(driver, state), driver->identifier_score);
    if (verbose & LOG_VERBOSE_BATCH)
        log_tofile("##Filter:###\"%ws\"=a,%ws\n", state_wtext(state, driver->desc),
                   state_wtext(state, driver->matching_id));
    state_unlock(state);
}

uint32_t score_installed(const driver_t *driver, state_t *state)
{
    state_lock(state);
    int nt = StrStrIW(state_wtext(state, driver->inf_sectionext), L".nt") != NULL;
    state_unlock(state);
    return score_combine(state, driver->catalog_bits, driver->feature_score, driver->identifier_score, nt);
}
