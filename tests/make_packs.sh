#!/bin/sh
# Makes the 7z driver packs of the collection-load tests with Debian's 7zz:
#   make_packs.sh OUT INFDIR [CORPUS]
# OUT receives the packs, INFDIR holds the INF fixtures of tests/data/inf. When the
# extra corpus of real INF files (CORPUS) exists, OUT also gets corpus.7z of it.
set -eu
out=$1
inf=$2
corpus=${3:-}
rm -rf "$out"
mkdir -p "$out/src"
src=$out/src
z() { 7zz a -bso0 -bsp0 "$@"; }
# UTF-8 text as UTF-16 LE with its byte-order mark.
utf16() { printf '\377\376'; iconv -f UTF-8 -t UTF-16LE "$1"; }

# A small tree of INF files: folders, an entry at the archive root, a UTF-16 file,
# a UTF-8 one with a byte-order mark, and the catalogs that two of them name.
mkdir -p "$src/tree/net/lan" "$src/tree/net/wlan" "$src/tree/video" "$src/tree/storage" "$src/tree/utf16"
cp "$inf/network.inf" "$src/tree/net/lan/"
cp "$inf/wlan.inf" "$src/tree/net/wlan/"
cp "$inf/display.inf" "$src/tree/video/"
cp "$inf/storage.inf" "$src/tree/storage/"
cp "$inf/chipset.inf" "$src/tree/"
utf16 "$inf/camera.inf" > "$src/tree/utf16/camera16.inf"
# OSAttr as a catalog stores it: the name in UTF-16 big-endian, the value 19 bytes
# after the name's second byte, in UTF-16 little-endian.
osattr() {  # osattr VALUE: the value's characters, each followed by a 0 byte
  printf 'catalog\000O\000S\000A\000t\000t\000r\000\000\000\000\000\000\000\000'
  printf '%s' "$1" | sed 's/./&\n/g' | while IFS= read -r c; do [ -n "$c" ] && printf '%s\000' "$c"; done
  printf '\000\000tail'
}
osattr '2:6.1' > "$src/tree/net/lan/tarnnet.cat"
osattr '2:6.1,2:10.0' > "$src/tree/video/nvkdisp64.cat"
echo "not a driver" > "$src/tree/net/lan/readme.txt"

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
(cd "$src/tree" && z -m0=Copy -mf=off "$out/unsafe.7z" chipset.inf net/lan/network.inf storage/storage.inf video/display.inf)
7zz rn -bso0 "$out/unsafe.7z" net/lan/network.inf "../evil/network.inf" storage/storage.inf "C:/storage.inf" \
  video/display.inf "/abs/display.inf" chipset.inf 'q"uote/chipset.inf'
(cd "$src/tree" && z -m0=Copy -mf=off "$out/unsafe.7z" net/wlan/wlan.inf)

# Fullwidth dots, backslash, colon and quote, which a best-fit conversion to the
# ANSI code page turns into plain ones (names written in UTF-8).
fdot=$(printf '\357\274\216'); fbs=$(printf '\357\274\274')
fcolon=$(printf '\357\274\232'); fquote=$(printf '\357\274\202')
fw=$src/fullwidth
mkdir -p "$fw/$fdot$fdot$fbs$fdot$fdot$fbs" "$fw/C$fcolon$fbs" "$fw/q${fquote}uote" "$fw/ok"
cp "$inf/network.inf" "$fw/$fdot$fdot$fbs$fdot$fdot$fbs/"
cp "$inf/storage.inf" "$fw/C$fcolon$fbs/"
cp "$inf/display.inf" "$fw/q${fquote}uote/"
cp "$inf/wlan.inf" "$fw/ok/"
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

# The extra corpus, when there is one.
if [ -n "$corpus" ] && [ -d "$corpus" ]; then
  (cd "$corpus" && z "$out/corpus.7z" -r '*.inf')
fi
