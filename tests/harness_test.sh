#!/bin/sh
# harness_test.sh SCRATCH WINE_RUN: the test harness's own scripts, over a scratch
# folder: wine-run.sh (WINE_RUN, configured for SCRATCH/prefix), xvfb-run.sh and the
# swarm's stop. Wine itself is not run: stand-ins for wine, wineserver and wineboot
# print the environment they were given; the Xvfb displays are real.
set -u
scratch=$1
wine_run=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/proc.sh"
. "$here/wineenv.sh"
# What a run of this test that was killed left running is ended by its records.
for f in "$scratch/prefix.display" "$scratch/xprefix.display"; do [ -f "$f" ] && xvfb_stop "$f"; done
if [ -f "$scratch/mine" ]; then
  while read -r p s b n; do proc_end "$p" "$s" "$b" "$n"; done < "$scratch/mine"
fi
rm -rf "$scratch"
mkdir -p "$scratch/bin" "$scratch/work" "$scratch/pids"
scratch=$(cd "$scratch" && pwd)
prefix=$scratch/prefix
xprefix=$scratch/xprefix
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

# Stand-ins. "wine hang" records its id and waits; "wine rc N" ends with N.
cat > "$scratch/bin/wineboot" <<'SH'
#!/bin/sh
mkdir -p "$WINEPREFIX/dosdevices" && : > "$WINEPREFIX/system.reg"
SH
# The server stand-in keeps its state in a file: "-p" starts it (2 when one runs).
cat > "$scratch/bin/wineserver" <<'SH'
#!/bin/sh
case ${1:-} in
  -k) rm -f "$STUB_SERVER" ;;
  -p*) [ -e "$STUB_SERVER" ] && exit 2; : > "$STUB_SERVER" ;;
esac
exit 0
SH
cat > "$scratch/bin/wine" <<'SH'
#!/bin/sh
echo "$* >$(readlink /proc/$$/fd/1)" >> "$STUB_LOG"
live=no
[ -n "${DISPLAY:-}" ] && [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ] && live=yes
echo "DISPLAY=${DISPLAY:-} live=$live PREFIX=$WINEPREFIX LOOPBACK=$TOLVANE_UPDATE_LOOPBACK HOST=$TOLVANE_UPDATE_HOST PROXY=${http_proxy:-none}"
case ${1:-} in
  hang) echo $$ > "$STUB_PIDS/wine.$$"; exec sleep 300 ;;
  rc) exit "$2" ;;
esac
exit 0
SH
chmod +x "$scratch/bin/"*
PATH=$scratch/bin:$PATH
STUB_PIDS=$scratch/pids
STUB_SERVER=$scratch/server.up
STUB_LOG=$scratch/wine.log
export PATH STUB_PIDS STUB_SERVER STUB_LOG

# Processes of this test, recorded as they start and ended by their records at the end.
mine=$scratch/mine
: > "$mine"
sleeper() {
  sleep 300 </dev/null >/dev/null 2>&1 &
  last=$!
  proc_record "$last" sleep >> "$mine"
}
cleanup() {
  while read -r p s b n; do proc_end "$p" "$s" "$b" "$n"; done < "$mine"
  for f in "$prefix.display" "$xprefix.display"; do [ -f "$f" ] && xvfb_stop "$f"; done
}
trap cleanup EXIT
alive() { [ -n "$(proc_start "$1")" ]; }
# The Xvfb a display record names, if it runs: its id, else nothing.
recorded_xvfb() {
  n= p= rest=
  [ -s "$1" ] && read -r n p rest < "$1"
  [ -n "$p" ] && alive "$p" && [ "$(cat "/proc/$p/comm" 2>/dev/null)" = Xvfb ] && echo "$p"
  return 0
}

# Stale display records: a live process that is not the display (old form, wrong
# start time, right start time but not an Xvfb) is neither used nor ended.
sleeper
s_start=$(proc_start "$last")
boot=$(proc_boot)
for rec in "0 $last" "0 $last 1 $boot Xvfb" "0 $last $s_start $boot Xvfb"; do
  echo "$rec" > "$prefix.display"
  "$wine_run" --start
  x=$(recorded_xvfb "$prefix.display")
  [ -n "$x" ] && [ "$x" != "$last" ] || fail "stale record \"$rec\": --start started no display"
  out=$("$wine_run" prog.exe)
  case $out in *"live=yes"*) ;; *) fail "stale record \"$rec\": a program got no live display: $out" ;; esac
  "$wine_run" --stop
  alive "$last" || fail "stale record \"$rec\": its process was ended"
  [ -z "$x" ] || ! alive "$x" || fail "stale record \"$rec\": --stop left its display running"
  [ ! -e "$prefix.display" ] || fail "stale record \"$rec\": --stop left the record"
done

