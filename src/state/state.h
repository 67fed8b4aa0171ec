/* state.h: the scanned system: its head (Windows version, locale, architecture,
   board and computer names, monitors, battery, folders), every present device with
   the driver installed for it, and the text heap that all of them refer into by
   offset. Filled by the device scan, the system information and the snapshot load. */
#ifndef TOLVANE_STATE_H
#define TOLVANE_STATE_H

#include <stdint.h>
#include <windows.h>
#include <setupapi.h>

#include "core/heap.h"
#include "core/datever.h"

#define STATE_HEAD_SIZE 2036     /* bytes of the head, saved in snapshots as they are */
#define STATE_RESERVED 1700      /* zero bytes that complete the head */
#define STATE_REVISION 169       /* release that writes the state; stored, never read */
#define STATE_BATTERY_SIZE 12    /* bytes of the battery record (SYSTEM_POWER_STATUS) */
#define DEVICE_SIZE 80           /* bytes of a device_t, as saved */
#define DRIVER_SIZE 76           /* bytes of a driver_t, as saved */
/* Devices a state holds at most, scanned or loaded. Real machines have well under
   this many; the item list orders its devices at a quadratic cost on the GUI thread,
   and a snapshot of a few kilobytes could otherwise name nearly a million. */
#define STATE_DEVICES_MAX 10000

/* One present device, in enumeration order. Text fields are byte offsets into the
   state's text (0: absent, reads as the empty text). */
typedef struct device_t {
    int32_t driver_index;        /* index into the state's drivers; -1: none */
    int32_t desc;                /* offset: device description (wide) */
    int32_t hwids;               /* offset: hardware IDs (wide multi-string); 0 none */
    int32_t compatids;           /* offset: compatible IDs (wide multi-string); 0 none */
    int32_t driverkey;           /* offset: driver-key name "{class}\NNNN" (wide); 0 none */
    int32_t manufacturer;        /* offset: manufacturer (wide) */
    int32_t friendlyname;        /* offset: friendly name (wide) */
    uint32_t capabilities;       /* CM_DEVCAP_* bits */
    uint32_t configflags;        /* CONFIGFLAG_* bits */
    int32_t instanceid;          /* offset: device instance ID (wide) */
    uint32_t node_status;        /* DN_* bits: 0x8 started, 0x400 problem, 0x8000 private problem */
    uint32_t problem;            /* CM_PROB_* code; 22 disabled */
    uint32_t status_result;      /* CONFIGRET of the status query: 0 ok, 13 no node, 37 no value */
    SP_DEVINFO_DATA devinfo;     /* as the enumeration returned it; its handle means
                                    nothing in a loaded snapshot */
} device_t;

/* The driver installed for a device, read from its driver key. Text fields are byte
   offsets into the state's text, wide except cat_attr. */
typedef struct driver_t {
    int32_t desc;                /* offset: "DriverDesc" */
    int32_t provider;            /* offset: "ProviderName" */
    int32_t date_text;           /* offset: "DriverDate" */
    int32_t version_text;        /* offset: "DriverVersion" */
    int32_t matching_id;         /* offset: "MatchingDeviceId" */
    int32_t inf_name;            /* offset: "InfPath", the INF's name in the inf folder */
    int32_t inf_section;         /* offset: "InfSection" */
    int32_t inf_sectionext;      /* offset: "InfSectionExt" */
    int32_t cat_attr;            /* offset: narrow OS attribute of the INF's catalog; 0 none */
    datever_t datever;           /* parsed date and version */
    int32_t catalog_bits;        /* catalog presence bits of the INF's model entry */
    int32_t feature_score;       /* feature score of the model entry */
    int32_t identifier_score;    /* where the matching ID stands; lower is better */
} driver_t;

/* The scanned system. Everything up to and including reserved is the head, saved in
   snapshots byte for byte; offsets are into the text. */
