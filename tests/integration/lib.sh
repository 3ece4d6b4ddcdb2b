# Helpers of the integration scripts: processes started with their own folders, followed through their
# logs with bounded waits, stopped by pid; every log printed on failure. Source it after setting `skirmish`.
work="$(mktemp -d "${TMPDIR:-/tmp}/skirmish-integ.XXXXXX")"
declare -A pids=()   # process name -> pid, for the processes still running
names=()             # every process started, in order, for the logs on failure
declare -A marks=()  # process name -> lines of its log that wait_for no longer looks at (see mark)
failed=0
deadline=$((SECONDS + 55))

log() { printf '[integration %3ds] %s\n' "$SECONDS" "$*"; }

dump_logs() {
  for n in "${names[@]}"; do
    printf '\n----- %s (%s) -----\n' "$n" "$work/$n.log"
    cat "$work/$n.log" 2>/dev/null
  done
  printf '\n----- end of logs -----\n'
}

cleanup() {
  local rc=$?
  for n in "${!pids[@]}"; do kill -TERM "${pids[$n]}" 2>/dev/null; done
  for n in "${!pids[@]}"; do
    for _ in $(seq 1 30); do kill -0 "${pids[$n]}" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "${pids[$n]}" 2>/dev/null
    wait "${pids[$n]}" 2>/dev/null
  done
  if [ "$rc" -ne 0 ] || [ "$failed" -ne 0 ]; then dump_logs; fi
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  failed=1
  echo "FAIL: $*" >&2
  exit 1
}

# start NAME ARGS...: runs `skirmish ARGS` in the background with its own folders; output goes to NAME.log.
start() {
  local n="$1"; shift
  mkdir -p "$work/$n/config" "$work/$n/data" "$work/$n/tmp"
  XDG_CONFIG_HOME="$work/$n/config" XDG_DATA_HOME="$work/$n/data" TMPDIR="$work/$n/tmp" \
    "$skirmish" "$@" >"$work/$n.log" 2>&1 </dev/null &
  pids[$n]=$!
  names+=("$n")
  log "started $n (pid ${pids[$n]}): skirmish $*"
}

# mark NAME: from now on wait_for looks only at the lines NAME prints after this point.
mark() { marks[$1]="$(wc -l <"$work/$1.log")"; }

# lines_of NAME: NAME's log since its mark.
lines_of() { tail -n "+$((${marks[$1]:-0} + 1))" "$work/$1.log" 2>/dev/null; }

# wait_for NAME REGEX [SECONDS]: waits until NAME's log (since its mark) has a line matching the extended REGEX.
# Fails when the wait (default 20 s, never past the run's deadline) runs out or the process exits without
# printing it.
wait_for() {
  local n="$1" re="$2" limit="${3:-20}"
  local until=$((SECONDS + limit))
  [ "$until" -gt "$deadline" ] && until=$deadline
  while :; do
    if lines_of "$n" | grep -Eq -- "$re"; then
      log "$n: $(lines_of "$n" | grep -Em1 -- "$re")"
      return 0
    fi
    if [ -n "${pids[$n]:-}" ] && ! kill -0 "${pids[$n]}" 2>/dev/null; then
      lines_of "$n" | grep -Eq -- "$re" && return 0
      fail "$n exited before printing a line matching /$re/"
    fi
    [ "$SECONDS" -ge "$until" ] && fail "$n printed no line matching /$re/ within ${limit}s"
    sleep 0.1
  done
}

# stop NAME SIGNAL: sends SIGNAL to NAME and waits (bounded) for it to exit; fails unless the exit code is 0.
stop() {
  local n="$1" sig="$2" pid="${pids[$1]}"
  kill "-$sig" "$pid" 2>/dev/null || fail "$n (pid $pid) was not running when it was to get SIG$sig"
  local until=$((SECONDS + 15))
  [ "$until" -gt "$deadline" ] && until=$deadline
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -ge "$until" ] && fail "$n did not exit within 15s of SIG$sig"
    sleep 0.1
  done
  wait "$pid"
  local rc=$?
  unset "pids[$n]"
  [ "$rc" -eq 0 ] || fail "$n exited with status $rc after SIG$sig"
  log "$n exited with status 0 after SIG$sig"
}

