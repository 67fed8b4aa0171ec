/* snapshot.cpp: writing and reading snapshot files, and the state report.
   Snapshots are exchanged between users and dropped on the window, so a loaded one
   is outside input: the whole image is checked before any of it reaches the state. */
#include "state/snapshot.h"
#include "core/bytes.h"

#include <math.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/log.h"
#include "core/settings.h"
#include "core/sysutil.h"
#include "core/lzma86.h"
#include "state/sysinfo.h"

/* The head is saved byte for byte: its layout is the file format. */
static_assert(offsetof(state_t, locale) == 284, "head layout");
static_assert(offsetof(state_t, is64) == 288, "head layout");
static_assert(offsetof(state_t, board_maker) == 292, "head layout");
static_assert(offsetof(state_t, monitors) == 304, "head layout");
static_assert(offsetof(state_t, battery) == 308, "head layout");
static_assert(offsetof(state_t, inf_dir) == 312, "head layout");
static_assert(offsetof(state_t, cs_model) == 324, "head layout");
static_assert(offsetof(state_t, chassis) == 328, "head layout");
static_assert(offsetof(state_t, revision) == 332, "head layout");
static_assert(offsetof(state_t, reserved) + STATE_RESERVED == STATE_HEAD_SIZE, "head layout");
static_assert(sizeof(device_t) == DEVICE_SIZE, "device record");
static_assert(offsetof(device_t, devinfo) == 52, "device record");
static_assert(sizeof(driver_t) == DRIVER_SIZE, "driver record");
static_assert(offsetof(driver_t, datever) == 36, "driver record");
static_assert(sizeof(SYSTEM_POWER_STATUS) == STATE_BATTERY_SIZE, "battery record");

static const char snapshot_magic[3] = {'V', 'N', 'W'};

/* Builds the state image (head, then the saved device, driver and text heaps) in a
   new block; sets *size. NULL when out of memory (logged). */
static unsigned char *image_build(state_t *state, size_t *size)
{
    state_lock(state);
    size_t n = STATE_HEAD_SIZE + 3 * HEAP_SAVED_HEADER + (size_t)state->devices_heap.used +
               (size_t)state->drivers_heap.used + (size_t)state->text_heap.used;
    unsigned char *image = (unsigned char *)malloc(n);
    if (image) {
        memcpy(image, state, STATE_HEAD_SIZE);
        char *p = (char *)image + STATE_HEAD_SIZE;
        p = heap_serialize(&state->devices_heap, p);
        p = heap_serialize(&state->drivers_heap, p);
        heap_serialize(&state->text_heap, p);
        *size = n;
    } else {
        log_error("No mem %d\n", (int)n);
    }
    state_unlock(state);
    return image;
}

void state_save(state_t *state, const wchar_t *path)
{
    if (optflags & OPT_NOSNAPSHOT) return;
    log_tofile("Saving state in '%ws'...", path);
    if (!volume_writable(path)) {
        log_error("ERROR in state_save(): Write-protected,'%ws'\n", path);
        return;
    }
    FILE *file = _wfopen(path, L"wb");
    if (!file) {
        log_error("ERROR in state_save(): failed _wfopen(%ws)\n", path);
        return;
    }
    size_t size = 0, packed_size = 0;
    unsigned char *image = image_build(state, &size);
    unsigned char *out = NULL;
    if (image) {
        /* Room for the encoder's worst case: the stream is always complete. */
        size_t cap = lzma86_packbound(size);
        out = (unsigned char *)malloc(SNAPSHOT_FILEHEAD + cap);
        if (out) {
            memcpy(out, snapshot_magic, 3);
            le_put32(out + 3, SNAPSHOT_VERSION);
            packed_size = lzma86_pack(out + SNAPSHOT_FILEHEAD, cap, image, size);
        } else {
            log_error("No mem %d\n", (int)(SNAPSHOT_FILEHEAD + cap));
        }
    }
    size_t total = packed_size ? SNAPSHOT_FILEHEAD + packed_size : 0;
    int ok = total && fwrite(out, 1, total, file) == total;
    if (fclose(file)) ok = 0;
    free(out);
    free(image);
    if (!ok) {
        /* A partial snapshot would only be refused when loaded. */
        log_error("ERROR in state_save(): failed to write '%ws'\n", path);
        _wremove(path);
        return;
    }
    log_console("OK\n");
}