# The display outlives its clients: a program that leaves it does not end it for the
# next one.
"$wine_run" --start
x=$(recorded_xvfb "$prefix.display")
n=$(cut -d' ' -f1 "$prefix.display" 2>/dev/null)
python3 - "$n" <<'PY' || fail "no X client could connect to display :$n"
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect("/tmp/.X11-unix/X" + sys.argv[1])
s.sendall(b"l\0\x0b\0\0\0\0\0\0\0\0\0")  # connection set-up, protocol 11.0, no auth
ok = s.recv(8)[:1] == b"\x01"
s.close()
sys.exit(0 if ok else 1)
PY
sleep 0.5
out=$("$wine_run" prog.exe)
[ "$out" != "${out#DISPLAY=:$n live=yes}" ] || fail "after its last client left, display :$n was gone: $out"

# The environment: whatever the caller exports, programs stay on the loopback
# interface and take no proxy.
out=$(TOLVANE_UPDATE_LOOPBACK=0 TOLVANE_UPDATE_HOST=example.org:443 http_proxy=http://example.org:3128 \
      "$wine_run" prog.exe)
want="PREFIX=$prefix LOOPBACK=1 HOST=localhost:9 PROXY=none"
case $out in *"$want") ;; *) fail "wine-run.sh passed \"$out\", not \"... $want\"" ;; esac

# A call that finds no server starts it, and the service processes, on none of the
# caller's output (what reads it would wait for them); a later call leaves it be.
rm -f "$STUB_SERVER"
: > "$STUB_LOG"
"$wine_run" first.exe | cat > /dev/null
"$wine_run" second.exe | cat > /dev/null
log=$(cat "$STUB_LOG")
case $log in
  "cmd /c exit >/dev/null
first.exe >pipe:"*"
second.exe >pipe:"*) ;;
  *) fail "a first call without a server ran: $log" ;;
esac

# A run still going keeps the display; a run that died does not: the users file holds
# the old count of a run that died and a live run, which then ends.
"$wine_run" --stop
sleeper
printf '1\n%s\n' "$(proc_record "$last" sleep)" > "$prefix.users"
"$wine_run" --start
x=$(recorded_xvfb "$prefix.display")
"$wine_run" --stop
[ -n "$x" ] && alive "$x" || fail "the display was ended while another run was still going"
kill "$last"
while alive "$last"; do sleep 0.05; done
"$wine_run" --stop
[ -z "$x" ] || ! alive "$x" || fail "the display outlived the last run"
[ ! -e "$prefix.display" ] || fail "the last --stop left the display record"

# xvfb-run.sh: its own display, the same environment, the program's exit code.
out=$(TOLVANE_UPDATE_LOOPBACK=0 TOLVANE_UPDATE_HOST=example.org:443 http_proxy=http://example.org:3128 \
      timeout 60 sh "$here/xvfb-run.sh" "$xprefix" "$scratch/work" rc 5)
rc=$?
[ $rc -eq 5 ] || fail "xvfb-run.sh ended with $rc, not the program's 5"
want="live=yes PREFIX=$xprefix LOOPBACK=1 HOST=localhost:9 PROXY=none"
case $out in "DISPLAY=:"*" $want") ;; *) fail "xvfb-run.sh passed \"$out\", not \"DISPLAY=:N $want\"" ;; esac
[ "$(readlink "$xprefix/dosdevices/t:")" = "$scratch/work" ] || fail "xvfb-run.sh made no drive T:"

# A run of xvfb-run.sh that was killed leaves its display: the next run ends it.
sh "$here/xvfb-run.sh" "$xprefix" "$scratch/work" hang > "$scratch/hang.out" 2>&1 &
killed=$!
proc_record "$killed" sh >> "$mine"
i=0
while ! ls "$STUB_PIDS"/wine.* >/dev/null 2>&1 && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
for f in "$STUB_PIDS"/wine.*; do [ -f "$f" ] && proc_record "$(cat "$f")" sleep >> "$mine"; done
x=$(recorded_xvfb "$xprefix.display")
kill -9 "$killed"
wait "$killed" 2>/dev/null
[ -n "$x" ] && alive "$x" || fail "the killed xvfb-run.sh had no display running"
out=$(timeout 60 sh "$here/xvfb-run.sh" "$xprefix" "$scratch/work" rc 0) || fail "xvfb-run.sh after a killed run failed: $out"
[ -z "$x" ] || ! alive "$x" || fail "the display of a killed xvfb-run.sh was left running"
[ ! -e "$xprefix.display" ] || fail "xvfb-run.sh left its display record"

# The swarm's stop ends what its records still name, and nothing else.
sw=$scratch/swarm
mkdir -p "$sw"
sleeper
stranger=$last
sleeper
ours=$last
echo "$stranger" > "$sw/old.pid"
echo "$stranger 1 $boot sleep" > "$sw/wrongstart.pid"
echo "$stranger $(proc_start "$stranger") $boot opentracker" > "$sw/othername.pid"
proc_record "$ours" sleep > "$sw/ours.pid"
sh "$here/swarm.sh" stop "$sw" || fail "swarm.sh stop failed"
alive "$stranger" || fail "swarm.sh stop ended a process its records did not name"
i=0
while alive "$ours" && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
alive "$ours" && fail "swarm.sh stop did not end the process it recorded"
[ -z "$(ls "$sw"/*.pid 2>/dev/null)" ] || fail "swarm.sh stop left pid files: $(ls "$sw")"

[ $failed -eq 0 ] && echo "harness: all checks passed"
exit $((failed > 0))
