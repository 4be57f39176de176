#!/usr/bin/env bash
# The whole program's own CPU time per cycle: fifo-depth on the simulated
# board under Xvfb (tools/xvfb.sh: one server, one session bus), polling
# started with G. After <fill> cycles (to bring the log pane to its bound,
# say), <windows> windows of <seconds> each: per window, the user and system
# time of the process (all its threads, /proc/PID/stat) over the cycles the
# board library's trace shows started in it. Prints each window and min /
# median / max of the CPU time per cycle and of its ratio to the floor of the
# cycle's waits (<floor> us: 1020 for a right count of 16, 1500 for 40 words),
# and the program's resident memory at the end.
# The trace costs the program a write per register access (about a tenth of
# a right-count cycle's CPU time here); with "clock" as the last argument the
# program runs without it and the cycles are counted as the 100 ms ticks in
# each window, which holds while no tick is skipped: a traced run of the same
# board says so (about 100 cycles in 10 s).
# Options after the count:
#   early  the same windows also right after the first 20 cycles, before the
#          fill (the log pane nearly empty), and the ratio of the medians:
#          the cost of the filled pane against the empty one in one run.
#   a11y   at-spi2-core's accessibility bus runs in the session and the
#          program's accessibility bridge is on, as with a screen reader.
# Usage: bench/app/cpu.sh [build dir, default build-bench] [scenario or -]
#                         [floor us, default 1020] [fill cycles, default 20]
#                         [windows, default 5] [seconds, default 10]
#                         [count: trace (default) or clock] [early] [a11y]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
scenario=${2:--}
[ "$scenario" = - ] && scenario=
scenario=${scenario:+$(cd "$(dirname "$scenario")" && pwd)/$(basename "$scenario")}
floor=${3:-1020}
fill=${4:-20}
windows=${5:-5}
seconds=${6:-10}
count=${7:-trace}
case $count in
  trace | clock) ;;
  *)
    echo "cpu.sh: count is trace or clock, not $count" >&2
    exit 2
    ;;
esac
early=
a11y=
for option in "${@:8}"; do
  case $option in
    early) early=1 ;;
    a11y) a11y=1 ;;
    *)
      echo "cpu.sh: unknown option $option" >&2
      exit 2
      ;;
  esac
done
early_cycles=20
program=$build/app/fifo-depth
window_tool=$build/tests/app/XWindowTool
source "$root/tools/xvfb.sh"
fifo_need Xvfb xdotool "$program" "$window_tool" || exit 1
fifo_xvfb_session "$(mktemp -d)" remove || exit 1
launcher=
bridge=()
if [ -n "$a11y" ]; then
  trap 'if [ -n "$launcher" ]; then kill "$launcher" 2>/dev/null || true; fi; fifo_xvfb_cleanup' EXIT
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$FIFO_WORK/launcher.log" 2>&1 &
  launcher=$!
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
      >/dev/null 2>&1 && break
    sleep 0.1
  done
  bridge=(QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
fi
trace=$FIFO_WORK/trace.txt
ticks_per_second=$(getconf CLK_TCK)

cycle_starts() {
  if [ "$count" = clock ]; then
    echo $((($(date +%s%N) - started) / 100000000))
  else
    grep -c ' PIO_Out32 [0-9-]* 0x00 0x00000040' "$trace" || true
  fi
}
# utime + stime of the process, in clock ticks.
cpu_ticks() {
  # The command name (field 2) may hold spaces: count from after its ')'.
  sed 's/^.*) //' "/proc/$FIFO_PROGRAM_PID/stat" | awk '{ print $12 + $13 }'
}

traced=(TARNIX_SIM_TRACE="$trace")
[ "$count" = clock ] && traced=()
fifo_start_window env -u TARNIX_SIM_SCENARIO -u TARNIX_SIM_TRACE \
  ${scenario:+TARNIX_SIM_SCENARIO="$scenario"} "${traced[@]}" "${bridge[@]}" "$program" || exit 1
xdotool key g
started=$(date +%s%N)

wait_cycles() {
  while [ "$(cycle_starts)" -lt "$1" ]; do
    sleep 1
  done
}
measure_windows() {
  for window in $(seq "$windows"); do
    cycles0=$(cycle_starts)
    ticks0=$(cpu_ticks)
    sleep "$seconds"
    ticks1=$(cpu_ticks)
    cycles1=$(cycle_starts)
    echo "$window $((cycles1 - cycles0)) $((ticks1 - ticks0))"
  done >"$1"
}
if [ -n "$early" ]; then
  wait_cycles "$early_cycles"
  measure_windows "$FIFO_WORK/early"
fi
wait_cycles "$fill"
measure_windows "$FIFO_WORK/windows"
total=$(cycle_starts)
memory=$(grep -E '^Vm(HWM|RSS):' "/proc/$FIFO_PROGRAM_PID/status" | tr -s ' \t\n' ' ')

xdotool key Escape
fifo_close_window "$window_tool" || exit 1

echo "cycles counted by the $count; before the windows: $fill or more; in all: $total; load: $(cut -d' ' -f1-3 /proc/loadavg)${a11y:+; accessibility bus on}"
echo "memory at the end: $memory"
stats() {
  awk -v hz="$ticks_per_second" -v floor="$floor" -f "$root/bench/app/stats.awk" \
    -f "$root/bench/app/cpu.awk" "$1"
}
if [ -n "$early" ]; then
  echo "after $early_cycles cycles:"
  stats "$FIFO_WORK/early" | tee "$FIFO_WORK/early.stats"
  echo "after $fill cycles:"
fi
stats "$FIFO_WORK/windows" | tee "$FIFO_WORK/windows.stats"
if [ -n "$early" ]; then
  median() { sed -n 's/^cpu per cycle, us: min [0-9]* median \([0-9]*\).*/\1/p' "$1"; }
  awk -v a="$(median "$FIFO_WORK/windows.stats")" -v b="$(median "$FIFO_WORK/early.stats")" \
    'BEGIN { printf "after the fill / before it, medians: %.2f\n", a / b }'
fi
