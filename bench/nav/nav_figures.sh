#!/bin/sh
# The navigation figures of a change against its base, alternating, three rounds:
#   bench/nav/nav_figures.sh BASE_BUILD_DIR NEW_BUILD_DIR
# - the mesh build of each map (BM_NavMeshBuild: the base's one benchmark per map, the new
#   build's default threads), with the load average before each run;
# - the 12-bot demo's speed (one 1-minute match as fast as it goes).
# Keep the runs brief on a shared machine; read medians, not single figures.
set -eu
base=$1
new=$2
for round in 1 2 3; do
  for side in base new; do
    dir=$base
    filter='BM_NavMeshBuild/(Depot|Harbor|Outpost)$'
    if [ "$side" = new ]; then
      dir=$new
      filter='BM_NavMeshBuild/(Depot|Harbor|Outpost)/0/0'
    fi
    load=$(cut -d' ' -f1 /proc/loadavg)
    "$dir/bench_nav" --benchmark_filter="$filter" --benchmark_min_time=0.2 2>/dev/null |
      awk -v side=$side -v load=$load -v round=$round '/^BM_/ {print "build", round, side, "load", load, $1, $2, $3}'
  done
done
for round in 1 2 3; do
  for side in base new; do
    dir=$base
    [ "$side" = new ] && dir=$new
    load=$(cut -d' ' -f1 /proc/loadavg)
    speed=$("$dir/skirmish" demo --bots 12 --matches 1 --speed max --time-limit 1 2>&1 | grep 'real time')
    echo "demo $round $side load $load: $speed"
  done
done