/* Where the parts of a checked image lie. */
typedef struct image_t {
    const unsigned char *head;     /* STATE_HEAD_SIZE bytes */
    const char *heaps;             /* the saved device heap; the others follow it */
    const char *end;               /* end of the image */
    const unsigned char *devices;  /* device records */
    int device_count;
    const unsigned char *drivers;  /* driver records */
    int driver_count;
    const unsigned char *text;     /* text bytes */
    int text_used;
    /* Where the last terminators lie, for each parity of a wide string's start (-1:
       none): every offset check is then constant time, however many records share
       one long text. */
    int64_t last_wz[2];            /* a zero character */
    int64_t last_dz[2];            /* a zero character right behind another */
    int64_t last_nz;               /* a zero byte */
} image_t;

/* Why an image was refused, for the FAILED line. */
typedef struct refusal_t {
    char text[200];
} refusal_t;

static int refuse(refusal_t *why, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    log_format(why->text, (int)sizeof why->text, format, args);
    va_end(args);
    return 0;
}

/* Checks the saved heap at *pos (records of itemsize bytes, 1 for bytes) against the
   checks that loading it will make; advances *pos. */
static int image_heap(const char **pos, const char *end, int itemsize, const char *name,
                      const unsigned char **bytes, int *used, int *count, refusal_t *why)
{
    const unsigned char *p = (const unsigned char *)*pos;
    if (end - *pos < HEAP_SAVED_HEADER) return refuse(why, "%s cut off", name);
    int32_t u = le_get32(p), c = le_get32(p + 4);
    if (u < 0 || u > end - *pos - HEAP_SAVED_HEADER)
        return refuse(why, "%s of %d bytes past the end", name, (int)u);
    int fits = itemsize > 1 ? c >= 0 && (int64_t)c * itemsize == u : c >= 0 && c <= u;
    if (!fits) return refuse(why, "%s count %d does not fit %d bytes", name, (int)c, (int)u);
    *bytes = p + HEAP_SAVED_HEADER;
    *used = u;
    *count = c;
    *pos += HEAP_SAVED_HEADER + u;
    return 1;
}

/* 1 when offset starts a NUL-terminated wide string inside the text. */
static int text_wstr(const image_t *im, int32_t offset)
{
    if (offset < 0 || offset >= im->text_used) return 0;
    return im->last_wz[offset & 1] >= offset;
}

/* 1 when offset starts a multi-string that ends inside the text: either it is the
   empty list, or an empty string (a zero character right behind another) follows. */
static int text_multisz(const image_t *im, int32_t offset)
{
    if (!text_wstr(im, offset)) return 0;
    if (!im->text[offset] && !im->text[offset + 1]) return 1;
    return im->last_dz[offset & 1] >= (int64_t)offset + 2;
}

static int text_nstr(const image_t *im, int32_t offset)
{
    return offset >= 0 && offset < im->text_used && im->last_nz >= offset;
}

/* Finds the last terminators of the text, once per image. */
static void image_terminators(image_t *im)
{
    im->last_wz[0] = im->last_wz[1] = im->last_dz[0] = im->last_dz[1] = im->last_nz = -1;
    for (int64_t p = 0; p < im->text_used; p++) {
        if (im->text[p]) continue;
        im->last_nz = p;
        if (p + 1 < im->text_used && !im->text[p + 1]) {
            im->last_wz[p & 1] = p;
            if (p >= 2 && !im->text[p - 2] && !im->text[p - 1]) im->last_dz[p & 1] = p;
        }
    }
}

/* Checks the head's texts and records against the text. */
static int image_checkhead(const image_t *im, refusal_t *why)
{
    const unsigned char *h = im->head;
    /* The service-pack text: 128 characters at 20 that must end inside themselves. */
    int ended = 0;
    for (int i = 0; i < 128 && !ended; i++) ended = !h[20 + 2 * i] && !h[21 + 2 * i];
    if (!ended) return refuse(why, "service-pack text not terminated");

    static const struct {
        int at;
        const char *name;
    } texts[7] = {{292, "board maker"}, {296, "board model"}, {300, "board product"},
                  {312, "inf folder"},  {316, "temp folder"}, {320, "computer maker"},
                  {324, "computer model"}};
    for (int i = 0; i < 7; i++) {
        int32_t offset = le_get32(h + texts[i].at);
        if (!text_wstr(im, offset)) return refuse(why, "%s at %d", texts[i].name, (int)offset);
    }
    int32_t battery = le_get32(h + 308);
    if (battery && (battery < 0 || (int64_t)battery + STATE_BATTERY_SIZE > im->text_used))
        return refuse(why, "battery record at %d", (int)battery);
    int32_t monitors = le_get32(h + 304);
    if (monitors) {
        if (monitors < 0 || (int64_t)monitors + 2 > im->text_used)
            return refuse(why, "monitor list at %d", (int)monitors);
        const unsigned char *m = im->text + monitors;
        int count = m[0] | m[1] << 8;
        if ((int64_t)monitors + 2 + 4 * count > im->text_used)
            return refuse(why, "monitor list of %d past the text", count);
        for (int i = 0; i < count; i++) {
            const unsigned char *pair = m + 2 + 4 * i;
            /* A scan never lists a monitor without a size, and the laptop rule divides by it. */
            if (!(pair[0] | pair[1]) || !(pair[2] | pair[3]))
                return refuse(why, "monitor %d without a size", i);
        }
    }
    return 1;
}

