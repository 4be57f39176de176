#!/usr/bin/env bash
# Debian's Prometheus server scrapes a running check of four simulated boards,
# one of them short of words in every cycle, each second with the project's
# alert rules loaded: a PromQL query through the server's HTTP API finds
# fifo_depth_board_failed == 1 for that board alone, and its alert fires.
. "$(dirname "$0")/lib.sh"
rules=$1

four_boards
check_port=$(free_port)
prometheus_port=$(free_port)
start check "$CHECK" -b all -t 5m --metrics-listen="127.0.0.1:$check_port"
check_pid=$started
wait_for 20 fetch "http://127.0.0.1:$check_port/metrics" "$work/first"

start_prometheus "$check_port" "$prometheus_port" "$rules"
api="http://127.0.0.1:$prometheus_port/api/v1"

# Every board scraped at least twice, so a missing board cannot pass unseen.
boards_seen() {
  query 'count(count_over_time(fifo_depth_board_failed[1m]) >= 2)' board name && grep -q ' 4$' "$work/result"
}
wait_for 60 boards_seen
query 'fifo_depth_board_failed == 1' board name || fail "the query failed"
[ "$(cat "$work/result")" = '2 Rig "C" \ 2 1' ] ||
  fail "fifo_depth_board_failed == 1 found: $(cat "$work/result")"
query 'fifo_depth_board_failed == 0' board name || fail "the query failed"
[ "$(cut -d' ' -f1 "$work/result" | tr '\n' ' ')" = '0 1 3 ' ] ||
  fail "fifo_depth_board_failed == 0 found: $(cat "$work/result")"

# The rules file's alert, evaluated by the same server.
firing() {
  "$CURL" -sf --max-time 5 "$api/alerts" >"$work/alerts.json" &&
    "$PYTHON" -c '
import json, sys
alerts = json.load(open(sys.argv[1]))["data"]["alerts"]
firing = sorted((a["labels"]["alertname"], a["labels"].get("board")) for a in alerts
                if a["state"] == "firing")
sys.exit(0 if firing else 1) if not sys.argv[2:] else print(firing)
' "$work/alerts.json" "$@"
}
wait_for 30 firing
[ "$(firing show)" = "[('FifoDepthBoardFailed', '2')]" ] || fail "firing: $(firing show)"

finish "$check_pid"
[ "$status" = 1 ] || fail "the check ended with status $status, not 1"
echo "ok"
