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

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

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
