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
# Usage: bench/app/cpu.sh [build dir, default build-bench] [scenario or -]
#                         [floor us, default 1020] [fill cycles, default 20]
#                         [windows, default 5] [seconds, default 10]
#                         [count: trace (default) or clock]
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
program=$build/app/fifo-depth
window_tool=$build/tests/app/XWindowTool
source "$root/tools/xvfb.sh"
fifo_need Xvfb xdotool "$program" "$window_tool" || exit 1
fifo_xvfb_session "$(mktemp -d)" remove || exit 1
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
  ${scenario:+TARNIX_SIM_SCENARIO="$scenario"} "${traced[@]}" "$program" || exit 1
xdotool key g
started=$(date +%s%N)
while [ "$(cycle_starts)" -lt "$fill" ]; do
  sleep 1
done

for window in $(seq "$windows"); do
  cycles0=$(cycle_starts)
  ticks0=$(cpu_ticks)
  sleep "$seconds"
  ticks1=$(cpu_ticks)
  cycles1=$(cycle_starts)
  echo "$window $((cycles1 - cycles0)) $((ticks1 - ticks0))"
done >"$FIFO_WORK/windows"
total=$(cycle_starts)
memory=$(grep -E '^Vm(HWM|RSS):' "/proc/$FIFO_PROGRAM_PID/status" | tr -s ' \t\n' ' ')

xdotool key Escape
fifo_close_window "$window_tool" || exit 1

echo "cycles counted by the $count; before the windows: $fill or more; in all: $total; load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "memory at the end: $memory"
awk -v hz="$ticks_per_second" -v floor="$floor" -f "$root/bench/app/stats.awk" \
  -f "$root/bench/app/cpu.awk" "$FIFO_WORK/windows"