static int image_checkdevices(const image_t *im, refusal_t *why)
{
    if (im->device_count > STATE_DEVICES_MAX)
        return refuse(why, "%d devices, more than %d", im->device_count, STATE_DEVICES_MAX);
    for (int i = 0; i < im->device_count; i++) {
        device_t dev;
        memcpy(&dev, im->devices + (size_t)i * DEVICE_SIZE, DEVICE_SIZE);
        if (dev.driver_index != -1 && (dev.driver_index < 0 || dev.driver_index >= im->driver_count))
            return refuse(why, "device %d has driver %d of %d", i, (int)dev.driver_index,
                          im->driver_count);
        const int32_t texts[5] = {dev.desc, dev.driverkey, dev.manufacturer, dev.friendlyname,
                                  dev.instanceid};
        for (int t = 0; t < 5; t++)
            if (!text_wstr(im, texts[t])) return refuse(why, "device %d text at %d", i, (int)texts[t]);
        if (!text_multisz(im, dev.hwids) || !text_multisz(im, dev.compatids))
            return refuse(why, "device %d ID list", i);
    }
    return 1;
}

static int image_checkdrivers(const image_t *im, refusal_t *why)
{
    for (int i = 0; i < im->driver_count; i++) {
        driver_t drv;
        memcpy(&drv, im->drivers + (size_t)i * DRIVER_SIZE, DRIVER_SIZE);
        const int32_t texts[8] = {drv.desc, drv.provider, drv.date_text, drv.version_text,
                                  drv.matching_id, drv.inf_name, drv.inf_section, drv.inf_sectionext};
        for (int t = 0; t < 8; t++)
            if (!text_wstr(im, texts[t])) return refuse(why, "driver %d text at %d", i, (int)texts[t]);
        if (!text_nstr(im, drv.cat_attr)) return refuse(why, "driver %d catalog text", i);
    }
    return 1;
}

/* Locates and checks every part of an image. Returns 1 when the image is sound:
   loading it then cannot fail but for memory. */
static int image_check(const unsigned char *bytes, size_t size, image_t *im, refusal_t *why)
{
    memset(im, 0, sizeof *im);
    if (size < STATE_HEAD_SIZE) return refuse(why, "head cut off");
    im->head = bytes;
    im->heaps = (const char *)bytes + STATE_HEAD_SIZE;
    im->end = (const char *)bytes + size;
    const char *pos = im->heaps;
    int used = 0, count = 0;
    if (!image_heap(&pos, im->end, DEVICE_SIZE, "device heap", &im->devices, &used, &im->device_count, why) ||
        !image_heap(&pos, im->end, DRIVER_SIZE, "driver heap", &im->drivers, &used, &im->driver_count, why) ||
        !image_heap(&pos, im->end, 1, "text heap", &im->text, &im->text_used, &count, why))
        return 0;
    if (im->text_used < 2 || im->text[0] || im->text[1]) return refuse(why, "text without its empty string");
    image_terminators(im);
    return image_checkhead(im, why) && image_checkdevices(im, why) && image_checkdrivers(im, why);
}

/* Makes room for n used bytes in a heap, keeping its contents. */
static int heap_room(heap_t *heap, int n)
{
    return n <= heap->capacity || heap_grow(heap, n - heap->used);
}

/* Empties the state down to its reserved text; its head keeps no offsets. */
static void state_makeempty(state_t *state)
{
    heap_truncate(&state->devices_heap, 0);
    heap_truncate(&state->drivers_heap, 0);
    heap_truncate(&state->text_heap, 2);
    state->board_maker = state->board_model = state->board_product = 0;
    state->cs_maker = state->cs_model = 0;
    state->monitors = state->battery = state->inf_dir = state->temp_dir = 0;
}

/* Puts a checked image into the state. Returns 0 when memory ran out (the state
   is then as it was). */
