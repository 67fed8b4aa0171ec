#!/usr/bin/env bash
# Benchmark of a scan pass, not a test (too slow for CI):
#   bash bench/scan_bench.sh      (after scripts/build.sh)
# A snapshot of a realistic machine, about 150 devices with PCI, USB, HDAUDIO, ACPI,
# HID and software IDs made from Debian's pci.ids and usb.ids, is matched against
# the vendor pack and the big pack of bench/index_bench.sh (made by it when missing).
# The program runs "-nogui -ls:" on it: a cold pass (no index files: every pack is
# indexed) and a warm pass (index files loaded). Printed side by side: both passes,
# the matcher alone (timed in process over the same snapshot and packs), and the
# lines of the program's own timing report. Goal: matching under 5 % of a warm pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOLVANE_BUILD:-$root/build}
cache=${TOLVANE_BENCH_CACHE:-/var/cache/tolvane/bench}
pci=/usr/share/misc/pci.ids
usb=/usr/share/misc/usb.ids
for f in "$pci" "$usb" "$build/bin/scan_bench.exe" "$build/bin/tolvane.exe"; do
  [ -e "$f" ] || { echo "missing $f (install pci.ids and usb.ids; run scripts/build.sh)" >&2; exit 2; }
done
vendor=$build/testwork/bench/vendor/drivers/DP_Vendor_1.7z
if [ ! -f "$vendor" ] || [ ! -f "$cache/DP_Big_1.7z" ]; then
  echo "making the vendor and big packs with bench/index_bench.sh (once)..." >&2
  bash "$root/bench/index_bench.sh" >/dev/null
