#!/bin/sh
# Benchmark of the drawing code, not a test: paints the main window's background and
# panels, each popup, and the list window over 150 and 10,000 items off screen under
# Wine and prints milliseconds per frame (the median of 15 batches) beside the 16 ms
# frame budget of the animation. Goal for the list: under 4 ms a frame for 150 items,
# and about as much for 10,000 (the cost follows the items inside the window).
#   bash bench/draw_bench.sh      (after scripts/build.sh)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOLVANE_BUILD:-$root/build}
[ -e "$build/bin/draw_bench.exe" ] || { echo "missing $build/bin/draw_bench.exe (run scripts/build.sh)" >&2; exit 2; }
# The resources folder holds the built-in theme's check boxes under themes\metallic.
"$build/wine-run.sh" "$build/bin/draw_bench.exe" "$(printf 'Z:%s' "$root/resources" | tr '/' '\\')"
