#!/usr/bin/env bash
# Resident memory of the window over a long storm of wrong counts, from
# /proc/PID/status, under Xvfb (tools/xvfb.sh: one server, one session bus).
#   program  fifo-depth on the simulated board (<scenario>, default
#            full-scale-excess.scn: 40 words a cycle, full scale both ways),
#            polling started with G, cycles counted as its 100 ms ticks
#            (<cycles> cycles take <cycles> / 10 seconds); VmRSS and VmHWM
#            read every <every> cycles.
#   fast     bench_window_memory: the same window and cycle in-process, the
#            cycles back to back (about 1.5 ms of waits each), read after
#            every cycle and printed every <every>.
# Prints the readings, then the peak VmRSS of the readings, VmHWM, and the
# growth of VmRSS from cycle <from> to the end, in MiB (kB / 1024).
# Usage: bench/app/memory.sh [build dir, default build-bench] [program|fast]
#                            [cycles, default 20000] [every, default 500]
#                            [from, default 5000] [scenario]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
mode=${2:-program}
cycles=${3:-20000}
every=${4:-500}
from=${5:-5000}
scenario=${6:-$root/bench/app/full-scale-excess.scn}
scenario=$(cd "$(dirname "$scenario")" && pwd)/$(basename "$scenario")
source "$root/tools/xvfb.sh"
echo "load at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
case $mode in
  fast)
    fifo_need Xvfb "$build/bench/app/bench_window_memory" || exit 1
    fifo_xvfb_session "$(mktemp -d)" remove || exit 1
    "$build/bench/app/bench_window_memory" "$cycles" full "$every" "$from"
    ;;
  program)
    program=$build/app/fifo-depth
    fifo_need Xvfb xdotool "$program" "$build/tests/app/XWindowTool" || exit 1
    fifo_xvfb_session "$(mktemp -d)" remove || exit 1
    fifo_start_window env -u TARNIX_SIM_TRACE TARNIX_SIM_SCENARIO="$scenario" "$program" || exit 1
    xdotool key g
    started=$(date +%s%N)
    field() { awk -v name="$1:" '$1 == name { print $2 }' "/proc/$FIFO_PROGRAM_PID/status"; }
    peak=0
    at_from=
    printf '%7s %8s %8s\n' cycle VmRSS VmHWM
    next=$every
    while [ "$next" -le "$cycles" ]; do
      while [ $((($(date +%s%N) - started) / 100000000)) -lt "$next" ]; do
        sleep 0.5
      done
      rss=$(field VmRSS)
      hwm=$(field VmHWM)
      printf '%7d %8d %8d\n' "$next" "$rss" "$hwm"
      [ "$rss" -gt "$peak" ] && peak=$rss
      [ -z "$at_from" ] && [ "$next" -ge "$from" ] && at_from=$rss
      next=$((next + every))
    done
    xdotool key Escape
    fifo_close_window "$build/tests/app/XWindowTool" || exit 1
    awk -v peak="$peak" -v hwm="$hwm" -v from="$from" -v at="${at_from:-$rss}" -v end="$rss" \
      -v cycles="$cycles" 'BEGIN {
        printf "peak VmRSS of the readings %.1f MiB (VmHWM %.1f MiB); VmRSS at cycle %d %.1f MiB, at cycle %d %.1f MiB, growth %+.2f MiB\n",
          peak / 1024, hwm / 1024, from, at / 1024, cycles, end / 1024, (end - at) / 1024 }'
    ;;
  *)
    echo "memory.sh: the mode is program or fast, not $mode" >&2
    exit 2
    ;;
esac
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
