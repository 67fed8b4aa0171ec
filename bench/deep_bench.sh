#!/bin/sh
# Benchmark, not a test: the time "-7z x" takes for one entry N folders deep, under
# Wine, beside 7zz on the same pack natively. Under Wine each folder made costs
# about its depth in the server (it resolves every new folder's full Unix path),
# so the program's figure grows faster than N even though it makes each folder in
# one step below the one above.
#   sh bench/deep_bench.sh      (after scripts/build.sh)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOLVANE_BUILD:-$root/build}
work=$build/testwork/deepbench
run=$build/wine-run.sh
[ -e "$build/bin/tolvane.exe" ] || { echo "missing $build/bin/tolvane.exe (run scripts/build.sh)" >&2; exit 2; }
rm -rf "$work"
mkdir -p "$work"
"$run" --start
trap '"$run" --stop' EXIT
now() { date +%s.%N; }
printf '%8s %12s %12s\n' depth program_s 7zz_s
for depth in 250 500 1000 1500; do
  d=$work/tree$depth
  p=$d
  i=0
  while [ $i -lt "$depth" ]; do p=$p/d; i=$((i + 1)); done
  mkdir -p "$p"
  echo deep > "$p/deep.inf"
  (cd "$d" && 7zz a -bso0 -bsp0 -m0=Copy "$work/deep$depth.7z" d)
  rm -rf "$d"
  t0=$(now)
  (cd "$work" && "$run" "$build/bin/tolvane.exe" -7z x -y "deep$depth.7z" "-oout$depth" >/dev/null 2>&1) || true
  t1=$(now)
  7zz x -y -bso0 -bsp0 "$work/deep$depth.7z" "-o$work/native$depth"
  t2=$(now)
  printf '%8d %12.2f %12.2f\n' "$depth" "$(echo "$t1 - $t0" | bc)" "$(echo "$t2 - $t1" | bc)"
  rm -rf "$work/out$depth" "$work/native$depth"
done
