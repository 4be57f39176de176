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
for needed in Xvfb xdotool "$program" "$window_tool"; do
  command -v "$needed" >/dev/null || { echo "missing: $needed" >&2; exit 1; }
done

work=$(mktemp -d)
trace=${CADENCE_TRACE:-$work/trace.txt}
rm -f "$trace"
xvfb_pid=
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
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

env -u TARNIX_SIM_SCENARIO ${scenario:+TARNIX_SIM_SCENARIO="$scenario"} TARNIX_SIM_TRACE="$trace" \
  "$program" >"$work/program.log" 2>&1 &
program_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$program_pid" --name 'FIFO Depth' |
  head -n1)
xdotool windowfocus --sync "$window"
xdotool key g
sleep "$seconds"
xdotool key Escape
"$window_tool" close "$window"
status=0
wait "$program_pid" || status=$?
program_pid=
[ "$status" -eq 0 ] || { echo "fifo-depth exit code $status" >&2; cat "$work/program.log" >&2; exit 1; }

awk -f "$root/bench/app/cadence.awk" "$trace"
