#!/bin/sh
# Draws the built-in theme's pictures with ImageMagick and writes them as lossless
# WebP: the expand arrows (resources 205 to 208), the emblem (resource 211) and the
# check boxes that the built-in theme names in its folder of the themes folder.
# The results are committed; run this again only to change a picture.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$here
themes=$here/../themes/metallic
mkdir -p "$themes"

# A 32 x 32 metallic disc with a sheen, a dark rim and a chevron.
# $1 file, $2 chevron points, $3 and $4 the gradient's top and bottom, $5 chevron colour
arrow() {
  convert -size 32x32 gradient:"$3-$4" \
    \( -size 32x32 xc:none -fill '#ffffff' -draw "ellipse 15.5,10 10,6 0,360" \
       -channel A -evaluate multiply 0.55 +channel -blur 0x1.2 \) -compose over -composite \
    \( -size 32x32 xc:black -fill white -draw "circle 15.5,15.5 15.5,1" \) \
    -alpha off -compose CopyOpacity -composite \
    -compose over -fill none -stroke '#5a5a5a' -strokewidth 1.2 -draw "circle 15.5,15.5 15.5,1.6" \
    -stroke "$5" -strokewidth 3.2 -draw "stroke-linecap round stroke-linejoin round polyline $2" \
    -strip -define webp:lossless=true "$1"
}
arrow "$out/expand_up.webp"     "10,19 16,13 22,19" '#f6f6f6' '#8e8e8e' '#2e2e2e'
arrow "$out/expand_down.webp"   "10,13 16,19 22,13" '#f6f6f6' '#8e8e8e' '#2e2e2e'
arrow "$out/expand_up_h.webp"   "10,19 16,13 22,19" '#ffffff' '#a8b4a8' '#107a10'
arrow "$out/expand_down_h.webp" "10,13 16,19 22,13" '#ffffff' '#a8b4a8' '#107a10'

# A 19 x 19 rounded metallic square; extra drawing arguments follow the file name.
checkbox() {
  file=$1
  shift
  convert -size 19x19 gradient:'#ffffff-#b4b4bc' \
    \( -size 19x19 xc:black -fill white -draw "roundrectangle 0.5,0.5 17.5,17.5 4,4" \) \
    -alpha off -compose CopyOpacity -composite \
    -compose over -fill none -stroke '#4c4c54' -strokewidth 1 -draw "roundrectangle 1,1 17,17 3.5,3.5" \
    "$@" -strip -define webp:lossless=true "$file"
}
checkbox "$themes/unchecked.webp"
checkbox "$themes/checked.webp" -stroke '#1c6a1c' -strokewidth 2.6 \
  -draw "stroke-linecap round stroke-linejoin round polyline 5,9.5 8.2,13 14,5.5"

# The program's emblem: a "T" on a 48 x 48 metallic tile with a green dot.
convert -size 48x48 gradient:'#f8f8fa-#7c7c84' \
  \( -size 48x48 xc:black -fill white -draw "roundrectangle 1,1 46,46 10,10" \) \
  -alpha off -compose CopyOpacity -composite \
  -compose over -fill none -stroke '#505058' -strokewidth 1.5 -draw "roundrectangle 1.5,1.5 45.5,45.5 9.5,9.5" \
  -fill '#3a3a44' -stroke none -draw "rectangle 12,12 36,18" -draw "rectangle 21,12 27,37" \
  -fill '#30a030' -draw "circle 36,36 36,31" \
  -strip -define webp:lossless=true "$out/logo.webp"
