#!/usr/bin/env bash
# Start-up, launch to window mapped, of fifo-depth beside the bare window
# (bench_bare_window, which ends after its first paint), both started the same
# way under one Xvfb without a window manager and one session bus (both from
# tools/xvfb.sh, both ended with the script), in turns, <runs> times each.
# bench_map_probe times each run from outside; fifo-depth is asked to close,
# as a window manager asks, as soon as its window is mapped. Prints min/median/max of the map time and of the
# whole run (launch to exit).
# Usage: bench/app/startup.sh [build dir, default build-bench] [runs, default 20]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
runs=${2:-20}
probe=$build/bench/app/bench_map_probe
bare=$build/bench/app/bench_bare_window
program=$build/app/fifo-depth
command -v Xvfb >/dev/null || { echo "missing: Xvfb" >&2; exit 1; }

source "$root/tools/xvfb.sh"
fifo_xvfb_session "$(mktemp -d)" remove || exit 1
work=$FIFO_WORK
unset TARNIX_SIM_SCENARIO TARNIX_SIM_TRACE

# One warm-up run each, not counted (cold file cache).
"$probe" "$bare" >/dev/null
"$probe" --close "$program" >/dev/null
for _ in $(seq "$runs"); do
  "$probe" "$bare" | sed 's/^/bare /' >>"$work/runs"
  "$probe" --close "$program" | sed 's/^/fifo-depth /' >>"$work/runs"
done

awk -f "$root/bench/app/stats.awk" -f "$root/bench/app/startup.awk" "$work/runs"
