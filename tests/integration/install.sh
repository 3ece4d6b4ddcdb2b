#!/usr/bin/env bash
# The installed layout: `cmake --install` into a temporary prefix, then the installed binary runs the server
# and a short demo with the source and build folders out of its reach, and a server drained by the admin
# command exits by itself after the last room. Usage: install.sh BUILD_DIR
set -uo pipefail

build="${1:?usage: install.sh BUILD_DIR}"
prefix="$(mktemp -d "${TMPDIR:-/tmp}/skirmish-install.XXXXXX")"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; fail "cmake --install failed"; }
rm -f "$prefix.log"
bin="$prefix/bin/skirmish"
[ -x "$bin" ] || fail "no $bin"
[ -f "$prefix/share/skirmish/content/scenes/MainMenu.json" ] || [ -n "$(ls "$prefix/share/skirmish/content" 2>/dev/null)" ] ||
  fail "no content in $prefix/share/skirmish/content"

# Every library of ours comes from the prefix, none from the build folder.
ldd_out="$(ldd "$bin")"
if grep -E 'libsk_' <<<"$ldd_out" | grep -vq -- "=> $prefix/"; then
  echo "$ldd_out" >&2
  fail "the installed binary loads libraries from outside $prefix"
fi
grep -q 'not found' <<<"$ldd_out" && { echo "$ldd_out" >&2; fail "the installed binary misses a library"; }

# The source tree is out of reach: content must come from the prefix.
export SKIRMISH_SOURCE_DIR=/nonexistent-source-dir
export XDG_CONFIG_HOME="$prefix/config" XDG_DATA_HOME="$prefix/data"
# Read whole first: `grep -q` stops at the first match and, under pipefail, the help's writer would fail on the
# closed pipe.
help="$("$bin" server --help)"
grep -q -- '--max-clients' <<<"$help" || fail "skirmish server --help does not list the settings"
out="$("$bin" server --bind 127.0.0.1 --port 0 --status-port 0 --duration 0.5 2>&1)" || { echo "$out"; fail "the installed server failed"; }
grep -q 'room service stopped$' <<<"$out" || { echo "$out"; fail "the installed server did not stop cleanly"; }
out="$("$bin" demo --bots 2 --matches 1 --time-limit 0.2 --speed max --no-clock 2>&1)" ||
  { echo "$out" | tail -20; fail "the installed demo failed"; }
grep -q '^demo: 1 match played' <<<"$out" || { echo "$out" | tail -20; fail "the installed demo played no match"; }

# Drain ends the process after the last room: a bot holds a room, the admin drain leaves the server
# running until the bot goes, then the server exits by itself with status 0.
token="install-test-token-0123456789"
log="$prefix/server.log"
"$bin" server --bind 127.0.0.1 --port 0 --status-port 0 --status-interval 0 --admin-token "$token" >"$log" 2>&1 &
server=$!
bot=""
stop_all() {
  [ -n "$bot" ] && kill "$bot" 2>/dev/null
  kill "$server" 2>/dev/null
  wait 2>/dev/null
}
trap 'stop_all; rm -rf "$prefix"' EXIT
wait_line() {  # FILE REGEX SECONDS
  for _ in $(seq 1 $(($3 * 10))); do grep -Eq -- "$2" "$1" && return 0; sleep 0.1; done
  cat "$1" >&2
  fail "no line matching /$2/ in $1 within $3 s"
}
wait_line "$log" 'room service listening on 127\.0\.0\.1:[0-9]+' 15
port="$(sed -nE 's/.*room service listening on 127\.0\.0\.1:([0-9]+).*/\1/p' "$log" | head -n1)"
http="$(sed -nE 's|.*status endpoint on http://127\.0\.0\.1:([0-9]+).*|\1|p' "$log" | head -n1)"
[ -n "$port" ] && [ -n "$http" ] || fail "no ports in the server's log"
"$bin" bot --server "127.0.0.1:$port" --name Alpha --create --time-limit 0 >"$prefix/bot.log" 2>&1 &
bot=$!
wait_line "$prefix/bot.log" '^bot Alpha: in room' 20
exec 3<>"/dev/tcp/127.0.0.1/$http" || fail "cannot reach the status endpoint on port $http"
printf 'POST /admin/drain HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n' "$token" >&3
answer="$(timeout 5 cat <&3)"
exec 3<&-
grep -q '"draining":true' <<<"$answer" || { echo "$answer" >&2; fail "the drain was not accepted"; }
sleep 0.5
kill -0 "$server" 2>/dev/null || { cat "$log" >&2; fail "the server stopped while a room was still playing"; }
grep -q "$token" "$log" && fail "the admin token is in the server's log"
kill -INT "$bot"
wait "$bot" 2>/dev/null
bot=""
for _ in $(seq 1 100); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
kill -0 "$server" 2>/dev/null && { cat "$log" >&2; fail "the drained server did not exit after the last room"; }
wait "$server"
rc=$?
[ "$rc" -eq 0 ] || { cat "$log" >&2; fail "the drained server exited with status $rc"; }
grep -q 'drained: no room is left; stopping' "$log" || { cat "$log" >&2; fail "no drain line in the log"; }
echo "install: passed ($prefix)"