typedef struct state_t {
    OSVERSIONINFOEXW version;    /* size field 284, or 276 when only the basic form was
                                    read; major and minor as emulated */
    uint32_t locale;             /* user's default LCID */
    int32_t is64;                /* 1 on 64-bit Windows (or as emulated), else 0 */
    int32_t board_maker;         /* offset: WMI board manufacturer (wide) */
    int32_t board_model;         /* offset: WMI board model (wide) */
    int32_t board_product;       /* offset: WMI board product (wide) */
    int32_t monitors;            /* offset: monitor list (uint16 count, then count pairs of
                                    uint16 vertical and horizontal size in cm) */
    int32_t battery;             /* offset: battery record (STATE_BATTERY_SIZE bytes) */
    int32_t inf_dir;             /* offset: "%windir%\inf\" (wide) */
    int32_t temp_dir;            /* offset: "%TEMP%" (wide) */
    int32_t cs_maker;            /* offset: WMI computer-system manufacturer (wide) */
    int32_t cs_model;            /* offset: WMI computer-system model (wide) */
    int32_t chassis;             /* enclosure chassis type; 0 unknown */
    int32_t revision;            /* STATE_REVISION */
    char reserved[STATE_RESERVED]; /* zero */

    device_t *devices;           /* owner base of devices_heap */
    heap_t devices_heap;         /* device_t records, ID_STATE_DEVICES */
    driver_t *drivers;           /* owner base of drivers_heap */
    heap_t drivers_heap;         /* driver_t records, ID_STATE_DRIVERS */
    char *text;                  /* owner base of text_heap; addresses into it are valid
                                    only while text_lock is held, or while no other
                                    thread fills the state */
    heap_t text_heap;            /* ID_STATE_TEXT; starts with two zero bytes */
    CRITICAL_SECTION text_lock;  /* held for every operation that moves the text (append,
                                    relocate, truncate, load) and every read of it while
                                    another thread may do one */
    int lock_ready;              /* 1 while text_lock is initialised */
} state_t;

/* Create and free. */

/* Zeroes the state, creates its three heaps and the lock, reserves the text's two
   zero bytes, sets the revision. Returns 1; 0 when a heap could not be allocated
   (logged; the state is still usable, its heaps allocate on the first append). */
int state_create(state_t *state);
/* Frees the heaps and the lock; the state is left zeroed, so destroying twice is safe. */
void state_destroy(state_t *state);

/* The text lock (recursive). */
void state_lock(state_t *state);
void state_unlock(state_t *state);

/* Appends under the lock. Each returns the offset of what was appended, 0 when the
   append failed (logged): a field set from a failed append reads as empty. */
int state_putbytes(state_t *state, const void *bytes, int n);
int state_putzeros(state_t *state, int n);
int state_putwstr(state_t *state, const wchar_t *text);   /* with its terminator */
int state_putstr(state_t *state, const char *text);       /* narrow, with its terminator */

/* Reading. Addresses into the text follow the rule at the text field. A text offset
   outside the text reads as the empty text, a record index outside its array as NULL. */
const wchar_t *state_wtext(const state_t *state, int offset);
const char *state_ntext(const state_t *state, int offset);
int state_devicecount(const state_t *state);
int state_drivercount(const state_t *state);
device_t *state_device(const state_t *state, int index);
/* The driver of a device; NULL for none. */
driver_t *state_devicedriver(const state_t *state, const device_t *device);
/* The battery record; a record of "unknown" values when the state has none. */
const SYSTEM_POWER_STATUS *state_batteryrecord(const state_t *state);
/* Monitors in the list (0 when none) and the sizes of one (0 when out of range). */
int state_monitorcount(const state_t *state);
int state_monitorsize(const state_t *state, int index, int *vertical, int *horizontal);

/* Device scan. */

/* Empties the device and driver arrays and fills them with the present devices and
   their drivers. A failed enumeration is logged and leaves no devices, or those read
   so far; a failed property leaves its field 0. */
void state_enumdevices(state_t *state);
/* Reads property prop of a device into *field: a 32-bit value into the field itself,
   any other value into the text with the field taking its offset. The field stays 0
   when the device lacks the property or the query fails (logged). */
void read_device_property(HDEVINFO set, SP_DEVINFO_DATA *data, state_t *state, int prop,
                          int32_t *field);
/* Reads registry value name of key into the text (wide, always terminated); *field
   takes its offset. The field stays 0 when the value is absent or unreadable (logged). */
void read_reg_val(HKEY key, state_t *state, const wchar_t *name, int32_t *field);

/* Status class 0 to 5: not present, disabled, has a problem, driver reported a
   problem, running, stopped. */
int device_statusindex(const device_t *device);

/* Log blocks, through log_tofile. */

/* Logs the class description of a class GUID and a line feed (empty when unknown). */
void device_printclass(const GUID *guid);
void device_dump(const device_t *device, state_t *state);
void device_dumpids(const device_t *device, state_t *state);
void driver_dump(const driver_t *driver, state_t *state);

/* The installed driver's score, by the candidates' formula over its catalog bits,
   feature score and identifier score; lower is better. */
uint32_t score_installed(const driver_t *driver, state_t *state);

#endif
