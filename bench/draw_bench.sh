#!/bin/sh
# Benchmark of the drawing code, not a test: paints the main window's background and
# panels and each popup off screen under Wine and prints milliseconds per frame beside
# the 16 ms frame budget of the animation.
#   bash bench/draw_bench.sh      (after scripts/build.sh)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOLVANE_BUILD:-$root/build}
[ -e "$build/bin/draw_bench.exe" ] || { echo "missing $build/bin/draw_bench.exe (run scripts/build.sh)" >&2; exit 2; }
# The resources folder holds the built-in theme's check boxes under themes\metallic.
"$build/wine-run.sh" "$build/bin/draw_bench.exe" "$(printf 'Z:%s' "$root/resources" | tr '/' '\\')"
