#!/usr/bin/env bash
# The whole program's CPU time per cycle against its floor, interleaved on
# one Xvfb (tools/xvfb.sh: one server, one session bus): fifo-depth polling
# a simulated board for <seconds> (cycles counted as its 100 ms ticks, CPU
# from /proc/PID/stat), then bench_bare_repaint for as long: a bare Qt
# window that on every 100 ms tick busy-waits the cycle's waits (34 of
# 30 us for a right count, 50 for 40 words) and draws the same sample lines
# (16 or 32; usual volts or full scale both ways) with Qt, and with a wrong
# count 23 more in Memo1's place. <repetitions> rounds of the four boards
# in turn; each pair's ratio, then per board min / median / max of the
# ratios and the load.
#   right-usual  bench/app/live-board.scn: right count, volts that change
#   right-full   bench/app/full-scale-board.scn: right count, full scale both ways
#   c40-usual    simulator/scenarios/count-beyond-32.scn: 40 words every cycle
#   c40-full     bench/app/full-scale-excess.scn: 40 words, full scale both ways
#   c40-nan      bench/app/nan-excess.scn: as c40-full, every other cycle NAN
#   short-full   bench/app/full-scale-shortfall.scn: 13 of 16 words, full
#                scale, 4 lines beyond the depth (35 waits, 17 lines, 18 logged)
# (the first four when none is named)
# Usage: bench/app/floor.sh [build dir, default build-bench] [repetitions, default 3]
#                           [seconds, default 10] [board ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
repetitions=${2:-3}
seconds=${3:-10}
boards=("${@:4}")
[ ${#boards[@]} -eq 0 ] && boards=(right-usual right-full c40-usual c40-full)
program=$build/app/fifo-depth
bare=$build/bench/app/bench_bare_repaint
window_tool=$build/tests/app/XWindowTool
source "$root/tools/xvfb.sh"
fifo_need Xvfb xdotool "$program" "$bare" "$window_tool" || exit 1
fifo_xvfb_session "$(mktemp -d)" remove || exit 1
ticks_per_second=$(getconf CLK_TCK)

# board -> scenario, sample lines, panes, words, waits
board_setup() {
  case $1 in
    right-usual) echo "$root/bench/app/live-board.scn 16 one usual 34" ;;
    right-full) echo "$root/bench/app/full-scale-board.scn 16 one full 34" ;;
    c40-usual) echo "$root/simulator/scenarios/count-beyond-32.scn 32 both usual 50" ;;
    c40-full) echo "$root/bench/app/full-scale-excess.scn 32 both full 50" ;;
    c40-nan) echo "$root/bench/app/nan-excess.scn 32 both full 50" ;;
    short-full) echo "$root/bench/app/full-scale-shortfall.scn 17 both full 35" ;;
    *)
      echo "floor.sh: unknown board $1" >&2
      return 1
      ;;
  esac
}
cpu_ticks() {
  sed 's/^.*) //' "/proc/$FIFO_PROGRAM_PID/stat" | awk '{ print $12 + $13 }'
}
# CPU us per cycle of the program over <seconds>, after 2 s of polling.
program_cycle() {
  fifo_start_window env -u TARNIX_SIM_TRACE TARNIX_SIM_SCENARIO="$1" "$program" >&2 || return 1
  xdotool key g
  sleep 2
  local ticks0 start ticks1 end
  ticks0=$(cpu_ticks)
  start=$(date +%s%N)
  sleep "$seconds"
  ticks1=$(cpu_ticks)
  end=$(date +%s%N)
  xdotool key Escape
  fifo_close_window "$window_tool" >&2 || return 1
  awk -v t="$((ticks1 - ticks0))" -v hz="$ticks_per_second" -v ns="$((end - start))" \
    'BEGIN { printf "%.0f\n", t / hz * 1e6 / (ns / 1e8) }'
}
results=$FIFO_WORK/results
: >"$results"
for repetition in $(seq "$repetitions"); do
  for board in "${boards[@]}"; do
    read -r scenario lines panes words waits <<<"$(board_setup "$board")"
    cycle=$(program_cycle "$scenario")
    floor=$("$bare" text "$seconds" "$panes" "$lines" "$waits" "$words" |
      sed -n 's/.* \([0-9]*\) us of CPU a tick$/\1/p')
    if [ -z "$cycle" ] || [ -z "$floor" ] || [ "$floor" -eq 0 ]; then
      echo "floor.sh: no figure for $board in round $repetition" >&2
      exit 1
    fi
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    echo "$repetition $board $cycle $floor $load" | tee -a "$results" |
      awk '{ printf "round %d %-12s program %6d us a cycle, floor %6d us, ratio %.3f (load %s %s %s)\n",
             $1, $2, $3, $4, $3 / $4, $5, $6, $7 }'
  done
done
for board in "${boards[@]}"; do
  awk -v board="$board" -f "$root/bench/app/stats.awk" -f "$root/bench/app/floor.awk" "$results"
done
