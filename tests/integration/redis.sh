# Helpers for the integration scripts that need a Redis: a redis-server of the script's own on a free port
# of 127.0.0.1, with its folder under the run's work folder and no persistence (--save ''), followed and
# stopped by pid like the other processes (lib.sh's cleanup stops it, its log is printed on failure).
# Source it after lib.sh. A script calls need_redis first: without the binary it says why and exits 77
# (CTest's skip status, set as SKIP_RETURN_CODE).

need_redis() {
  redis_binary="$(command -v redis-server || true)"
  [ -n "$redis_binary" ] && return 0
  echo "SKIPPED: redis-server is not installed (scripts/setup installs it): the Redis directory test does not run"
  exit 77
}

# start_redis NAME [PORT]: starts redis-server as NAME (on PORT, or a free port in $redis_port) and waits
# until it answers. With PORT it comes back on a port it had before (a restart, empty).
start_redis() {
  local n="$1" want="${2:-}"
  mkdir -p "$work/$n"
  for _ in 1 2 3 4 5; do
    redis_port="${want:-$((20000 + RANDOM % 40000))}"
    "$redis_binary" --port "$redis_port" --bind 127.0.0.1 --dir "$work/$n" --save '' --appendonly no \
      --daemonize no >"$work/$n.log" 2>&1 </dev/null &
    pids[$n]=$!
    names+=("$n")
    local until=$((SECONDS + 10))
    while kill -0 "${pids[$n]}" 2>/dev/null && [ "$SECONDS" -lt "$until" ]; do
      if grep -q 'Ready to accept connections' "$work/$n.log"; then
        log "started $n (pid ${pids[$n]}) on 127.0.0.1:$redis_port"
        return 0
      fi
      sleep 0.05
    done
    kill -KILL "${pids[$n]}" 2>/dev/null
    wait "${pids[$n]}" 2>/dev/null
    unset "pids[$n]"
    [ -n "$want" ] && break
  done
  fail "redis-server did not start (see $n's log)"
}

# stop_redis NAME: stops it by its pid and waits for it.
stop_redis() {
  local n="$1" pid="${pids[$1]}"
  kill -TERM "$pid" 2>/dev/null
  local until=$((SECONDS + 10))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -ge "$until" ] && { kill -KILL "$pid" 2>/dev/null; break; }
    sleep 0.05
  done
  wait "$pid" 2>/dev/null
  unset "pids[$n]"
  log "stopped $n"
}
