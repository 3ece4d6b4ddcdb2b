#!/usr/bin/env bash
# Players held at relay p99 < 5 ms by two `skirmish server` processes sharing one room directory in Redis,
# against one process, with `skirmish load` driving the players at the first process's lobby (whose
# least-loaded placement sends about half the rooms to the other process). Each process runs WORKERS room
# workers; every setup steps up the players (STEPS) until p99 passes 5 ms. Prints each step's p99 and
# deliveries with the machine's load average (a busy machine lowers every figure).
# Usage: bench/directory/two_processes_load.sh [path/to/skirmish]; WORKERS (2), STEPS ("500 1000 1500 2000
# 3000"), SECONDS_EACH (5).
set -u
SKIRMISH=${1:-build/skirmish}
WORKERS=${WORKERS:-2}
STEPS=${STEPS:-"500 1000 1500 2000 3000"}
SECONDS_EACH=${SECONDS_EACH:-5}
OUT=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$OUT"
}
trap cleanup EXIT
command -v redis-server >/dev/null || { echo "redis-server is not installed (scripts/setup installs it)"; exit 1; }

KEY=bench-ticket-key-0123456789abcdef
redis_port=$((20000 + RANDOM % 40000))
redis-server --port "$redis_port" --bind 127.0.0.1 --dir "$OUT" --save '' --appendonly no >"$OUT/redis.log" 2>&1 &
pids+=($!)

server() {  # server NAME [ARGS...]: a server on a free port; its lobby port in $port
  local name=$1
  shift
  "$SKIRMISH" server --bind 127.0.0.1 --port 0 --status false --status-interval 0 --workers "$WORKERS" \
    --max-connections-per-address 4095 --ticket-key "$KEY" "$@" >"$OUT/$name.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    port=$(sed -nE 's/.*room service listening on 127\.0\.0\.1:([0-9]+).*/\1/p' "$OUT/$name.log" | head -n1)
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  cat "$OUT/$name.log" >&2
  exit 1
}
field() { awk -v w="$2" '/relay latency/ { for (i = 1; i < NF; ++i) if ($i == w) { print $(i + 1); exit } }' "$1"; }

held() {  # held LABEL PORT: steps up the players against the lobby on PORT
  local label=$1 lobby=$2 held=0
  echo "$label"
  for n in $STEPS; do
    "$SKIRMISH" load --server "127.0.0.1:$lobby" --players "$n" --seconds "$SECONDS_EACH" --warmup 40 >"$OUT/run" 2>&1; cp "$OUT/run" /tmp/redis-lastrun.txt
    p99=$(field "$OUT/run" p99)
    d=$(awk '/load: servers:/ { print $3; exit }' "$OUT/run")
    inrooms=$(sed -nE 's/^load: ([0-9]+ of [0-9]+) players in rooms.*/\1/p' "$OUT/run")
    echo "   $n players: p99 ${p99:-?} ms, ${d:-?} deliveries/s, ${inrooms:-?} in rooms; $(grep 'load: machine' "$OUT/run" | sed 's/.*load average/load average/')"
    [ -n "$p99" ] && awk -v p="$p99" 'BEGIN { exit !(p < 5) }' || break
    held=$n
  done
  echo "   held: $held players"
}

server one
held "one process, $WORKERS workers" "$port"
kill -TERM "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null

server first --directory "redis://127.0.0.1:$redis_port"
first=$port
server second --directory "redis://127.0.0.1:$redis_port"
sleep 2
held "two processes sharing a directory in Redis, $WORKERS workers each (players enter at the first's lobby)" "$first"
echo "   rooms placed with the second: $(grep -c 'sent to worker [0-9]* of process' "$OUT/first.log") of the first lobby's redirects went to the other process"
