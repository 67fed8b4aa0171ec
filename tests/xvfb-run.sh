#!/bin/sh
# Runs a Windows program under Wine with real windows: a private Xvfb display and a
# Wine prefix of its own, in the environment of the suite's prefix (wineenv.sh). Runs
# in one prefix take turns; the prefix's server and the display are stopped afterwards.
#   xvfb-run.sh <prefix folder> <work folder for drive T:> <program> [arguments]
here=$(cd "$(dirname "$0")" && pwd)
. "$here/proc.sh"
. "$here/wineenv.sh"
prefix=$1
work=$2
shift 2
mkdir -p "$prefix"
wine_env "$prefix"
# The turn is held on fd 8, which nothing started here inherits: a program left
# running by a run that was killed must not keep the next run waiting.
exec 8>"$prefix.run.lock"
flock -w 900 8 || { echo "xvfb-run.sh: $prefix stayed busy" >&2; exit 1; }
# A record left here is a run that was killed before it could stop: its display is
# ended if it is still that server, and its Wine server, whose desktop is on it.
display="$prefix.display"
if [ -e "$display" ]; then
  xvfb_stop "$display"
  wineserver -k >/dev/null 2>&1 8>&-
fi
if ! xvfb_start "$display" 8>&-; then
  echo "xvfb-run.sh: Xvfb did not start" >&2
  exit 1
fi
xvfb_ours "$display"
DISPLAY=:$XVFB_NUM
export DISPLAY
wine_prefix "$work" 8>&-
wine "$@" 8>&-
rc=$?
wineserver -k >/dev/null 2>&1 8>&-
xvfb_stop "$display"
exit $rc
