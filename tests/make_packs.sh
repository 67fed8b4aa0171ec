#!/bin/sh
# Makes the 7z driver packs of the collection-load tests with Debian's 7zz:
#   make_packs.sh OUT INFDIR
# OUT receives the packs, INFDIR holds the real INF files of the shared test data.
set -eu
out=$1
inf=$2
rm -rf "$out"
mkdir -p "$out/src"
src=$out/src
z() { 7zz a -bso0 -bsp0 "$@"; }

# A small tree of real INF files: folders, an entry at the archive root, a UTF-16
# file, and the catalog that ac97.inf names.
mkdir -p "$src/tree/net/rtl" "$src/tree/net/b57" "$src/tree/audio" "$src/tree/storage" "$src/tree/utf16"
cp "$inf/reactos-drivers/netrtl8139.inf" "$src/tree/net/rtl/"
cp "$inf/reactos-drivers/netb57xx.inf" "$src/tree/net/b57/"
cp "$inf/reactos-drivers/ac97.inf" "$src/tree/audio/"
cp "$inf/reactos-drivers/storahci.inf" "$src/tree/storage/"
cp "$inf/reactos-drivers/nvme.inf" "$src/tree/"
iconv -f UTF-8 -t UTF-16LE "$inf/reactos-drivers/usbstor.inf" > "$src/tree/utf16/body"
{ printf '\377\376'; cat "$src/tree/utf16/body"; } > "$src/tree/utf16/usbstor16.inf"
rm "$src/tree/utf16/body"
# OSAttr as a catalog stores it: the name in UTF-16 big-endian, the value 19 bytes
# after the name's second byte, in UTF-16 little-endian.
printf 'catalog\000O\000S\000A\000t\000t\000r\000\000\000\000\000\000\000\0002\000:\0006\000.\0001\000\000\000tail' \
  > "$src/tree/audio/ac97.cat"
echo "not a driver" > "$src/tree/audio/readme.txt"

(cd "$src/tree" && z "$out/solid.7z" . )
(cd "$src/tree" && z -m0=LZMA "$out/lzma.7z" . )
(cd "$src/tree" && z -m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -mb0:1 -mb0s1:2 -mb0s2:3 "$out/bcj2.7z" . )
(cd "$src/tree" && z -m0=Copy -mf=off "$out/copy.7z" . )
(cd "$src/tree" && z -ms=off "$out/nonsolid.7z" . )
# The 7z reader of the LZMA SDK's C part has no Delta filter: a failed pack.
(cd "$src/tree" && z -m0=Delta:4 -m1=LZMA "$out/delta.7z" . )

# Damaged archives: a flipped byte inside the packed data, half a file, no archive.
cp "$out/solid.7z" "$out/corrupt.7z"
printf '\125\252\125\252' | dd of="$out/corrupt.7z" bs=1 seek=200 conv=notrunc status=none
size=$(wc -c < "$out/solid.7z")
head -c $((size / 2)) "$out/solid.7z" > "$out/truncated.7z"
echo "this is not an archive" > "$out/notanarchive.7z"

# A solid block whose first INF file has a wrong CRC in the (uncompressed) header;
# the header's own CRCs are made right again, so only that file fails.
(cd "$src/tree" && z -mhc=off "$out/badcrc.7z" . )
first=$(7zz l -slt "$out/badcrc.7z" | awk '/^Path = .*\.inf$/ {p = 1} p && /^CRC = / {print $3; exit}')
python3 - "$out/badcrc.7z" "$first" <<'PY'
import struct, sys, zlib
path, crc = sys.argv[1], int(sys.argv[2], 16)
b = bytearray(open(path, 'rb').read())
off, size = struct.unpack_from('<QQ', b, 12)
head = 32 + off
at = b.find(struct.pack('<I', crc), head, head + size)
assert at >= 0
b[at] ^= 0x55
struct.pack_into('<I', b, 28, zlib.crc32(b[head:head + size]) & 0xFFFFFFFF)
struct.pack_into('<I', b, 8, zlib.crc32(b[12:32]) & 0xFFFFFFFF)
open(path, 'wb').write(b)
PY

# Entry paths that must never become INF folders.
(cd "$src/tree" && z -m0=Copy -mf=off "$out/unsafe.7z" nvme.inf net/rtl/netrtl8139.inf storage/storahci.inf audio/ac97.inf)
7zz rn -bso0 "$out/unsafe.7z" net/rtl/netrtl8139.inf "../evil/netrtl8139.inf" storage/storahci.inf "C:/storahci.inf" \
  audio/ac97.inf "/abs/ac97.inf" nvme.inf 'q"uote/nvme.inf'
(cd "$src/tree" && z -m0=Copy -mf=off "$out/unsafe.7z" net/b57/netb57xx.inf)

# Fullwidth dots, backslash, colon and quote, which a best-fit conversion to the
# ANSI code page turns into plain ones (names written in UTF-8).
fdot=$(printf '\357\274\216'); fbs=$(printf '\357\274\274')
fcolon=$(printf '\357\274\232'); fquote=$(printf '\357\274\202')
fw=$src/fullwidth
mkdir -p "$fw/$fdot$fdot$fbs$fdot$fdot$fbs" "$fw/C$fcolon$fbs" "$fw/q${fquote}uote" "$fw/ok"
cp "$inf/reactos-drivers/netrtl8139.inf" "$fw/$fdot$fdot$fbs$fdot$fdot$fbs/"
cp "$inf/reactos-drivers/storahci.inf" "$fw/C$fcolon$fbs/"
cp "$inf/reactos-drivers/ac97.inf" "$fw/q${fquote}uote/"
cp "$inf/reactos-drivers/netb57xx.inf" "$fw/ok/"
(cd "$fw" && LC_ALL=C.UTF-8 z -m0=Copy -mf=off "$out/fullwidth.7z" . )

# Thousands of INF files, more than the ring holds.
mkdir -p "$src/many"
i=0
while [ $i -lt 2500 ]; do
  d=$src/many/d$((i / 100))
  mkdir -p "$d"
  printf '[Version]\r\nDriverVer=01/02/2010,1.0.%d.0\r\n[Manufacturer]\r\n%%M%% = Models, NTx86\r\n[Models.NTx86]\r\n%%D%% = Inst, PCI\\VEN_1AF4&DEV_%04X, PCI\\VEN_1AF4&CC_0200\r\n[Inst]\r\n[Strings]\r\nM = "Maker"\r\nD = "Device %d"\r\n' \
    $i $i $i > "$d/dev$i.inf"
  i=$((i + 1))
done
(cd "$src/many" && z "$out/many.7z" . )
