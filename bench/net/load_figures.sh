#!/bin/sh
# The room service's load figures from `skirmish load`, each with the cores it ran on and the
# machine's load average (printed by every run):
#   1. relay p99 at 1,000 players on one server thread, the median of five runs;
#   2. the most players one server thread holds at relay p99 < 5 ms (a few steps up);
#   3. deliveries per second at those players, and the most delivered in the steps;
#   4. downstream payload per player in one room of 16.
# Usage: bench/net/load_figures.sh [path/to/skirmish] ; LOAD_CPUS (default 10-14) are the CPUs the run may
# use: the server threads get the last ones (--pin), the player threads the rest. WORKERS=N runs the
# service as a lobby and N room workers (N + 1 server CPUs); 0 (the default) is the one-thread service.
# STEPS, SECONDS_EACH and RUNS change the search, the length of each run and the runs of figure 1.
# NICE=-10 (as root) runs the tool ahead of other work on a shared machine, so the figures show the
# service rather than the machine's queue for a CPU; every report line says what it ran beside.
set -eu
SKIRMISH=${1:-build/skirmish}
CPUS=${LOAD_CPUS:-10-14}
SECONDS_EACH=${SECONDS_EACH:-5}
RUNS=${RUNS:-5}
WORKERS=${WORKERS:-0}
NICE=${NICE:-0}
STEPS=${STEPS:-"600 800 1000 1200 1600 2000 2500"}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

run() {  # run NAME ARGS...: one load run under taskset, its report kept in $OUT/NAME
  name=$1
  shift
  nice -n "$NICE" taskset -c "$CPUS" "$SKIRMISH" load --pin --workers "$WORKERS" --seconds "$SECONDS_EACH" --warmup 30 "$@" \
    >"$OUT/$name" 2>&1 || {
    cat "$OUT/$name" >&2
    exit 1
  }
}
field() {  # field NAME WORD: the number after WORD on the relay latency line
  awk -v w="$2" '/relay latency/ { for (i = 1; i < NF; ++i) if ($i == w) { print $(i + 1); exit } }' "$OUT/$1"
}
deliveries() { awk '/load: servers:/ { print $3; exit }' "$OUT/$1"; }
where() { grep -E 'load: (machine|[0-9]+ room server|a lobby)' "$OUT/$1" | sed 's/^load: /    /'; }

echo "service: $([ "$WORKERS" -gt 0 ] && echo "a lobby and $WORKERS room workers" || echo "one server thread"), nice $NICE"
echo "1. relay p99 at 1000 players, median of $RUNS runs of $SECONDS_EACH s"
i=1
while [ "$i" -le "$RUNS" ]; do
  run p99-$i --players 1000
  echo "   run $i: p99 $(field p99-$i p99) ms, p99.9 $(field p99-$i p99.9) ms, $(deliveries p99-$i) deliveries/s"
  where p99-$i | head -1
  i=$((i + 1))
done
median=$(for i in $(seq 1 "$RUNS"); do field p99-$i p99; done | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
echo "   median p99: $median ms"
where p99-1 | tail -1

echo "2./3. players held at p99 < 5 ms (steps: $STEPS)"
held=0
most=0
for n in $STEPS; do
  run held-$n --players "$n"
  p99=$(field held-$n p99)
  d=$(deliveries held-$n)
  echo "   $n players: p99 $p99 ms, $d deliveries/s; $(grep 'load: machine' "$OUT/held-$n" | sed 's/.*load average/load average/')"
  most=$(awk -v a="$most" -v b="$d" 'BEGIN { print (b > a ? b : a) }')
  if awk -v p="$p99" 'BEGIN { exit !(p < 5) }'; then held=$n; else break; fi
done
echo "   held: $held players; most delivered: $most deliveries/s"

echo "4. downstream payload per player, one room of 16"
run room16 --players 16
grep 'downstream per player' "$OUT/room16" | sed 's/^load: /   /'
where room16
