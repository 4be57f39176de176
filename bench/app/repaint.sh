#!/usr/bin/env bash
# What a repaint of VoltsList's area costs a bare Qt window under Xvfb
# (tools/xvfb.sh: one server, one session bus): bench_bare_repaint's CPU time
# per 100 ms tick with the 16 lines drawn by Qt, with the area only filled,
# and with the tick alone, then the same with Memo1's area and 23 lines
# besides, <runs> runs of each in turns.
# Usage: bench/app/repaint.sh [build dir, default build-bench] [runs, default 3]
#                             [seconds a run, default 10]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
runs=${2:-3}
seconds=${3:-10}
program=$build/bench/app/bench_bare_repaint
source "$root/tools/xvfb.sh"
fifo_need Xvfb "$program" || exit 1
fifo_xvfb_session "$(mktemp -d)" remove || exit 1
for run in $(seq "$runs"); do
  for panes in one both; do
    for mode in text fill none; do
      echo "run $run: $("$program" "$mode" "$seconds" "$panes")"
    done
  done
done