fi
# Under the test work folder, which Wine sees as drive T:.
work=$build/testwork/scanbench
rm -rf "$work"
mkdir -p "$work/drivers"
ln "$vendor" "$work/drivers/" 2>/dev/null || cp "$vendor" "$work/drivers/"
ln "$cache/DP_Big_1.7z" "$work/drivers/" 2>/dev/null || cp "$cache/DP_Big_1.7z" "$work/drivers/"
run() { "$build/wine-run.sh" "$@"; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# The machine: one device a line, "description TAB hardware IDs TAB compatible IDs
# TAB provider", as the system lists them.
{
  # PCI functions spread over the whole list, with subsystem, revision and class.
  awk -v want=45 '
    /^#/ || /^$/ { next } /^C / { exit }
    /^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]  / { ven = toupper(substr($0, 1, 4)); next }
    /^\t[0-9a-f][0-9a-f][0-9a-f][0-9a-f]  / { n++; dev[n] = ven "," toupper(substr($0, 2, 4)) "," substr($0, 8) }
    END {
      split("030000 020000 040300 0C0320 060400 010601 0C0500 088000 028000 0C0330", cc, " ")
      step = int(n / want); if (step < 1) step = 1
      for (i = step; i <= n && k < want; i += step) {
        split(dev[i], f, ","); v = f[1]; d = f[2]; name = f[3]; gsub(/[^ -~]/, "", name); gsub(/\t/, " ", name)
        c = cc[k % 10 + 1]; k++
        s = sprintf("%04X%s", k, v); r = sprintf("%02X", k % 16)
        b = "PCI\\VEN_" v "&DEV_" d
        printf "%s\t%s&SUBSYS_%s&REV_%s;%s&SUBSYS_%s;%s&CC_%s;%s&CC_%s\t%s&REV_%s;%s;PCI\\VEN_%s&CC_%s;PCI\\VEN_%s&CC_%s;PCI\\VEN_%s;PCI\\CC_%s;PCI\\CC_%s\tMaker\n",
          name, b, s, r, b, s, b, c, b, substr(c, 1, 4), b, r, b, v, c, v, substr(c, 1, 4), v, c, substr(c, 1, 4)
      }
    }' "$pci"
  # USB devices and, for every third one, a HID collection of it.
  awk -v want=40 '
    /^#/ || /^$/ { next } /^C / { exit }
    /^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]  / { ven = toupper(substr($0, 1, 4)); next }
    /^\t[0-9a-f][0-9a-f][0-9a-f][0-9a-f]  / { n++; dev[n] = ven "," toupper(substr($0, 2, 4)) "," substr($0, 8) }
    END {
      split("03,01,02 08,06,50 0E,01,00 E0,01,01 02,02,01 09,00,00 01,01,00 FF,FF,FF", cls, " ")
      step = int(n / want); if (step < 1) step = 1
      for (i = step; i <= n && k < want; i += step) {
        split(dev[i], f, ","); v = f[1]; p = f[2]; name = f[3]; gsub(/[^ -~]/, "", name); gsub(/\t/, " ", name)
        split(cls[k % 8 + 1], c, ","); k++
        b = "USB\\VID_" v "&PID_" p
        printf "%s\t%s&REV_0100;%s\tUSB\\Class_%s&SubClass_%s&Prot_%s;USB\\Class_%s&SubClass_%s;USB\\Class_%s\tMaker\n",
          name, b, b, c[1], c[2], c[3], c[1], c[2], c[1]
        if (k % 3 == 0) {
          h = "HID\\VID_" v "&PID_" p
          printf "HID %s\t%s&REV_0100&MI_00&Col01;%s&MI_00&Col01;HID\\VID_%s&UP:0001_U:0002;HID_DEVICE_SYSTEM_MOUSE;HID_DEVICE_UP:0001_U:0002;HID_DEVICE\t\tMicrosoft\n",
            name, h, h, v
        }
      }
    }' "$usb"
  # Audio functions on the HD audio bus.
  for f in 10EC,0887,10438445 8086,2805,80860101 1002,AA01,00AA0100 10DE,0083,10DE0101 14F1,5069,103C1F32; do
    IFS=, read -r v d s <<< "$f"
    b="HDAUDIO\\FUNC_01&VEN_$v&DEV_$d"
    printf 'Audio %s\t%s&SUBSYS_%s&REV_1003;%s&SUBSYS_%s\t%s&REV_1003;%s;HDAUDIO\\FUNC_01&VEN_%s;HDAUDIO\\FUNC_01\tMaker\n' \
      "$d" "$b" "$s" "$b" "$s" "$b" "$b" "$v"
  done
  # The system board's ACPI devices, processors included.
  for id in PNP0A08 PNP0A03 PNP0C01 PNP0C02 PNP0C02 PNP0C02 PNP0C02 PNP0000 PNP0100 PNP0103 PNP0200 PNP0303 \
            PNP0B00 PNP0C04 PNP0C0C PNP0C0E PNP0C0F PNP0C0F PNP0C0F PNP0C0F PNP0C0F PNP0C0F PNP0C0F PNP0C0F \
            PNP0C14 PNP0800 ACPI0003 ACPI0007 ACPI0007 ACPI0007 ACPI0007 ACPI0007 ACPI0007 ACPI0007 ACPI0007; do
    printf 'ACPI %s\tACPI\\%s;*%s\t\tMicrosoft\n' "$id" "$id" "$id"
  done
  # Disks and software devices.
  printf 'Disk 1\tSCSI\\DiskSAMPLE__SSD_1TB_________1.00;SCSI\\DiskSAMPLE__SSD_1TB_________;SCSI\\DiskSAMPLE__;SCSI\\SAMPLE__SSD_1TB_________1;SAMPLE__SSD_1TB_________1;GenDisk\tSCSI\\Disk;SCSI\\RAW\tMicrosoft\n'
  printf 'Disk 2\tIDE\\DiskSAMPLE_HDD_2TB______________________1.00____;IDE\\SAMPLE_HDD_2TB______________________1.00____;IDE\\DiskSAMPLE_HDD_2TB______________________;SAMPLE_HDD_2TB______________________1.00____;GenDisk\tGenDisk\tMicrosoft\n'
  printf 'Volume manager\tROOT\\VOLMGR\t\tMicrosoft\n'
  printf 'Remote keyboard\tROOT\\RDP_KBD\t\tMicrosoft\n'
  printf 'WAN miniport\tms_ndiswanip\t\tMicrosoft\n'
  printf 'Umbus root\troot\\umbus\t\tMicrosoft\n'
  printf 'Generic software device\tSWD\\GenericRaw;SWD\\Generic\t\tMicrosoft\n'
} > "$work/machine.txt"

