#!/bin/sh
# Makes the sample driver packs: every folder of SRC becomes OUT/<folder>.7z, made by
# Debian's 7zz. A file "<name>.cat.osattr" becomes the catalog "<name>.cat" that
# carries its text as the OS attribute, as a signed catalog stores it (the name in
# big-endian UTF-16, the value in little-endian UTF-16 19 bytes on).
#   sh tests/make_samples.sh SRC OUT
set -eu
src=$1
out=$2
stage=$out/.stage
rm -rf "$stage"
mkdir -p "$stage" "$out"
for dir in "$src"/*/; do
  pack=$(basename "$dir")
  cp -R "$dir" "$stage/$pack"
  find "$stage/$pack" -name '*.cat.osattr' | while IFS= read -r attr; do
    cat=${attr%.osattr}
    {
      printf '0\202\000\000\006\011\052\206\110\206\367\015\001\007\002'
      printf '\000O\000S\000A\000t\000t\000r\000\000\000\002\000\000\000\000'
      tr -d '\r\n' < "$attr" | iconv -f ASCII -t UTF-16LE
      printf '\000\000\060\202'
    } > "$cat"
    rm "$attr"
  done
  rm -f "$out/$pack.7z.tmp"
  (cd "$stage/$pack" && 7zz a -bso0 -bsp0 -y "$out/$pack.7z.tmp" . >/dev/null)
  mv "$out/$pack.7z.tmp" "$out/$pack.7z"
done
rm -rf "$stage"
