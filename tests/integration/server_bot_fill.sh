#!/usr/bin/env bash
# End to end: `skirmish server --bots 4` keeps its room at four players with bots it hosts; a person (a
# `skirmish bot` process) joining the full room makes one bot leave and gets the master role; when the person
# leaves, a bot comes back. Usage: server_bot_fill.sh PATH/TO/skirmish
set -uo pipefail

skirmish="${1:?usage: server_bot_fill.sh PATH/TO/skirmish}"
[ -x "$skirmish" ] || { echo "not an executable: $skirmish" >&2; exit 2; }
source "$(dirname "$0")/lib.sh"

start server server --bind 127.0.0.1 --port 0 --status-interval 1 --status-port 0 --bots 4 --bot-time-limit 0
wait_for server 'room service listening on 127\.0\.0\.1:[0-9]+' 15
port="$(sed -nE 's/.*room service listening on 127\.0\.0\.1:([0-9]+).*/\1/p' "$work/server.log" | head -n1)"
wait_for server 'bots: keeping each room at 4 players' 5
wait_for server 'bots: [^ ]+ creates a room' 10
# Four bots and the scout that watches the lobby.
wait_for server 'status: 5 clients, 1 rooms' 30
room="$(sed -nE 's/.*bots: [^ ]+ joins "(.+)".*/\1/p' "$work/server.log" | head -n1)"
[ -n "$room" ] || fail "no bot joined a room"
[ "$(grep -c 'bots: .* joins' "$work/server.log")" -eq 3 ] || fail "not three bots joined the creator"

mark server
start person bot --server "127.0.0.1:$port" --name Person
wait_for person "^bot Person: in room \"$room\" as Person$" 20
wait_for server "bots: [^ ]+ leaves \"$room\" \\(making room for a player\\)" 10
wait_for server "bots: [^ ]+ hands the master role of \"$room\" to Person" 10
wait_for server 'status: 5 clients, 1 rooms' 10
sleep 2
last="$(grep '^bot Person: players in the room: ' "$work/person.log" | tail -n1)"
[ "$(tr ',' '\n' <<<"${last#*: players in the room: }" | wc -l)" -eq 4 ] || fail "the room does not hold four: $last"
grep -q 'Person' <<<"$last" || fail "the person is not in the room: $last"

mark server
stop person INT
wait_for server "bots: [^ ]+ joins \"$room\"" 15

stop server INT
grep -Eq '(^| )room service stopped$' "$work/server.log" || fail "the server did not say it stopped"
log "passed"
