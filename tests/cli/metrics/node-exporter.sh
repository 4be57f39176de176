#!/usr/bin/env bash
# Debian's node_exporter, reading the textfile folder the check keeps its
# metrics file in, carries the check's metrics on its own /metrics, during
# the run and after it.
. "$(dirname "$0")/lib.sh"

four_boards
mkdir "$work/textfile"
port=$(free_port)
start node-exporter "$NODE_EXPORTER" --web.listen-address="127.0.0.1:$port" \
  --collector.disable-defaults --collector.textfile \
  --collector.textfile.directory="$work/textfile"
start check "$CHECK" -b all -t 5m -i 20 --json --metrics-file="$work/textfile/fifo-depth.prom"
check_pid=$started

# scraped NAME PATTERN: node_exporter's answer, kept in $work/NAME, has a line
# matching PATTERN, and reads the folder without an error.
scraped() {
  fetch "http://127.0.0.1:$port/metrics" "$work/$1" &&
    grep -q '^node_textfile_scrape_error 0$' "$work/$1" && grep -q "$2" "$work/$1"
}
# The file's first rewrite after the start, with board 2's first cycles.
# node_exporter gives the labels in their names' order.
wait_for 30 scraped during '^fifo_depth_board_failed{board="2",name="Rig \\"C\\" \\\\ 2",station="[^"]*"} 1$'
grep -q '^fifo_depth_running{station="[^"]*"} 1$' "$work/during" || fail "node_exporter does not show the run going on"
for board in 0 1 2 3; do
  grep -q "^fifo_depth_cycles_total{board=\"$board\",name=\"[^\"].*,station=\"[^\"]*\"} [1-9]" "$work/during" ||
    fail "board $board's cycles missing from node_exporter's answer"
done
grep -q '^fifo_depth_cycle_duration_seconds_bucket{station="[^"]*",le="0.005"} [1-9]' "$work/during" ||
  fail "the histogram is missing from node_exporter's answer"

finish "$check_pid"
[ "$status" = 1 ] || fail "the check ended with status $status, not 1"
scraped after '^fifo_depth_running{station="[^"]*"} 0$' || fail "node_exporter does not carry the final file"
same_counts "$work/check.out" "$work/after" || fail "node_exporter's counters are not the summary's"
echo "ok"
