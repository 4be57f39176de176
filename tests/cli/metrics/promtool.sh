#!/usr/bin/env bash
# promtool check metrics accepts the endpoint's answer and the metrics file,
# while the run goes on and at its end, and the file's counters at the end
# are the summary's.
. "$(dirname "$0")/lib.sh"

four_boards
# A data fault too, so that promtool's lint sees that family with samples.
echo 'fault range 6 from 1 board 2' >>"$work/four.scn"
port=$(free_port)
start check "$CHECK" -b all -t 5m -i 20 --json --metrics-listen="127.0.0.1:$port" \
  --metrics-file="$work/fifo-depth.prom"
check_pid=$started
wait_for 20 fetch "http://127.0.0.1:$port/metrics" "$work/first"
# A few rounds in, so that every board has had cycles: the last board's first
# cycle shows it, however long a busy machine takes for them.
last_board_cycled() {
  fetch "http://127.0.0.1:$port/metrics" "$work/answer" &&
    grep -q '^fifo_depth_cycles_total{station="[^"]*",board="3",name="Simulated board 3, 4 ch ±12 V"} [1-9]' "$work/answer"
}
wait_for 20 last_board_cycled
cp "$work/fifo-depth.prom" "$work/during"
for f in answer during; do
  "$PROMTOOL" check metrics <"$work/$f" || fail "promtool refuses the $f"
done
grep -q '^fifo_depth_running{station="[^"]*"} 1$' "$work/during" || fail "the file does not show the run going on"
grep -q '^fifo_depth_board_failed{station="[^"]*",board="2",name="Rig \\"C\\" \\\\ 2"} 1$' "$work/answer" ||
  fail "board 2 not failed, or its name not escaped, in the answer"
grep -q '^fifo_depth_cycles_total{station="[^"]*",board="3",name="Simulated board 3, 4 ch ±12 V"} [1-9]' "$work/answer" ||
  fail "board 3 has no cycles in the answer"

# Nothing but the metrics is served.
code=$("$CURL" -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/")
[ "$code" = 404 ] || fail "GET / answered $code"

finish "$check_pid"
[ "$status" = 1 ] || fail "the check ended with status $status, not 1"
"$PROMTOOL" check metrics <"$work/fifo-depth.prom" || fail "promtool refuses the final file"
grep -q '^fifo_depth_running{station="[^"]*"} 0$' "$work/fifo-depth.prom" || fail "the final file shows the run going on"
same_counts "$work/check.out" "$work/fifo-depth.prom" || fail "the final file's counters are not the summary's"
[ "$(ls -A "$work" | grep -c '^\.fifo-depth.prom')" = 0 ] || fail "a temporary file was left beside the file"
echo "ok"
