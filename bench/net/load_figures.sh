#!/bin/sh
# The room service's load figures from `skirmish load`, each with the cores it ran on, the CPU the
# load's players used and the machine's load average (printed by every run):
#   1. relay p99 at 1,000 players, the median of RUNS runs;
#   2. the most players the service holds at relay p99 < 5 ms (STEPS players, going up while held),
#      and deliveries per second at those players;
#   3. downstream payload per player in one room of 16, by message;
#   4. scaling: for each count of room workers in SCALE_WORKERS, the most players held at a median
#      relay p99 < 5 ms over RUNS runs (SCALE_STEPS players per worker, going up while held);
#   5. deliveries per second of one room worker at a rate that offers a million and more
#      (MILLION_PLAYERS players, 30 Hz state, 1 call a second each), RUNS runs.
# Usage: bench/net/load_figures.sh [path/to/skirmish]
#   FIGURES    which of the above (default "1 2 3"; "4" for the scaling table)
#   BASE       a second skirmish (e.g. a build of main), run right after the first at every step, so
#              the two are compared on the same machine load; BASE_ARGS and NEW_ARGS are extra options
#              of each (e.g. NEW_ARGS="--send-gather-us 0")
#   LOAD_CPUS  the CPUs the run may use (default 10-14): the room threads get the last ones (--pin),
#              the player threads (and a lobby) the rest
#   WORKERS    for figures 1-3: 0 (the default) is the one-thread service, N a lobby and N workers
#   STEPS, SCALE_WORKERS, SCALE_STEPS, MILLION_PLAYERS, SECONDS_EACH, RUNS change the searches and the runs
#   NICE=-10   (as root) runs the tool ahead of other work of its session; AUTOGROUP_NICE=-10 (as
#              root) its whole session ahead of the other sessions (the kernel shares the CPUs between
#              sessions first), put back to 0 at the end
set -eu
SKIRMISH=${1:-build/skirmish}
BASE=${BASE:-}
BASE_ARGS=${BASE_ARGS:-}
NEW_ARGS=${NEW_ARGS:-}
FIGURES=${FIGURES:-"1 2 3"}
CPUS=${LOAD_CPUS:-10-14}
SECONDS_EACH=${SECONDS_EACH:-5}
RUNS=${RUNS:-5}
WORKERS=${WORKERS:-0}
NICE=${NICE:-0}
STEPS=${STEPS:-"600 800 1000 1200 1600 2000 2500"}
SCALE_WORKERS=${SCALE_WORKERS:-"1 2 4 8"}
SCALE_STEPS=${SCALE_STEPS:-"400 500 600 700 800 900 1000"}
MILLION_PLAYERS=${MILLION_PLAYERS:-2200}
AUTOGROUP_NICE=${AUTOGROUP_NICE:-}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"; [ -z "$AUTOGROUP_NICE" ] || echo 0 >/proc/self/autogroup' EXIT
[ -z "$AUTOGROUP_NICE" ] || echo "$AUTOGROUP_NICE" >/proc/self/autogroup

binaries="new"
[ -n "$BASE" ] && binaries="new base"

