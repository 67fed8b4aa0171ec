#!/usr/bin/env bash
# Sets up the machine, builds, and runs the program's main job under Wine in
# build/testwork/run (drive T: of the build's Wine prefix, as for the tests: Wine's
# Z: answers no volume queries): one pass without a window over the emulated
# machine, against the sample driver packs (build/samples/drivers, copied into the
# run's "drivers" folder beside any packs already there). Prints where the log is
# and the matcher's table: every device with its candidate drivers, best first.
# Extra arguments are passed on (bash scripts/run.sh -verbose:0x1FF -a:32).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
build=${TOLVANE_BUILD:-$root/build}
work="$build/testwork/run"
mkdir -p "$work/drivers"
cp "$build"/samples/drivers/*.7z "$work/drivers/"
cd "$work"
set +e
"$build/wine-run.sh" "$build/bin/tolvane.exe" -nogui "$@"
code=$?
set -e
"$build/wine-run.sh" --stop
log=$(ls -t "$work"/logs/*log.txt 2>/dev/null | head -n 1 || true)
echo "exit code (low 8 bits, as Wine reports it): $code"
if [ -z "$log" ]; then
  echo "no log in $work/logs"
  exit 1
fi
echo "log: $log"
snapshot=$(ls -t "$work"/logs/*state.snp 2>/dev/null | head -n 1 || true)
[ -z "$snapshot" ] || echo "snapshot: $snapshot"
echo
# The table: each device's name, its installed driver's score and its candidates
# (validity | score | date | decoration | marker | status | section | pack | ...).
tr -d '\r' < "$log" | awk '
  /^\{matcher_print/ { inside = 1; print; next }
  /^\}matcher_print/ { inside = 0; print; next }
  !inside { next }
  /^DeviceInfo/ { device = 1; next }
  device && /^  Name:/ { sub(/^  Name: */, ""); print "device: " $0; device = 0; next }
  /^  Score:/ { sub(/^  Score: */, ""); print "  installed driver: " $0; next }
  / \| / { print }
'
