#!/usr/bin/env bash
# Tick cadence of the real program: fifo-depth on the simulated board under
# Xvfb with the board library's trace on; G starts polling, Esc stops it after
# <seconds>, the window is closed as a window manager closes it. The cycle
# starts in the trace (PIO_Out32 <board> 0x00 0x00000040) are then summed up
# by cadence.awk.
# Usage: bench/app/cadence.sh [build dir, default build-bench] [seconds, default 60] [scenario]
# (no scenario: the simulator's default boards)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
seconds=${2:-60}
scenario=${3:+$(cd "$(dirname "$3")" && pwd)/$(basename "$3")}
program=$build/app/fifo-depth
window_tool=$build/tests/app/XWindowTool
source "$root/tools/xvfb.sh"
fifo_need Xvfb xdotool "$program" "$window_tool" || exit 1
fifo_xvfb_session "$(mktemp -d)" remove || exit 1
trace=${CADENCE_TRACE:-$FIFO_WORK/trace.txt}
rm -f "$trace"

fifo_start_window env -u TARNIX_SIM_SCENARIO ${scenario:+TARNIX_SIM_SCENARIO="$scenario"} \
  TARNIX_SIM_TRACE="$trace" "$program" || exit 1
xdotool key g
sleep "$seconds"
xdotool key Escape
fifo_close_window "$window_tool" || exit 1

awk -f "$root/bench/app/stats.awk" -f "$root/bench/app/cadence.awk" "$trace"
