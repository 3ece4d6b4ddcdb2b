#!/usr/bin/env bash
# End to end: two `skirmish server` processes share one room directory in a Redis of the script's own.
# Each lists the other's room; a bot connected to the first joins the room on the second and plays;
# killing the second takes its room out of the first's list within the expiry; stopping Redis and
# starting it again (empty) loses no room. Skipped (77) when redis-server is not installed.
# Usage: server_directory_redis.sh PATH/TO/skirmish
set -uo pipefail

skirmish="${1:?usage: server_directory_redis.sh PATH/TO/skirmish}"
[ -x "$skirmish" ] || { echo "not an executable: $skirmish" >&2; exit 2; }
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/redis.sh"
need_redis

start_redis redis
directory="redis://127.0.0.1:$redis_port"
server_args=(server --bind 127.0.0.1 --port 0 --status-port 0 --status-interval 0.5 --workers 2
             --ticket-key integration-ticket-key-0123456789 --directory "$directory" --directory-expiry 2)

port_of() { sed -nE 's/.*room service listening on 127\.0\.0\.1:([0-9]+).*/\1/p' "$work/$1.log" | head -n1; }
status_port_of() { sed -nE 's|.*status endpoint on http://127\.0\.0\.1:([0-9]+).*|\1|p' "$work/$1.log" | head -n1; }
# status_of NAME: NAME's /status page (bash's own TCP, no HTTP client needed).
status_of() {
  local p
  p="$(status_port_of "$1")"
  exec 3<>"/dev/tcp/127.0.0.1/$p" || return 1
  printf 'GET /status HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
  cat <&3
  exec 3<&-
}

start second "${server_args[@]}"
wait_for second 'directory: process p[0-9a-f]+ registered in redis 127\.0\.0\.1' 15
wait_for second 'room service listening on 127\.0\.0\.1:[0-9]+' 5
second_port="$(port_of second)"
start maker bot --server "127.0.0.1:$second_port" --create --name Maker
wait_for maker '^bot Maker: in room ".+" as Maker$' 20
room_b="$(sed -nE 's/^bot Maker: in room "(.+)" as Maker$/\1/p' "$work/maker.log" | head -n1)"

start first "${server_args[@]}"
wait_for first 'room service listening on 127\.0\.0\.1:[0-9]+' 15
first_port="$(port_of first)"
# A room created through the first lobby stays with the first process: it holds fewer players.
start keeper bot --server "127.0.0.1:$first_port" --create --name Keeper
wait_for keeper '^bot Keeper: in room ".+" as Keeper$' 20
room_a="$(sed -nE 's/^bot Keeper: in room "(.+)" as Keeper$/\1/p' "$work/keeper.log" | head -n1)"
wait_for first 'status: .*directory: 2 processes, 1 rooms elsewhere' 10
wait_for second 'status: .*directory: 2 processes, 1 rooms elsewhere' 10
status_of first | grep -q "\"name\": \"$room_b\"" || fail "the first process does not list \"$room_b\": $(status_of first)"
status_of second | grep -q "\"name\": \"$room_a\"" || fail "the second process does not list \"$room_a\""

# A bot of the first lobby joins the oldest open room at random: the second's.
start joiner bot --server "127.0.0.1:$first_port" --name Joiner
wait_for first "client [0-9]+ \\(Joiner\\) sent to worker [0-9]+ of process p[0-9a-f]+ for room \"$room_b\"" 20
wait_for joiner "^bot Joiner: in room \"$room_b\" as Joiner$" 20
wait_for joiner '^bot Joiner: spawned$' 20
wait_for maker '^bot Maker: players in the room: (Maker, Joiner|Joiner, Maker)$' 10

# The second dies without a word: its keys expire and its room leaves the first's list.
kill -KILL "${pids[second]}"
wait "${pids[second]}" 2>/dev/null
unset "pids[second]"
log "killed second"
mark first
wait_for first 'status: .*directory: 1 processes, 0 rooms elsewhere' 6

# Redis goes away and comes back empty: the first keeps and lists its room, then registers it again.
start third "${server_args[@]}"
wait_for third 'status: .*directory: 2 processes, 1 rooms elsewhere' 10
mark first
mark third
stop_redis redis
wait_for first 'warning: directory: lost the connection' 5
wait_for first 'status: .*directory lost \(only this process.s rooms are listed\)' 5
start_redis redis2 "$redis_port"
wait_for first 'directory: redis 127\.0\.0\.1:[0-9]+ is back: this process.s 1 rooms are registered again' 10
wait_for third 'directory: redis 127\.0\.0\.1:[0-9]+ is back' 10
mark third
wait_for third 'status: .*directory: 2 processes, 1 rooms elsewhere' 10
status_of third | grep -q "\"name\": \"$room_a\"" || fail "after Redis came back the third does not list \"$room_a\""

stop first INT
grep -Eq 'directory: process p[0-9a-f]+ left the directory' "$work/first.log" || fail "the first did not leave the directory"
stop third INT
log "passed"
