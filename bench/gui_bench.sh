#!/usr/bin/env bash
# Benchmark of the window, not a test: the 150-device machine of bench/scan_bench.sh
# (made by it when missing) with warm index files, shown by the program's window on
# the prefix's display. Snapshot A is that machine, snapshot B the same without every
# tenth device; dropping one on the window posts a device change and a fresh pass.
# Printed per pass and as medians: from the drop to the end of the hand-over, to the
# first change of the list on the screen, and the slide-in's length and frames per
# second as the screen shows them, beside the goals: the list repainted within one
# frame (16 ms) of the pass's end, the slide-in at its timer's rate (62.5 a second).
# A look at the screen takes a few ms under Wine: that is the figures' resolution.
#   bash bench/gui_bench.sh      (after scripts/build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOLVANE_BUILD:-$root/build}
for f in "$build/bin/gui_bench.exe" "$build/bin/scan_bench.exe" "$build/bin/tolvane.exe"; do
  [ -e "$f" ] || { echo "missing $f (run scripts/build.sh)" >&2; exit 2; }
done
scan=$build/testwork/scanbench
if [ ! -f "$scan/machine.snp" ] || [ ! -d "$scan/indexes" ]; then
  echo "making the machine and its index files with bench/scan_bench.sh (once)..." >&2
  bash "$root/bench/scan_bench.sh" >/dev/null
fi
# A work folder of its own: the window saves its settings there at the end.
work=$build/testwork/guibench
rm -rf "$work"
mkdir -p "$work/drivers"
for p in "$scan"/drivers/*; do ln "$p" "$work/drivers/" 2>/dev/null || cp "$p" "$work/drivers/"; done
cp -r "$scan/indexes" "$work/"
cp "$scan/machine.snp" "$work/a.snp"
awk 'NR % 10 != 0' "$scan/machine.txt" > "$work/b.txt"
printf -- '-license\r\n' > "$work/settings.cfg"
winwork='T:\guibench'
run() { "$build/wine-run.sh" "$@"; }
run --start
run "$build/bin/scan_bench.exe" make "$winwork\\b.txt" "$winwork\\b.snp" > /dev/null
devices=$(wc -l < "$scan/machine.txt")
echo "machine: $devices devices (B: $(wc -l < "$work/b.txt")); packs: $(ls "$work/drivers" | tr '\n' ' ')"
out=$(run "$build/bin/gui_bench.exe" "$winwork" "$winwork\\a.snp" "$winwork\\b.snp" 8 | tr -d '\r')
run --stop
echo "$out" | grep -v '^median_'
fig() { echo "$out" | awk -v k="$1" '$1 == k { print $2 }'; }
echo
printf '%-44s %10s   %s\n' "drop to hand-over's end, median (ms)" "$(fig median_sync_ms)" ""
printf '%-44s %10s   %s\n' "hand-over's end to repainted list (ms)" "$(fig median_paint_after_sync_ms)" "goal: <= 16 (one frame)"
printf '%-44s %10s   %s\n' "slide-in, first to last change (ms)" "$(fig median_slidein_ms)" ""
printf '%-44s %10s   %s\n' "slide-in frames per second on the screen" "$(fig median_slidein_fps)" "goal: 62.5 (16 ms timer)"
