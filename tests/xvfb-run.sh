#!/bin/sh
# Runs a Windows program under Wine with real windows: a private Xvfb display and a
# Wine prefix of its own (the suite's shared prefix has a desktop without a display).
# The prefix's server and the display are stopped afterwards.
#   xvfb-run.sh <prefix folder> <work folder for drive T:> <program> [arguments]
prefix=$1
work=$2
shift 2
out=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$out" >/dev/null 2>&1 &
xpid=$!
i=0
while [ ! -s "$out" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
if [ ! -s "$out" ]; then
  echo "xvfb-run.sh: Xvfb did not start" >&2
  kill "$xpid" 2>/dev/null
  rm -f "$out"
  exit 1
fi
DISPLAY=:$(cat "$out")
WINEPREFIX=$prefix
WINEDEBUG=-all
WINEDLLOVERRIDES='mscoree,mshtml='
export DISPLAY WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
# As in the suite's prefix (cmake/wine-run.sh.in): the updater stays on the loopback
# interface with a local server, and Wine's WinHTTP takes no proxy from here.
TOLVANE_UPDATE_LOOPBACK=${TOLVANE_UPDATE_LOOPBACK:-1}
TOLVANE_UPDATE_HOST=${TOLVANE_UPDATE_HOST:-localhost:9}
export TOLVANE_UPDATE_LOOPBACK TOLVANE_UPDATE_HOST
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
mkdir -p "$prefix"
flock "$prefix.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1; wineserver -w; }'
[ -e "$prefix/dosdevices/t:" ] || ln -sfn "$work" "$prefix/dosdevices/t:"
wine "$@"
rc=$?
wineserver -k >/dev/null 2>&1
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
rm -f "$out"
exit $rc
