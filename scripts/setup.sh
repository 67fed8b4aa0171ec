#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to cross-build and test the program,
# then builds the third-party libraries from Debian source packages (scripts/deps.sh).
# Run as root. Safe to run again: every step is skipped when already done.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

need_pkgs=(
  build-essential cmake ninja-build pkg-config dpkg-dev
  mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  gcc-mingw-w64-i686-posix gcc-mingw-w64-x86-64-posix
  wine wine32:i386 wine64
  xvfb xauth imagemagick 7zip
  libboost-dev googletest
  pci.ids usb.ids python3
  openssl opentracker aria2 mktorrent
)
# openssl, opentracker, aria2 and mktorrent make the updater tests' loopback swarm
# (tests/swarm.sh), which runs its own tracker on 127.0.0.1.

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  apt_update_needed=1
fi
for p in "${need_pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# deb-src entry for bookworm main, so that apt-get source finds the libraries' sources
src_list=/etc/apt/sources.list.d/tolvane-src.sources
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  cat > "$src_list" <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt_update_needed=1
fi

if [ ${#missing[@]} -gt 0 ] || [ "${apt_update_needed:-0}" = 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
fi

# The package starts a tracker on every interface where systemd runs: the tests need
# none of it.
if command -v systemctl >/dev/null && systemctl is-enabled opentracker.service >/dev/null 2>&1; then
  systemctl disable --now opentracker.service >/dev/null 2>&1 || true
fi

bash "$here/deps.sh"