run() {  # run WHICH NAME WORKERS ARGS...: one load run under taskset, its report kept in $OUT/WHICH-NAME
  which=$1
  name=$2
  workers=$3
  shift 3
  if [ "$which" = base ]; then bin=$BASE; extra=$BASE_ARGS; else bin=$SKIRMISH; extra=$NEW_ARGS; fi
  # shellcheck disable=SC2086
  nice -n "$NICE" taskset -c "$CPUS" "$bin" load --pin --workers "$workers" --seconds "$SECONDS_EACH" --warmup 60 \
    $extra "$@" >"$OUT/$which-$name" 2>&1 || {
    cat "$OUT/$which-$name" >&2
    exit 1
  }
}
field() {  # field FILE WORD: the number after WORD on the relay latency line
  awk -v w="$2" '/relay latency/ { for (i = 1; i < NF; ++i) if ($i == w) { print $(i + 1); exit } }' "$OUT/$1"
}
# held_p99 FILE: the p99 of a run that delivered at least 95 % of what it offered, else 9999 (a
# service that sheds or falls behind is not holding its players, whatever the latency of what got
# through).
held_p99() {
  awk '/load: servers:/ { got = $3; offered = $6 } /relay latency/ { for (i = 1; i < NF; ++i) if ($i == "p99") p = $(i + 1) }
       END { print (offered > 0 && got >= 0.95 * offered) ? p : 9999 }' "$OUT/$1"
}
deliveries() { awk '/load: servers:/ { print $3 " of " $6; exit }' "$OUT/$1"; }
players_cores() { sed -n 's/.*the players used \([0-9.]*\) cores.*/\1/p' "$OUT/$1"; }
server_cpu() { sed -n 's/.*CPU \([0-9]*%\) of one core.*/\1/p' "$OUT/$1"; }
datagrams() { sed -n 's/.*per player \([0-9.]*\)\/s out, \([0-9.]*\)\/s in$/\1 out, \2 in/p' "$OUT/$1"; }
load_avg() { sed -n 's/.*load average \([0-9.]*\) .* before, \([0-9.]*\) .*/\1-\2/p' "$OUT/$1"; }
where() { grep -E 'load: (machine|[0-9]+ room (server|worker))' "$OUT/$1" | sed 's/^load: /    /'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
line() {  # line FILE: the figures of one run on one line
  echo "p99 $(field "$1" p99) ms, p99.9 $(field "$1" p99.9) ms, $(deliveries "$1") deliveries/s, server CPU $(server_cpu "$1"), datagrams per player $(datagrams "$1"), players $(players_cores "$1") cores, load $(load_avg "$1")"
}

[ "$FIGURES" = 4 ] || echo "service: $([ "$WORKERS" -gt 0 ] && echo "a lobby and $WORKERS room workers" || echo "one server thread"), nice $NICE, session nice ${AUTOGROUP_NICE:-0}, CPUs $CPUS, $(nproc) cores"
[ "$FIGURES" = 4 ] && echo "service: a lobby and room workers, nice $NICE, session nice ${AUTOGROUP_NICE:-0}, CPUs $CPUS, $(nproc) cores"
[ -n "$BASE" ] && echo "base: $BASE $BASE_ARGS (each run right after new's)"

for figure in $FIGURES; do
  case $figure in
  1)
    echo "1. relay p99 at 1000 players, median of $RUNS runs of $SECONDS_EACH s"
    i=1
    while [ "$i" -le "$RUNS" ]; do
      for b in $binaries; do
        run "$b" p99-$i "$WORKERS" --players 1000
        echo "   $b run $i: $(line "$b-p99-$i")"
      done
      i=$((i + 1))
    done
    for b in $binaries; do
      echo "   $b median p99: $(for i in $(seq 1 "$RUNS"); do field "$b-p99-$i" p99; done | median) ms"
    done
    where new-p99-1
    ;;
  2)
    echo "2. players held at p99 < 5 ms (steps: $STEPS)"
    for b in $binaries; do
      held=0
      for n in $STEPS; do
        run "$b" held-$n "$WORKERS" --players "$n"
        echo "   $b $n players: $(line "$b-held-$n")"
        if awk -v p="$(held_p99 "$b-held-$n")" 'BEGIN { exit !(p < 5) }'; then held=$n; else break; fi
      done
      echo "   $b held: $held players"
    done
    ;;
  3)
    echo "3. downstream payload per player, one room of 16"
    for b in $binaries; do
      run "$b" room16 "$WORKERS" --players 16
      grep -E 'downstream per player|payload per player by message' "$OUT/$b-room16" | sed "s/^load: /   $b: /"
    done
    where new-room16
    ;;
  4)
    echo "4. scaling: players held at median p99 < 5 ms over $RUNS runs, workers $SCALE_WORKERS"
    for w in $SCALE_WORKERS; do
      for b in $binaries; do eval "held_$b=0 going_$b=1"; done
      for per in $SCALE_STEPS; do
        n=$((per * w))
        for b in $binaries; do
          eval "going=\$going_$b"
          [ "$going" = 1 ] || continue
          i=1
          while [ "$i" -le "$RUNS" ]; do
            run "$b" "w$w-$n-$i" "$w" --players "$n"
            echo "   $b $w workers, $n players, run $i: $(line "$b-w$w-$n-$i")"
            i=$((i + 1))
          done
          p=$(for i in $(seq 1 "$RUNS"); do held_p99 "$b-w$w-$n-$i"; done | median)
          echo "   $b $w workers, $n players: median p99 $p ms (9999 = delivered under 95 % of the offer)"
          if awk -v p="$p" 'BEGIN { exit !(p < 5) }'; then eval "held_$b=$n"; else eval "going_$b=0"; fi
        done
        all_stopped=1
        for b in $binaries; do eval "[ \$going_$b = 0 ] || all_stopped=0"; done
        [ "$all_stopped" = 1 ] && break
      done
      for b in $binaries; do eval "echo \"   $b $w workers: held \$held_$b players\""; done
    done
    ;;
  5)
    echo "5. deliveries per second of one room worker: $MILLION_PLAYERS players, 30 Hz state, 1 call/s, $RUNS runs"
    i=1
    while [ "$i" -le "$RUNS" ]; do
      for b in $binaries; do
        run "$b" million-$i 1 --players "$MILLION_PLAYERS" --state-hz 30 --calls-per-second 1
        echo "   $b run $i: $(line "$b-million-$i")"
      done
      i=$((i + 1))
    done
    ;;
  esac
done
