#!/usr/bin/env bash
# Renders what the drawing code paints (every box of the built-in theme, the image
# rules, the main window's panels, the list window over a realistic desktop in several
# states and styles, each popup) into off-screen canvases under Wine, shows the Update
# dialog and the program's own windows in their key states on a display, and writes
# them as PNG files into build/screens/, for a person to look at.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOLVANE_BUILD:-$root/build}
bash "$root/scripts/build.sh"
out=$build/screens
rm -rf "$out"
mkdir -p "$out/data/themes"
# The built-in theme names its check boxes in the themes folder.
cp -r "$root/resources/themes/metallic" "$out/data/themes/"
winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }
"$build/wine-run.sh" "$build/bin/screens.exe" "$(winpath "$out")" "$(winpath "$out/data")"
# The Update dialog is a real window: it is shown on a display of its own, in the
# prefix of the window tests, where Wine draws the window frames itself.
xrun() { sh "$root/tests/xvfb-run.sh" "$build/wineprefix-x" "$build/testwork" "$@"; }
mkdir -p "$build/testwork"
xrun reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
xrun "$build/bin/upddialog_screen.exe" "$(winpath "$out")"
# The program itself over the sample packs: the licence dialog, the main window, a
# hint, the comparison and alternatives popups, the item menu and expert mode.
xrun "$build/bin/gui_screens.exe" "$(winpath "$out")"
for bmp in "$out"/*.bmp; do
  convert "$bmp" "${bmp%.bmp}.png"
  rm -f "$bmp"
done
rm -rf "$out/data"
ls -1 "$out"
