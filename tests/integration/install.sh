#!/usr/bin/env bash
# The installed layout: `cmake --install` into a temporary prefix, then the installed binary runs the server
# and a short demo with the source and build folders out of its reach. Usage: install.sh BUILD_DIR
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
"$bin" server --help | grep -q -- '--max-clients' || fail "skirmish server --help does not list the settings"
out="$("$bin" server --bind 127.0.0.1 --port 0 --status-port 0 --duration 0.5 2>&1)" || { echo "$out"; fail "the installed server failed"; }
grep -q 'room service stopped$' <<<"$out" || { echo "$out"; fail "the installed server did not stop cleanly"; }
out="$("$bin" demo --bots 2 --matches 1 --time-limit 0.2 --speed max --no-clock 2>&1)" ||
  { echo "$out" | tail -20; fail "the installed demo failed"; }
grep -q '^demo: 1 match played' <<<"$out" || { echo "$out" | tail -20; fail "the installed demo played no match"; }
echo "install: passed ($prefix)"
