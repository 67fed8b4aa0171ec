# wineenv.sh (sourced after proc.sh): what every Windows program of the tests runs
# in, for the suite's shared prefix (wine-run.sh) and the window tests' prefix
# (xvfb-run.sh): the prefix, an updater that stays on 127.0.0.1, no proxies, and a
# private Xvfb display (no TCP) so that no test draws on a real desktop.

# wine_env PREFIX: exports the environment of programs run in PREFIX.
wine_env() {
  WINEPREFIX=$1
  WINEDEBUG=-all
  WINEDLLOVERRIDES='mscoree,mshtml='
  export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
  # Programs run here never reach beyond 127.0.0.1, whatever the caller's environment
  # holds: the updater's session stays on the loopback interface without DHT, local
  # discovery, UPnP or NAT-PMP, and its server is a local one (a closed port unless a
  # test names its own from inside). Wine's WinHTTP would take a proxy from here.
  TOLVANE_UPDATE_LOOPBACK=1
  TOLVANE_UPDATE_HOST=localhost:9
  export TOLVANE_UPDATE_LOOPBACK TOLVANE_UPDATE_HOST
  unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
}

# wine_prefix WORK: makes the prefix of wine_env once (under its lock, so that parallel
# first calls make it once) with drive T: on WORK: the root drive "/" that Wine maps
# to Z: answers no volume queries and prints a warning for each.
wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    flock "$WINEPREFIX.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1; wineserver -w; }'
  fi
  [ -e "$WINEPREFIX/dosdevices/t:" ] || ln -sfn "$1" "$WINEPREFIX/dosdevices/t:"
}

# The record of a display, "NUMBER PID START BOOT Xvfb", lives in a file beside the
# prefix. xvfb_ours FILE succeeds, with XVFB_NUM set, while it names a running Xvfb of
# ours and the display's socket is there. (A server that picks its own display
# number writes no lock file naming its PID: the start time is what ties the two.)
xvfb_ours() {
  XVFB_NUM=
  _xvfb_n= _xvfb_p= _xvfb_s= _xvfb_b= _xvfb_c=
  [ -s "$1" ] && read -r _xvfb_n _xvfb_p _xvfb_s _xvfb_b _xvfb_c < "$1" || return 1
  case $_xvfb_n in '' | *[!0-9]*) return 1 ;; esac
  [ -S "/tmp/.X11-unix/X$_xvfb_n" ] || return 1
  [ "$_xvfb_c" = Xvfb ] && proc_is "$_xvfb_p" "$_xvfb_s" "$_xvfb_b" "$_xvfb_c" || return 1
  XVFB_NUM=$_xvfb_n
}

# xvfb_start FILE: starts a display that lives until xvfb_stop (not only while it has
# clients: tests in one prefix come and go) and records it in FILE. Fails, with no
# record, when it does not come up within ten seconds.
xvfb_start() {
  rm -f "$1"
  _xvfb_ready=$(mktemp)
  # It inherits no lock (fd 9 is the callers' lock) and no output of the caller.
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$_xvfb_ready" 9>&- </dev/null >/dev/null 2>&1 &
  _xvfb_p=$!
  _xvfb_rec=$(proc_record "$_xvfb_p" Xvfb) || _xvfb_rec=
  _xvfb_i=0
  while [ ! -s "$_xvfb_ready" ] && [ $_xvfb_i -lt 200 ] && kill -0 "$_xvfb_p" 2>/dev/null; do
    sleep 0.05
    _xvfb_i=$((_xvfb_i + 1))
  done
  _xvfb_n=
  [ -s "$_xvfb_ready" ] && read -r _xvfb_n < "$_xvfb_ready"
  rm -f "$_xvfb_ready"
  if [ -z "$_xvfb_n" ] || [ -z "$_xvfb_rec" ]; then
    # shellcheck disable=SC2086
    [ -z "$_xvfb_rec" ] || proc_end $_xvfb_rec
    return 1
  fi
  echo "$_xvfb_n $_xvfb_rec" > "$1"
}

# xvfb_stop FILE: ends the display FILE records if it still is ours; removes FILE.
xvfb_stop() {
  _xvfb_n= _xvfb_p= _xvfb_s= _xvfb_b= _xvfb_c=
  [ -s "$1" ] && read -r _xvfb_n _xvfb_p _xvfb_s _xvfb_b _xvfb_c < "$1"
  [ "$_xvfb_c" != Xvfb ] || proc_end "$_xvfb_p" "$_xvfb_s" "$_xvfb_b" "$_xvfb_c"
  rm -f "$1"
}
