#!/bin/sh
# Benchmark of the driver-pack index, not a test: builds a large realistic pack from
# the PCI and USB ID lists (Debian's pci.ids and usb.ids packages), then prints the
# time to index it cold, the time to load its index file, and the time 7zz takes to
# extract only its INF files (the decoding floor), with their ratios.
#   bash bench/index_bench.sh      (after scripts/build.sh)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOLVANE_BUILD:-$root/build}
# Under the test work folder, which Wine sees as drive T: (the root drive answers no
# volume queries).
work=$build/testwork/bench
pci=/usr/share/misc/pci.ids
usb=/usr/share/misc/usb.ids
for f in "$pci" "$usb" "$build/bin/index_bench.exe"; do
  [ -e "$f" ] || { echo "missing $f (install pci.ids and usb.ids, run scripts/build.sh)" >&2; exit 2; }
done
rm -rf "$work"
mkdir -p "$work/src" "$work/drivers" "$work/idx" "$work/floor"

# One INF file per vendor and block of 16 devices, with decorated models sections,
# [strings] descriptions, and two IDs per model line.
gen() {  # gen BUS LIST
  awk -v bus="$1" -v out="$work/src/$1" '
    function flush() {
      if (n == 0) return
      f = sprintf("%s/%s/%s_%d/%s_%s_%d.inf", out, substr(ven, 1, 2), ven, blk, bus, ven, blk)
      dir = f; sub(/\/[^\/]*$/, "", dir); system("mkdir -p \"" dir "\"")
      printf "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=System\r\nProvider=%%MFG%%\r\nCatalogFile=%s.cat\r\nDriverVer=%02d/%02d/20%02d,%d.%d.%d.%d\r\n\r\n", ven, blk % 12 + 1, blk % 28 + 1, blk % 20, blk, n, 1, 0 > f
      printf "[Manufacturer]\r\n%%MFG%%=Models,NTx86,NTamd64,NTx86.6.1\r\n\r\n" > f
      split("Models Models.NTx86 Models.NTamd64 Models.NTx86.6.1", secs, " ")
      for (s = 1; s <= 4; s++) {
        printf "[%s]\r\n", secs[s] > f
        for (i = 1; i <= n; i++) {
          if (bus == "PCI") printf "%%DEV%d%% = Inst_%d, PCI\\VEN_%s&DEV_%s&SUBSYS_%s%s, PCI\\VEN_%s&DEV_%s\r\n", i, i % 3, toupper(ven), toupper(dev[i]), toupper(dev[i]), toupper(ven), toupper(ven), toupper(dev[i]) > f
          else printf "%%DEV%d%% = Inst_%d, USB\\VID_%s&PID_%s&REV_0100, USB\\VID_%s&PID_%s\r\n", i, i % 3, toupper(ven), toupper(dev[i]), toupper(ven), toupper(dev[i]) > f
        }
        printf "\r\n" > f
      }
      for (k = 0; k < 3; k++) printf "[Inst_%d.NT]\r\nCopyFiles=drv.sys\r\nFeatureScore=0x%02X\r\n[Inst_%d.NT.Services]\r\nAddService=drv,2,svc\r\n\r\n", k, 0xF0 + k, k > f
      printf "[Strings]\r\nMFG=\"%s\"\r\n", vname > f
      for (i = 1; i <= n; i++) printf "DEV%d=\"%s\"\r\n", i, name[i] > f
      close(f)
      n = 0; blk++
    }
    /^#/ || /^$/ { next }
    /^C / { exit }
    /^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]  / { flush(); ven = substr($0, 1, 4); vname = substr($0, 7); gsub(/"/, "", vname); blk = 0; next }
    /^\t[0-9a-f][0-9a-f][0-9a-f][0-9a-f]  / {
      n++; dev[n] = substr($0, 2, 4); name[n] = substr($0, 8); gsub(/"/, "", name[n])
      if (n == 16) flush()
      next
    }
    END { flush() }
  ' "$2"
}
gen PCI "$pci"
gen USB "$usb"
infs=$(find "$work/src" -name '*.inf' | wc -l)
(cd "$work/src" && 7zz a -bso0 -bsp0 "$work/drivers/DP_Bench_1.7z" .)

# The decoding floor: 7zz extracting only the INF files.
t0=$(date +%s%N)
7zz x -bso0 -bsp0 -y -o"$work/floor" "$work/drivers/DP_Bench_1.7z" -ir'!*.inf'
t1=$(date +%s%N)
floor_ms=$(( (t1 - t0) / 1000000 ))

winwork='T:\bench'
out=$("$build/wine-run.sh" "$build/bin/index_bench.exe" "$winwork\\drivers" "$winwork\\idx" | tr -d '\r')
echo "$out"
index_ms=$(echo "$out" | sed -n 's/^index_ms //p')
load_ms=$(echo "$out" | sed -n 's/^load_ms //p')
echo "pack: $infs INF files, $(wc -c < "$work/drivers/DP_Bench_1.7z") bytes, index $(wc -c < "$work/idx/DP_Bench_1.bin") bytes"
echo "index (cold)   ${index_ms} ms"
echo "index file     ${load_ms} ms"
echo "7zz INF floor  ${floor_ms} ms"
awk -v i="$index_ms" -v l="$load_ms" -v f="$floor_ms" 'BEGIN {
  if (f < 1) f = 1
  printf "ratio index/floor %.2f, load/floor %.2f, index/load %.1f\n", i / f, l / f, i / (l < 1 ? 1 : l) }'