static int image_commit(state_t *state, const image_t *im)
{
    int ok = 0;
    state_lock(state);
    int devices = im->device_count * DEVICE_SIZE, drivers = im->driver_count * DRIVER_SIZE;
    if (heap_room(&state->devices_heap, devices) && heap_room(&state->drivers_heap, drivers) &&
        heap_room(&state->text_heap, im->text_used)) {
        memcpy(state, im->head, STATE_HEAD_SIZE);
        const char *p = heap_deserialize(&state->devices_heap, im->heaps, im->end);
        if (p) p = heap_deserialize(&state->drivers_heap, p, im->end);
        if (p) p = heap_deserialize(&state->text_heap, p, im->end);
        ok = p != NULL;
        /* Checked before, so only a fault of ours gets here; leave nothing half-loaded. */
        if (!ok) state_makeempty(state);
    }
    if (ok) state_applyemulation(state);
    state_unlock(state);
    return ok;
}

/* Reads, unpacks, checks and loads an open snapshot. Returns 1, or 0 after the
   FAILED line. */
static int snapshot_read(state_t *state, FILE *file)
{
    unsigned char head[SNAPSHOT_FILEHEAD];
    size_t got = fread(head, 1, SNAPSHOT_FILEHEAD, file);
    if (got < SNAPSHOT_FILEHEAD || memcmp(head, snapshot_magic, 3)) {
        log_error("FAILED(invalid snapshot)\n");
        return 0;
    }
    if (le_get32(head + 3) != SNAPSHOT_VERSION) {
        log_error("FAILED(invalid version)\n");
        return 0;
    }
    long size = -1;
    if (!fseek(file, 0, SEEK_END)) size = ftell(file);
    long rest = size - SNAPSHOT_FILEHEAD;
    if (size < 0 || fseek(file, SNAPSHOT_FILEHEAD, SEEK_SET)) {
        log_error("FAILED(%s)\n", errno_text());
        return 0;
    }
    if (rest < LZMA86_HEADER || (size_t)rest > lzma86_packbound(SNAPSHOT_IMAGE_MAX)) {
        log_error("FAILED(corrupt snapshot: a stream of %ld bytes)\n", rest);
        return 0;
    }
    int ok = 0;
    unsigned char *packed = (unsigned char *)malloc((size_t)rest);
    unsigned char *image = NULL;
    size_t image_size = 0;
    refusal_t why;
    image_t im;
    if (!packed) {
        log_error("FAILED(no memory for %ld bytes)\n", rest);
    } else if (fread(packed, 1, (size_t)rest, file) != (size_t)rest) {
        log_error("FAILED(%s)\n", ferror(file) ? errno_text() : "corrupt snapshot: file cut off");
    } else if (!(image_size = lzma86_unpacksize(packed, (size_t)rest, SNAPSHOT_IMAGE_MAX))) {
        log_error("FAILED(corrupt snapshot: no unpacked size up to %d bytes)\n", SNAPSHOT_IMAGE_MAX);
    } else if (!(image = (unsigned char *)malloc(image_size))) {
        log_error("FAILED(no memory for %d bytes)\n", (int)image_size);
    } else if (lzma86_unpack(image, image_size, packed, (size_t)rest) != image_size) {
        log_error("FAILED(corrupt snapshot: the stream does not decode)\n");
    } else if (!image_check(image, image_size, &im, &why)) {
        log_error("FAILED(corrupt snapshot: %s)\n", why.text);
    } else if (!image_commit(state, &im)) {
        log_error("FAILED(no memory for the state)\n");
    } else {
        ok = 1;
    }
    free(image);
    free(packed);
    return ok;
}

int state_loadsnapshot(state_t *state, const wchar_t *path)
{
    log_console("Loading state from '%ws'...", path);
    FILE *file = _wfopen(path, L"rb");
    if (!file) {
        log_error("FAILED(%s)\n", errno_text());
        return 0;
    }
    int ok = snapshot_read(state, file);
    fclose(file);
    if (ok) log_console("OK\n");
    return ok;
}

/* The two-line summary of a batch log. */
static void report_summary(state_t *state)
{
    log_tofile("%ws (%d.%d.%d), ", state_winvertext(state), (int)state->version.dwMajorVersion,
               (int)state->version.dwMinorVersion, (int)state->version.dwBuildNumber);
    log_tofile("%s\n", state->is64 ? "64-bit" : "32-bit");
    log_tofile("%s, ", laptop_detected ? "Laptop" : "Desktop");
    log_tofile("Product='%ws', ", state_wtext(state, state->board_product));
    log_tofile("Model='%ws', ", state_wtext(state, state->board_model));
    log_tofile("Manuf='%ws'\n", state_wtext(state, state->board_maker));
}

