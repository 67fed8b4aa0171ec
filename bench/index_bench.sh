#!/usr/bin/env bash
# Benchmark of the driver-pack index, not a test (too slow for CI):
#   bash bench/index_bench.sh      (after scripts/build.sh)
# Two packs, each indexed cold, saved, and loaded from its index file:
#  - vendor: one pack of INF files made from the PCI and USB ID lists (Debian's
#    pci.ids and usb.ids packages), a large vendor's driver pack;
#  - big: 300 driver folders, one INF file each, beside about 1 GiB of real machine
#    code (Wine's own DLLs and programs), every other one named .bin so that it
#    shares the INF files' solid block as firmware and cabinet files do. Made by
#    7zz with default settings into a cache folder that later runs reuse
#    (TOLVANE_BENCH_CACHE, default /var/cache/tolvane/bench).
# It prints the figures side by side with their goals: the cold index (and, for the
# vendor pack, the same without the threads that parse beside the worker) against 7zz
# extracting only the INF files on one thread (and, for the vendor pack, against
# the program's own "-7z t"), the peak memory of the process, the save of the index
# file beside its size (and beside the time and size of the LZMA SDK's level 0 with
# an 8 MiB window on the same tables, as index files were once written), the load
# of the index file; and the load of an empty driver folder. For the vendor pack it
# also times the indexing worker's steps and the compression apart, from the INF
# files in memory (index_bench -phases).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOLVANE_BUILD:-$root/build}
cache=${TOLVANE_BENCH_CACHE:-/var/cache/tolvane/bench}
# Under the test work folder, which Wine sees as drive T: (the root drive answers no
# volume queries).
work=$build/testwork/bench
pci=/usr/share/misc/pci.ids
usb=/usr/share/misc/usb.ids
dlls=(/usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
for f in "$pci" "$usb" "$build/bin/index_bench.exe" "$build/bin/tolvane.exe" "${dlls[@]}" /usr/bin/time; do
  [ -e "$f" ] || { echo "missing $f (install pci.ids, usb.ids, wine32, wine64 and time; run scripts/build.sh)" >&2; exit 2; }
done
rm -rf "$work"
mkdir -p "$work/src" "$work/vendor/drivers" "$work/vendor/idx" "$work/big/drivers" "$work/big/idx" \
  "$work/empty/drivers" "$work/empty/idx" "$cache"
winwork='T:\bench'
run() { "$build/wine-run.sh" "$@"; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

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
(cd "$work/src" && 7zz a -bso0 -bsp0 "$work/vendor/drivers/DP_Vendor_1.7z" .)

# The big pack: made once per recipe and set of DLLs, then kept in the cache.
recipe="big-1 $(find "${dlls[@]}" -maxdepth 1 -type f -printf '%f %s\n' | sort | sha256sum | cut -c1-16)"
bigpack=$cache/DP_Big_1.7z
if [ ! -f "$bigpack" ] || [ "$(cat "$cache/DP_Big_1.recipe" 2>/dev/null)" != "$recipe" ]; then
  echo "making the big pack in $cache (once)..." >&2
  tree=$cache/big.tmp
  rm -rf "$tree" "$bigpack"
  mkdir -p "$tree"
  mapfile -t infs < <(find "$work/src/PCI" -name '*.inf' | sort | head -n 300)
  for i in "${!infs[@]}"; do
    d=$(printf '%s/drv%03d' "$tree" "$i")
    mkdir -p "$d"
    cp "${infs[$i]}" "$d/"
  done
  # About 1 GiB of DLLs and programs spread over the folders; every other one
  # becomes a .bin (firmware, cabinets) and so lands in the INF files' block.
  total=0 k=0
  while IFS= read -r f; do
    [ $total -lt $((1024 * 1024 * 1024)) ] || break
    arch=${f%/*}; arch=${arch##*/}; arch=${arch%%-*}
    d=$(printf '%s/drv%03d/%s' "$tree" $((k % 300)) "$arch")
    mkdir -p "$d"
    base=${f##*/}
    if [ $((k % 2)) -eq 1 ]; then base=${base%.*}.bin; fi
    cp "$f" "$d/$base"
    total=$((total + $(stat -c %s "$f")))
    k=$((k + 1))
  done < <(find "${dlls[@]}" -maxdepth 1 -type f | sort)
  (cd "$tree" && 7zz a -bso0 -bsp0 "$bigpack.tmp" .)
  mv "$bigpack.tmp" "$bigpack"
  echo "$recipe" > "$cache/DP_Big_1.recipe"
  rm -rf "$tree"
fi
ln "$bigpack" "$work/big/drivers/DP_Big_1.7z" 2>/dev/null || cp "$bigpack" "$work/big/drivers/DP_Big_1.7z"

declare -A fig
# measure NAME: the floor and the cold index with its peak memory, the save and the
# load; each timing is the better of two rounds (the machine may be busy).
measure() {
  local name=$1 pack=$work/$1/drivers/DP_${1^}_1.7z round t0 t1 out key value
  cat "$pack" > /dev/null
  fig[$name.bytes]=$(stat -c %s "$pack")
  fig[$name.unpacked]=$(7zz l "$pack" | tail -n 1 | awk '{print $3}')
  fig[$name.infs_in_pack]=$(7zz l -ba -slt "$pack" | grep -ci '^Path = .*\.inf$')
  for round in 1 2; do
    rm -rf "$work/$name/floor" "$work/$name/idx"/*
    t0=$(now_ms)
    7zz x -mmt1 -bso0 -bsp0 -y -o"$work/$name/floor" "$pack" -ir'!*.inf'
    t1=$(now_ms)
    best "$name.floor" $((t1 - t0))
    out=$(/usr/bin/time -f 'maxrss_kib %M' -o "$work/$name/time.txt" \
          "$build/wine-run.sh" "$build/bin/index_bench.exe" "$winwork\\$name\\drivers" "$winwork\\$name\\idx" |
          tr -d '\r' || true)
    while read -r key value; do
      case $key in
        index_ms|save_ms|load_ms|refsave_ms) best "$name.$key" "$value" ;;
        *) fig[$name.$key]=$value ;;
      esac
    done <<< "$out"
    value=$(( $(awk '/maxrss_kib/ {print $2}' "$work/$name/time.txt") / 1024 ))
    [ "${fig[$name.peak_mib]:-0}" -ge "$value" ] || fig[$name.peak_mib]=$value
  done
  fig[$name.indexfile]=$(stat -c %s "$work/$name/idx/DP_${name^}_1.bin" 2>/dev/null || echo 0)
}
best() { if [ -z "${fig[$1]:-}" ] || [ "$2" -lt "${fig[$1]}" ]; then fig[$1]=$2; fi; }
run --start
measure vendor
measure big
# The vendor pack indexed with the worker parsing alone, no helper threads (the
# better of two rounds), beside the index with them.
for round in 1 2; do
  rm -rf "$work/vendor/idx"/*
  value=$(run "$build/bin/index_bench.exe" -threads 0 "$winwork\\vendor\\drivers" "$winwork\\vendor\\idx" |
          tr -d '\r' | sed -n 's/^index_ms //p')
  best vendor.alone_ms "$value"
done
# The vendor pack's INF files, as 7zz extracted them, indexed from memory: the
# steps of the worker and of the save timed apart.
while read -r key value; do fig[vendor.phase_$key]=$value; done < <(
  run "$build/bin/index_bench.exe" -phases "$winwork\\vendor\\floor" | tr -d '\r')
# The program's own archiver testing the vendor pack, less the start of the program
# ("l" does nothing and ends at once). Its output goes to a file: written to
# /dev/null under Wine, the console output of the archiver takes seconds.
packwin="$winwork\\vendor\\drivers\\DP_Vendor_1.7z"
# A run of "-7z l" (which reads nothing) is the start-up cost to take off; Wine's
# start-up varies by more than the test itself takes, so the medians of several
# alternating runs are compared, never one run of each.
median() { tr -s ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
starts="" tests=""
for round in 1 2 3 4 5 6 7; do
  t0=$(now_ms); run "$build/bin/tolvane.exe" -7z l "$packwin" > "$work/7z.txt"; t1=$(now_ms)
  run "$build/bin/tolvane.exe" -7z t "$packwin" > "$work/7z.txt"; t2=$(now_ms)
  starts="$starts $((t1 - t0))" tests="$tests $((t2 - t1))"
done
fig[vendor.sevenzip_t]=$(( $(echo $tests | median) - $(echo $starts | median) ))
empty=$(run "$build/bin/index_bench.exe" "$winwork\\empty\\drivers" "$winwork\\empty\\idx" | tr -d '\r' | sed -n 's/^index_ms //p')
run --stop

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / (b < 1 ? 1 : b) }'; }
verdict() { awk -v x="$1" -v op="$2" -v g="$3" 'BEGIN { ok = (op == "<=") ? x <= g : x < g; print ok ? "met" : "MISSED" }'; }
v=vendor b=big
echo
printf '%-32s %16s %16s   %s\n' "" "vendor pack" "big pack" "goal (big pack unless said)"
printf '%-32s %16s %16s\n' "pack size, unpacked (MiB)" "$(( fig[$v.bytes] >> 20 )), $(( fig[$v.unpacked] >> 20 ))" \
  "$(( fig[$b.bytes] >> 20 )), $(( fig[$b.unpacked] >> 20 ))"
printf '%-32s %16s %16s   every INF file: %s\n' "INF files indexed / in pack" "${fig[$v.inf_files]}/${fig[$v.infs_in_pack]}" \
  "${fig[$b.inf_files]}/${fig[$b.infs_in_pack]}" \
  "$([ "${fig[$b.inf_files]}" = "${fig[$b.infs_in_pack]}" ] && [ "${fig[$b.failed]}" = 0 ] && echo met || echo MISSED)"
printf '%-32s %16s %16s\n' "hardware IDs" "${fig[$v.hwids]}" "${fig[$b.hwids]}"
printf '%-32s %16s %16s\n' "index, cold (ms)" "${fig[$v.index_ms]}" "${fig[$b.index_ms]}"
printf '%-32s %16s %16s\n' "7zz INF files, 1 thread (ms)" "${fig[$v.floor]}" "${fig[$b.floor]}"
r=$(ratio "${fig[$b.index_ms]}" "${fig[$b.floor]}")
printf '%-32s %16s %16s   <= 1.3: %s\n' "  index / 7zz" "$(ratio "${fig[$v.index_ms]}" "${fig[$v.floor]}")" "$r" "$(verdict "$r" "<=" 1.3)"
r=$(ratio "${fig[$v.index_ms]}" "${fig[$v.sevenzip_t]}")
printf '%-32s %16s %16s\n' "  without parse helpers (ms)" "${fig[$v.alone_ms]}" "-"
printf '%-32s %16s %16s\n' "  parse alone, from memory (ms)" "${fig[$v.phase_parse_ms]}" "-"
printf '%-32s %16s %16s\n' "  HWID index alone (ms)" "${fig[$v.phase_buildindex_ms]}" "-"
printf '%-32s %16s %16s\n' "program's \"-7z t\" (ms)" "${fig[$v.sevenzip_t]}" "-"
printf '%-32s %16s %16s   vendor <= 1.3: %s\n' "  index / \"-7z t\"" "$r" "-" "$(verdict "$r" "<=" 1.3)"
printf '%-32s %16s %16s   < 256: %s\n' "peak memory of the process (MiB)" "${fig[$v.peak_mib]}" "${fig[$b.peak_mib]}" \
  "$(verdict "${fig[$b.peak_mib]}" "<" 256)"
printf '%-32s %16s %16s\n' "  of it the block decoder (KiB)" "${fig[$v.block_kib]}" "${fig[$b.block_kib]}"
printf '%-32s %16s %16s\n' "save of the index file (ms, KiB)" "${fig[$v.save_ms]}, $(( fig[$v.indexfile] >> 10 ))" \
  "${fig[$b.save_ms]}, $(( fig[$b.indexfile] >> 10 ))"
rv=$(ratio "${fig[$v.save_ms]}" "${fig[$v.index_ms]}") rb=$(ratio "${fig[$b.save_ms]}" "${fig[$b.index_ms]}")
printf '%-32s %16s %16s   < 1: vendor %s, big %s\n' "  save / index" "$rv" "$rb" "$(verdict "$rv" "<" 1)" "$(verdict "$rb" "<" 1)"
printf '%-32s %16s %16s\n' "  compression alone (ms)" "${fig[$v.phase_compress_ms]}" "-"
printf '%-32s %16s %16s   for comparison\n' "  level 0, 8 MiB window (ms, KiB)" "${fig[$v.refsave_ms]}, ${fig[$v.ref_kib]}" \
  "${fig[$b.refsave_ms]}, ${fig[$b.ref_kib]}"
printf '%-32s %16s %16s\n' "load of the index file (ms)" "${fig[$v.load_ms]}" "${fig[$b.load_ms]}"
r=$(ratio "${fig[$b.load_ms]}" "${fig[$b.index_ms]}")
printf '%-32s %16s %16s   < 0.1: %s\n' "  load / index" "$(ratio "${fig[$v.load_ms]}" "${fig[$v.index_ms]}")" "$r" \
  "$(verdict "$r" "<" 0.1)"
printf '%-32s %16s %16s   a few ms\n' "empty driver folder, load (ms)" "$empty" ""
