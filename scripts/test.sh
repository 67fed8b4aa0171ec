#!/usr/bin/env bash
# Sets up the machine, builds, and runs the whole test suite under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
build=${TOLVANE_BUILD:-$root/build}
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --timeout 300
