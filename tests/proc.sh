# proc.sh (sourced): tells a process the harness started from one that merely has its
# old id. A record is "PID START BOOT NAME": its start time in clock ticks since boot,
# the boot it belongs to and the base name of its program. A process is only ever
# ended while all four still match, so a stale record (a run that died, a reboot, a
# reused id) ends nothing.

# proc_boot: the id of this boot, or "-" where the system gives none.
_proc_boot_id=-
read -r _proc_boot_id 2>/dev/null < /proc/sys/kernel/random/boot_id || _proc_boot_id=-
proc_boot() {
  echo "$_proc_boot_id"
}

# proc_start PID: the start time of a live process; nothing for a zombie or none.
proc_start() {
  case $1 in '' | *[!0-9]*) return 0 ;; esac
  # The name in parentheses may hold blanks and parentheses: fields count after the last.
  awk '{ sub(/^.*\) /, ""); if ($1 != "Z" && $1 != "X") print $20 }' "/proc/$1/stat" 2>/dev/null || true
}

# proc_name PID: the base name of its program (its first argument).
proc_name() {
  case $1 in '' | *[!0-9]*) return 0 ;; esac
  tr '\0' '\n' 2>/dev/null < "/proc/$1/cmdline" | sed -n '1{s|.*/||;p;q;}' || true
}

# proc_record PID NAME: the record of a process just started; fails when it is gone.
proc_record() {
  _proc_s=$(proc_start "$1")
  [ -n "$_proc_s" ] || return 1
  echo "$1 $_proc_s $(proc_boot) $2"
}

# proc_is PID START BOOT NAME: succeeds while the record still names that process.
proc_is() {
  [ -n "${1:-}" ] && [ -n "${2:-}" ] && [ -n "${3:-}" ] && [ -n "${4:-}" ] || return 1
  [ "$3" = "$_proc_boot_id" ] && [ "$(proc_start "$1")" = "$2" ] && [ "$(proc_name "$1")" = "$4" ]
}

# proc_end PID START BOOT NAME: ends the process the record names, waiting up to five
# seconds for it to go (then kills it); does nothing for a stale record. Once it is
# known to be that process the start time alone follows it: an exiting process
# shows an empty command line well before it is gone.
proc_end() {
  proc_is "$@" || return 0
  kill "$1" 2>/dev/null || true
  _proc_i=0
  while [ $_proc_i -lt 50 ] && [ "$(proc_start "$1")" = "$2" ]; do sleep 0.1; _proc_i=$((_proc_i + 1)); done
  if [ "$(proc_start "$1")" = "$2" ]; then kill -9 "$1" 2>/dev/null || true; fi
  _proc_i=0
  while [ $_proc_i -lt 50 ] && [ "$(proc_start "$1")" = "$2" ]; do sleep 0.1; _proc_i=$((_proc_i + 1)); done
  return 0
}

# pidfile_write FILE PID NAME: records a process the caller just started in FILE.
pidfile_write() {
  proc_record "$2" "$3" > "$1" || echo "$2" > "$1"
}

# pidfile_end FILE: ends the process FILE records if it still is that one; removes FILE.
pidfile_end() {
  _proc_p= _proc_s= _proc_b= _proc_n=
  read -r _proc_p _proc_s _proc_b _proc_n 2>/dev/null < "$1" || true
  proc_end "$_proc_p" "$_proc_s" "$_proc_b" "$_proc_n"
  rm -f "$1"
}
