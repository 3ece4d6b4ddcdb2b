#!/usr/bin/env bash
# Runs a window test binary with a display: the one in DISPLAY when it answers, else a virtual
# one (Xvfb) started for this run and stopped after it. Drawing goes through Mesa's software
# renderer and sound through SDL's dummy driver, so runs do not depend on the machine's GPU or
# speakers. Without any display the tests skip, saying why (SKIRMISH_NO_DISPLAY).
set -uo pipefail
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy

# Listing the tests needs no display.
for arg in "$@"; do
  case "$arg" in --gtest_list_tests) exec "$@" ;; esac
done

# Under AddressSanitizer (scripts/test with SANITIZE sets ASAN_OPTIONS) Mesa's software driver is
# loaded for the whole run: it is otherwise unloaded before the leak check, which then finds the
# blocks it keeps for the process's life and cannot name their owner to suppress them.
if [ -n "${ASAN_OPTIONS:-}" ] && ldd "$1" 2>/dev/null | grep -q libasan; then
  asan="$(gcc -print-file-name=libasan.so 2>/dev/null)"
  driver="$(ls /usr/lib/*/dri/swrast_dri.so 2>/dev/null | head -1)"
  if [ -f "$asan" ] && [ -n "$driver" ]; then
    set -- env LD_PRELOAD="$asan:$driver" "$@"
  fi
fi

display_answers() {
  local n="${1#:}"
  n="${n%%.*}"
  [ -n "$n" ] && [ -S "/tmp/.X11-unix/X$n" ]
}

if [ -n "${DISPLAY:-}" ] && display_answers "$DISPLAY"; then
  exec "$@"
fi
if ! command -v Xvfb >/dev/null; then
  export SKIRMISH_NO_DISPLAY="no display: DISPLAY is unset or dead and Xvfb is not installed (scripts/setup installs it)"
  exec "$@"
fi

fifo_dir="$(mktemp -d)"
mkfifo "$fifo_dir/fd"
# -displayfd: Xvfb picks a free display number and writes it once it accepts connections.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo_dir/fd" 2>"$fifo_dir/log" &
xvfb=$!
number=""
if read -r -t 10 number <"$fifo_dir/fd"; then :; fi
if [ -z "$number" ]; then
  kill "$xvfb" 2>/dev/null
  export SKIRMISH_NO_DISPLAY="no display: Xvfb did not start ($(tail -1 "$fifo_dir/log" 2>/dev/null))"
  rm -rf "$fifo_dir"
  exec "$@"
fi
export DISPLAY=":$number"
"$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$fifo_dir"
exit $status
