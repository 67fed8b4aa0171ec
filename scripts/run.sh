#!/usr/bin/env bash
# Sets up the machine, builds, and runs the program's main job under Wine in
# build/testwork/run (drive T: of the build's Wine prefix, as for the tests: Wine's
# Z: answers no volume queries): one start without a window; prints where the log
# is and shows it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
build=${TOLVANE_BUILD:-$root/build}
work="$build/testwork/run"
mkdir -p "$work"
cd "$work"
set +e
"$build/wine-run.sh" "$build/bin/tolvane.exe" -nogui "$@"
code=$?
set -e
"$build/wine-run.sh" --stop
log=$(ls -t "$work"/logs/*log.txt 2>/dev/null | head -n 1 || true)
echo "exit code (low 8 bits, as Wine reports it): $code"
if [ -n "$log" ]; then
  echo "log: $log"
  cat "$log"; echo
fi
