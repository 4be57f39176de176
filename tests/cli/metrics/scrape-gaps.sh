#!/usr/bin/env bash
# A scrape every 100 ms during a run delays no register access of a cycle:
# in the simulated library's trace, no two accesses of a cycle come closer
# than the cycle's 30 us wait, and the scrapes really were served meanwhile.
. "$(dirname "$0")/lib.sh"

four_boards
export TARNIX_SIM_TRACE=$work/trace
port=$(free_port)
start check "$CHECK" -b all -t 5m -i 10 --json --metrics-listen="127.0.0.1:$port"
check_pid=$started
# Twenty scrapes served, however long a loaded machine takes for them.
scrapes=0
while [ "$scrapes" -lt 20 ]; do
  kill -0 "$check_pid" 2>/dev/null || fail "the check ended early"
  if fetch "http://127.0.0.1:$port/metrics" "$work/answer"; then
    scrapes=$((scrapes + 1))
  fi
  sleep 0.1
done
finish "$check_pid"
[ "$status" = 1 ] || fail "the check ended with status $status, not 1"

# Gaps between consecutive register accesses, but the one from a cycle's
# configuration read to its start write, which has no wait between them.
awk -v scrapes="$scrapes" '
  $2 ~ /^PIO_/ {
    start = ($2 == "PIO_Out32" && $4 == "0x00" && $5 == "0x00000040")
    if (seen && !start) {
      gap = $1 - last
      if (n == 0 || gap < min) min = gap
      n++
    }
    last = $1
    seen = 1
  }
  END {
    printf "%d gaps between register accesses, shortest %d us, %d scrapes\n", n, min, scrapes
    if (n < 1000) { print "too few accesses traced"; exit 1 }
    if (min < 30) { print "an access came sooner than 30 us after the one before"; exit 1 }
  }' "$work/trace" || fail "the trace's gaps"
echo "ok"
