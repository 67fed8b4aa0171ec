#!/usr/bin/env bash
# Fuzz pass over both 7z readers of the program (not a test; CI does not run it):
# zzuf mutates packs that 7zz makes, the header CRCs of each case are made right
# again (so that the header parsers, not the CRC checks, meet the mutation), and
# every case goes through the collection load's reader, "-7z t" and "-7z x" under
# Wine, each with a time limit. Crashes and stalls are printed, their cases kept in
# build/testwork/fuzz/findings.
#   bash scripts/fuzz.sh [CASES_PER_SEED] [FIRST_SEED]     (after scripts/build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOLVANE_BUILD:-$root/build}
per_seed=${1:-200}
first=${2:-1}
command -v zzuf >/dev/null || { echo "zzuf not found (apt-get install zzuf)" >&2; exit 2; }
command -v 7zz >/dev/null || { echo "7zz not found (apt-get install 7zip)" >&2; exit 2; }
for f in "$build/bin/fuzz7z.exe" "$build/bin/tolvane.exe" "$build/wine-run.sh"; do
  [ -e "$f" ] || { echo "missing $f (run scripts/build.sh)" >&2; exit 2; }
done
# On drive T:, the test work folder of the build.
work=$build/testwork/fuzz
rm -rf "$work"
mkdir -p "$work/tree/drv/net" "$work/tree/drv/video" "$work/seeds" "$work/cases" "$work/findings"

# Seeds: the methods and layouts the readers meet, headers plain unless noted.
printf '[Version]\r\nSignature="$Windows NT$"\r\n[Manufacturer]\r\n%%M%%=Models\r\n[Models]\r\n%%D%%=Inst, PCI\\VEN_1234&DEV_0001\r\n[Strings]\r\nM="Maker"\r\nD="Device"\r\n' > "$work/tree/drv/net/a.inf"
cp "$work/tree/drv/net/a.inf" "$work/tree/drv/video/b.inf"
printf 'catalog\000O\000S\000A\000t\000t\000r\000\000\000\000\000\000\000\0002\000:\0006\000.\0001\000\000\000' > "$work/tree/drv/net/a.cat"
# Binary-like but the same on every run, so that a case number names one case.
awk 'BEGIN { for (i = 0; i < 20000; i++) printf "%c", (i * 7919) % 251 + 1 }' > "$work/tree/drv/net/a.sys"
: > "$work/tree/empty.txt"
mkdir -p "$work/tree/emptydir"
find "$work/tree" -exec touch -d '2020-01-02 03:04:05' {} +
seed() { name=$1; shift; (cd "$work/tree" && 7zz a -bso0 -bsp0 "$@" "$work/seeds/$name.7z" . ); }
seed copy -m0=Copy -ms=off -mhc=off
seed solid -ms=on -mhc=off
seed lzma -m0=LZMA -ms=off -mhc=off
seed bcj2 -m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -mb0:1 -mb0s1:2 -mb0s2:3 -mhc=off
seed delta -m0=Delta:4 -m1=LZMA -mhc=off
seed encoded -m0=Copy -ms=off

# Next header offset (little-endian, at byte 12): the mutations hit the header.
header_at() { od -An -tu8 -j12 -N8 "$1" | tr -d ' '; }
n=0
for s in "$work"/seeds/*.7z; do
  at=$((32 + $(header_at "$s")))
  name=$(basename "$s" .7z)
  for i in $(seq "$first" $((first + per_seed - 1))); do
    d=$work/cases/$name-$i
    mkdir -p "$d"
    # Every other case also mutates the packed data.
    if [ $((i % 2)) = 0 ]; then range=0-; ratio=0.002; else range=$at-; ratio=0.02; fi
    zzuf -s "$i" -r "$ratio" -b "$range" cat "$s" > "$d/x.7z"
    n=$((n + 1))
  done
done
echo "fuzz: $n cases from $(ls "$work/seeds" | wc -l) seeds"
run=$build/wine-run.sh
"$run" --start
trap '"$run" --stop' EXIT
"$run" "$build/bin/fuzz7z.exe" seal 'T:\fuzz\cases'
set +e
"$run" "$build/bin/fuzz7z.exe" run 'T:\fuzz\cases' "$(printf 'Z:%s' "$build/bin/tolvane.exe" | tr / '\\')" | tee "$work/report.txt"
rc=${PIPESTATUS[0]}
set -e
{ tr -d '\r' < "$work/report.txt" | grep -E '^(CRASH|STALL)' || true; } | awk '{print $NF}' | sort -u | while read -r c; do
  cp "$work/cases/$c/x.7z" "$work/findings/$c.7z"
done
exit "$rc"
