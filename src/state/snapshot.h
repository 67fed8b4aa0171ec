/* snapshot.h: snapshot files, a state written after every pass so that a system can
   be examined later, on another machine, and loaded instead of a scan; and the state
   report of the log. A file: "VNW", the format version (int32), then the LZMA86
   stream of the head, the device, driver and text heaps in their saved form. */
#ifndef TOLVANE_SNAPSHOT_H
#define TOLVANE_SNAPSHOT_H

#include <wchar.h>

#include "state/state.h"

#define SNAPSHOT_VERSION 258
#define SNAPSHOT_FILEHEAD 7                /* magic and version */
/* Largest state image a snapshot may unpack to; far above any real machine's, and
   it keeps a small crafted file from making us allocate without bound. */
#define SNAPSHOT_IMAGE_MAX (64 << 20)

/* Writes the state to path, unless snapshots are off (OPT_NOSNAPSHOT). A read-only
   volume, a file that cannot be created or a failed write is logged and leaves no
   file. */
void state_save(state_t *state, const wchar_t *path);
/* Replaces the state's head, devices, drivers and text by the snapshot's and applies
   the emulation. Returns 1; 0 for a file that cannot be read, is not a snapshot of
   this version or does not hold a sound state ("FAILED(...)" logged): the state is
   then left as it was. */
int state_loadsnapshot(state_t *state, const wchar_t *path);

/* Logs the system blocks (LOG_VERBOSE_SYSINFO) and the devices with their drivers
   (LOG_VERBOSE_DEVICES). */
void state_report(state_t *state);

#endif
