#!/bin/sh
# Benchmark of the item list, not a test: the time of the list's rebuild, filter and
# layout (what a hand-over and a filter change cost) over lists built in memory, and
# over a real match of 150 devices (or the devices of a snapshot) against the large
# pack that bench/index_bench.sh makes, printed beside that warm pass.
#   bash bench/list_bench.sh [SNAPSHOT.snp]      (after scripts/build.sh)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOLVANE_BUILD:-$root/build}
[ -e "$build/bin/list_bench.exe" ] || { echo "missing $build/bin/list_bench.exe (run scripts/build.sh)" >&2; exit 2; }
work=$build/testwork/bench
if [ ! -f "$work/drivers/DP_Bench_1.7z" ]; then
  echo "making the large pack with bench/index_bench.sh..."
  bash "$root/bench/index_bench.sh" >/dev/null
fi
mkdir -p "$work/listidx"
snapshot=
if [ $# -ge 1 ]; then
  mkdir -p "$work/snap"
  cp "$1" "$work/snap/state.snp"
  snapshot='T:\bench\snap\state.snp'
fi
"$build/wine-run.sh" "$build/bin/list_bench.exe" 'T:\bench\drivers' 'T:\bench\listidx' $snapshot | tr -d '\r'
