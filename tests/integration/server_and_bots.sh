#!/usr/bin/env bash
# End-to-end check of the one binary on 127.0.0.1: a real `skirmish server` and two `skirmish bot`s as separate
# processes, followed through their log lines. Usage: server_and_bots.sh PATH/TO/skirmish
#
# Every wait is bounded (the whole run stays under a minute even on a slow machine); nothing is timed beyond that.
# Each process gets its own settings, data and temp folders; on exit the script stops only the processes it
# started, by pid, and on failure it prints every process's log.
set -uo pipefail

skirmish="${1:?usage: server_and_bots.sh PATH/TO/skirmish}"
[ -x "$skirmish" ] || { echo "not an executable: $skirmish" >&2; exit 2; }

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

# --- the command line -----------------------------------------------------------------------------------------
out="$("$skirmish" --version 2>&1)" || fail "skirmish --version exited non-zero"
grep -Eq '^skirmish [0-9]+\.[0-9]+\.[0-9]+' <<<"$out" || fail "skirmish --version printed \"$out\""
"$skirmish" --help >/dev/null 2>&1 || fail "skirmish --help exited non-zero"
"$skirmish" --no-such-flag >/dev/null 2>&1 && fail "skirmish --no-such-flag exited 0"
"$skirmish" bot --no-such-flag >/dev/null 2>&1 && fail "skirmish bot --no-such-flag exited 0"
"$skirmish" server --port 70000 >/dev/null 2>&1 && fail "skirmish server --port 70000 exited 0"
log "the command line: --version, --help and bad flags answer as they should"

# --- the server -----------------------------------------------------------------------------------------------
start server server --bind 127.0.0.1 --port 0 --status-interval 1 --status-port 0
wait_for server 'room service listening on 127\.0\.0\.1:[0-9]+' 15
port="$(sed -nE 's/.*room service listening on 127\.0\.0\.1:([0-9]+).*/\1/p' "$work/server.log" | head -n1)"
[ -n "$port" ] && [ "$port" -gt 0 ] || fail "no port in the server's start line"
log "server listens on port $port"

# --- bot A creates a room and spawns --------------------------------------------------------------------------
# No time limit: the match must not end (and the room move to another map) while the test runs.
start alpha bot --server "127.0.0.1:$port" --name Alpha --create --time-limit 0
wait_for alpha '^bot Alpha: in room ".+" as Alpha$'
room="$(sed -nE 's/^bot Alpha: in room "(.+)" as Alpha$/\1/p' "$work/alpha.log" | head -n1)"
wait_for alpha '^bot Alpha: spawned$'
wait_for server "room \"$room\" created by client [0-9]+ \\(Alpha\\)" 5

# --- bot B joins the same room and spawns ---------------------------------------------------------------------
start bravo bot --server "127.0.0.1:$port" --name Bravo
wait_for bravo "^bot Bravo: in room \"$room\" as Bravo$"
wait_for bravo '^bot Bravo: spawned$'
wait_for server "client [0-9]+ \\(Bravo\\) entered room \"$room\"" 5
[ "$(grep -Ec 'client [0-9]+ connected from 127\.0\.0\.1' "$work/server.log")" -ge 2 ] ||
  fail "the server log does not show two connects from 127.0.0.1"
wait_for server '^status: 2 clients, 1 rooms' 10

# --- they see each other --------------------------------------------------------------------------------------
wait_for alpha 'Bravo joined the game' 10
wait_for alpha '^bot Alpha: players in the room: (Alpha, Bravo|Bravo, Alpha)$' 10
wait_for bravo '^bot Bravo: players in the room: (Alpha, Bravo|Bravo, Alpha)$' 10

# --- bot B leaves: the server and bot A hear of it ------------------------------------------------------------
mark alpha
stop bravo INT
grep -q '^bot Bravo: stopped$' "$work/bravo.log" || fail "bot Bravo did not say it stopped"
wait_for server "client [0-9]+ \\(Bravo\\) (left room \"$room\"|disconnected)" 10
wait_for alpha 'Bravo left the game' 10
wait_for alpha '^bot Alpha: players in the room: Alpha$' 10

# --- bot A leaves: the room closes ----------------------------------------------------------------------------
stop alpha TERM
wait_for server "room \"$room\" closed: last player left" 10

# --- SIGINT stops the server cleanly --------------------------------------------------------------------------
stop server INT
grep -Eq '(^| )room service stopped$' "$work/server.log" || fail "the server did not say it stopped"

log "passed"
