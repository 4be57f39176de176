#!/usr/bin/env bash
# Start-up, launch to window mapped, of fifo-depth beside the bare window
# (bench_bare_window, which ends after its first paint), both started the same
# way under one Xvfb without a window manager, in turns, <runs> times each.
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

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/../../tools/xvfb.sh"
fifo_start_xvfb "$work" || exit 1
xvfb_pid=$FIFO_XVFB_PID
# Qt warns on every start without it.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
unset TARNIX_SIM_SCENARIO TARNIX_SIM_TRACE

# One warm-up run each, not counted (cold file cache).
"$probe" "$bare" >/dev/null
"$probe" --close "$program" >/dev/null
for _ in $(seq "$runs"); do
  "$probe" "$bare" | sed 's/^/bare /' >>"$work/runs"
  "$probe" --close "$program" | sed 's/^/fifo-depth /' >>"$work/runs"
done

awk '
  function sortNumbers(values, n,   i, j, value) {
    for (i = 2; i <= n; ++i) {
      value = values[i]
      for (j = i - 1; j >= 1 && values[j] > value; --j) values[j + 1] = values[j]
      values[j + 1] = value
    }
  }
  function median(values, n) {
    return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
  }
  $7 != 0 { print "run of " $1 " ended with status " $7 > "/dev/stderr" }
  { n[$1]++; mapped[$1, n[$1]] = $3; ended[$1, n[$1]] = $5 }
  END {
    printf "%-11s %5s  %-26s %-26s\n", "program", "runs", "mapped ms (min/med/max)", "exit ms (min/med/max)"
    split("bare fifo-depth", names, " ")
    for (k = 1; k <= 2; ++k) {
      name = names[k]; count = n[name]
      for (i = 1; i <= count; ++i) { a[i] = mapped[name, i]; b[i] = ended[name, i] }
      sortNumbers(a, count); sortNumbers(b, count)
      printf "%-11s %5d  %6.1f / %6.1f / %6.1f     %6.1f / %6.1f / %6.1f\n", name, count,
        a[1], median(a, count), a[count], b[1], median(b, count), b[count]
    }
  }
' "$work/runs"