static void report_battery(state_t *state)
{
    static const struct {
        int bit;
        const char *text;
    } flags[5] = {{1, "[high]"}, {2, "[low]"}, {4, "[critical]"}, {8, "[charging]"}, {128, "[no battery]"}};
    const SYSTEM_POWER_STATUS *power = state_batteryrecord(state);
    log_tofile("\nBattery\n");
    log_tofile("  AC_Status:   ");
    if (power->ACLineStatus == 0) log_tofile("Offline\n");
    else if (power->ACLineStatus == 1) log_tofile("Online\n");
    else log_tofile("Unknown\n");
    log_tofile("  Flags:       %d", power->BatteryFlag);
    for (int i = 0; i < 5; i++)
        if (power->BatteryFlag & flags[i].bit) log_tofile("%s", flags[i].text);
    if (power->BatteryFlag == 255) log_tofile("[unknown]");
    log_tofile("\n");
    if (power->BatteryLifePercent != 255) log_tofile("  Charged:      %d\n", power->BatteryLifePercent);
    if (power->BatteryLifeTime != 0xFFFFFFFF)
        log_tofile("  LifeTime:     %d mins\n", (int)(power->BatteryLifeTime / 60));
    if (power->BatteryFullLifeTime != 0xFFFFFFFF)
        log_tofile("  FullLifeTime: %d mins\n", (int)(power->BatteryFullLifeTime / 60));
}

/* The system blocks of a full log. */
static void report_blocks(state_t *state)
{
    const OSVERSIONINFOEXW *v = &state->version;
    log_tofile("Windows\n");
    log_tofile("  Version:     %ws (%d.%d.%d)\n", state_winvertext(state), (int)v->dwMajorVersion,
               (int)v->dwMinorVersion, (int)v->dwBuildNumber);
    log_tofile("  PlatformId:  %d\n", (int)v->dwPlatformId);
    log_tofile("  Update:      %ws\n", v->szCSDVersion);
    if (v->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
        log_tofile("  ServicePack: %d.%d\n", v->wServicePackMajor, v->wServicePackMinor);
        log_tofile("  SuiteMask:   %d\n", v->wSuiteMask);
        log_tofile("  ProductType: %d\n", v->wProductType);
    }
    log_tofile("\nEnvironment\n");
    log_tofile("  windir:      %ws\n", state_wtext(state, state->inf_dir));
    log_tofile("  temp:        %ws\n", state_wtext(state, state->temp_dir));

    log_tofile("\nMotherboard\n");
    log_tofile("  Product:     %ws\n", state_wtext(state, state->board_product));
    log_tofile("  Model:       %ws\n", state_wtext(state, state->board_model));
    log_tofile("  Manuf:       %ws\n", state_wtext(state, state->board_maker));
    log_tofile("  cs_Model:    %ws\n", state_wtext(state, state->cs_model));
    log_tofile("  cs_Manuf:    %ws\n", state_wtext(state, state->cs_maker));
    log_tofile("  Chassis:     %d\n", (int)state->chassis);

    report_battery(state);

    log_tofile("\nMonitors\n");
    for (int i = 0; i < state_monitorcount(state); i++) {
        int vs, hs;
        state_monitorsize(state, i, &vs, &hs);
        log_tofile("  %dcmx%dcm (%.1fin)\t%.3f %s\n", vs, hs, sqrt((double)vs * vs + (double)hs * hs) / 2.54,
                   (double)hs / vs, aspect_iswide(vs, hs) ? "wide" : "");
    }

    log_tofile("\nMisc\n");
    log_tofile("  Type:        %s\n", laptop_detected ? "Laptop" : "Desktop");
    log_tofile("  Locale:      %X\n", (unsigned)state->locale);
    log_tofile("  CPU_Arch:    %s\n", state->is64 ? "64-bit" : "32-bit");
    log_tofile("\n");
}

void state_report(state_t *state)
{
    state_lock(state);
    if ((verbose & LOG_VERBOSE_BATCH) && (verbose & LOG_VERBOSE_SYSINFO)) report_summary(state);
    else if (verbose & LOG_VERBOSE_SYSINFO) report_blocks(state);

    if (verbose & LOG_VERBOSE_DEVICES) {
        for (int i = 0; i < state_devicecount(state); i++) {
            const device_t *dev = state_device(state, i);
            device_dump(dev, state);
            log_tofile("DriverInfo\n");
            const driver_t *drv = state_devicedriver(state, dev);
            if (drv) driver_dump(drv, state);
            else log_tofile("##NoDriver\n");
            device_dumpids(dev, state);
            log_tofile("\n\n");
        }
    }
    state_unlock(state);
}