winwork='T:\scanbench'
run --start
run "$build/bin/scan_bench.exe" make "$winwork\\machine.txt" "$winwork\\machine.snp" | tr -d '\r' > "$work/make.txt"
devices=$(awk '/^devices/ {print $2}' "$work/make.txt")

declare -A fig
best() { if [ -z "${fig[$1]:-}" ] || [ "$2" -lt "${fig[$1]}" ]; then fig[$1]=$2; fi; }
# pass NAME: one run of the program; its wall time and its timing report's lines.
pass() {
  local name=$1 t0 t1 log key value
  rm -rf "$work/logs"
  t0=$(now_ms)
  (cd "$work" && run "$build/bin/tolvane.exe" -nogui -ls:machine.snp -nostamp > /dev/null)
  t1=$(now_ms)
  best "$name.wall" $((t1 - t0))
  log=$work/logs/log.txt
  while read -r key value; do
    best "$name.$key" "$value"
  done < <(tr -d '\r' < "$log" | awk '/^Times$/ {t = 1; next} t && /^  [a-z]+:/ {k = $1; sub(/:$/, "", k); print k, $2}')
  fig[$name.log_kib]=$(( $(stat -c %s "$log") >> 10 ))
}
rm -rf "$work/indexes"
pass cold
for round in 1 2 3; do pass warm; done
# Cold again for its best of two: the index files go first.
rm -rf "$work/indexes"
pass cold
# Relative folders, as the program named them: an index file is taken only for the
# pack it was made for, folder included.
out=$(cd "$work" && run "$build/bin/scan_bench.exe" match drivers 'indexes\VNX' machine.snp | tr -d '\r')
while read -r key value; do fig[alone.$key]=$value; done <<< "$out"
run --stop

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", 100 * a / (b < 1 ? 1 : b) }'; }
echo
echo "machine: $devices devices, ${fig[alone.device_ids]} IDs; packs: $(ls "$work/drivers" | tr '\n' ' ')(${fig[alone.pack_hwids]} hardware IDs)"
printf '%-34s %12s %12s\n' "" "cold pass" "warm pass"
printf '%-34s %12s %12s\n' "wall time of the run (ms)" "${fig[cold.wall]}" "${fig[warm.wall]}"
for key in devicescan indexes sysinfo matcher chkupdate startup indexsave indexprint total; do
  printf '%-34s %12s %12s\n' "timing report: $key (ms)" "${fig[cold.$key]:--}" "${fig[warm.$key]:--}"
done
printf '%-34s %12s %12s\n' "log (KiB)" "${fig[cold.log_kib]}" "${fig[warm.log_kib]}"
echo
printf '%-34s %12s\n' "matcher alone, build and rank (ms)" "${fig[alone.match_ms]}"
printf '%-34s %12s\n' "  candidates" "${fig[alone.candidates]}"
printf '%-34s %12s\n' "packs loaded from index files (ms)" "${fig[alone.load_ms]}"
r=$(ratio "${fig[alone.match_ms]}" "${fig[warm.total]}")
printf '%-34s %11s%%   goal < 5 %%: %s\n' "matcher / warm pass (report total)" "$r" \
  "$(awk -v x="$r" 'BEGIN { print x < 5 ? "met" : "MISSED" }')"
printf '%-34s %11s%%\n' "index load / warm pass" "$(ratio "${fig[warm.indexes]}" "${fig[warm.total]}")"
