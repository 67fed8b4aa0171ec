#!/usr/bin/env bash
# Installs what is missing (scripts/setup.sh), then configures and builds the
# program and its tests into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
prefix=$(bash "$root/scripts/deps.sh" --print-prefix)
build=${TOLVANE_BUILD:-$root/build}
if [ ! -f "$build/build.ninja" ] || ! grep -qs "TOLVANE_DEPS:PATH=$prefix\$" "$build/CMakeCache.txt"; then
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DTOLVANE_DEPS="$prefix"
fi
cmake --build "$build" -j "$(nproc)"
