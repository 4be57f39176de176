#!/usr/bin/env bash
# Two stations, one view: two checks, each with a station file of its own
# name (--station: the metrics' station label), lab-a with two right
# boards and lab-b with four boards of which board 2 is short of words;
# each scraped by its own Prometheus with docs/prometheus/lab/station.yml,
# and a third federating both with docs/prometheus/lab/federation.yml. At
# the top, fifo_depth_board_failed == 1 finds board 2 of lab-b alone, both
# stations' boards are there, and the stations' recording rules came along.
# Usage: federation.sh DOCS-PROMETHEUS-FOLDER
. "$(dirname "$0")/lib.sh"
shipped=$(realpath "$1")

four_boards
printf 'boards 2\n' >"$work/two.scn"
printf 'name = "lab-a"\n' >"$work/lab-a.toml"
printf 'name = "lab-b"\n' >"$work/lab-b.toml"
ports=()
for _ in 1 2 3 4 5; do ports+=("$(free_port)"); done
a_check=${ports[0]} b_check=${ports[1]} a_prom=${ports[2]} b_prom=${ports[3]} top=${ports[4]}

start check-a env TARNIX_SIM_SCENARIO="$work/two.scn" "$CHECK" --station="$work/lab-a.toml" \
  -b all -t 5m --metrics-listen="127.0.0.1:$a_check"
a_pid=$started
start check-b "$CHECK" --station="$work/lab-b.toml" -b all -t 5m \
  --metrics-listen="127.0.0.1:$b_check"
b_pid=$started

# The lab's files with this machine's ports, a second's intervals and the
# rules from the source tree.
lab_file() {
  sed -e "s|15s|1s|g" -e "s|/usr/share/fifo-depth/prometheus/|$shipped/|" \
    -e "s|127.0.0.1:9464|127.0.0.1:$2|" \
    -e "s|station-a.lab.example:9090|127.0.0.1:$a_prom|" \
    -e "s|station-b.lab.example:9090|127.0.0.1:$b_prom|" "$shipped/lab/$1" >"$work/$3"
}
lab_file station.yml "$a_check" a.yml
lab_file station.yml "$b_check" b.yml
lab_file federation.yml 0 top.yml
grep -q "127.0.0.1:$a_prom" "$work/top.yml" || fail "federation.yml's targets were not found"
for name in a b top; do
  port_var=${name}_prom
  [ "$name" = top ] && port=$top || port=${!port_var}
  mkdir "$work/data-$name"
  start "prometheus-$name" "$PROMETHEUS" --config.file="$work/$name.yml" \
    --storage.tsdb.path="$work/data-$name" --web.listen-address="127.0.0.1:$port" --log.level=warn
done
api="http://127.0.0.1:$top/api/v1"

both_there() {
  query 'count by (station) (fifo_depth_board_failed)' station board &&
    [ "$(cat "$work/result")" = "$(printf 'lab-a - 2\nlab-b - 4')" ]
}
wait_for 40 both_there
echo "both stations at the top after $SECONDS s"
query 'fifo_depth_board_failed == 1' station board || fail "the query failed"
[ "$(cat "$work/result")" = "lab-b 2 1" ] || fail "fifo_depth_board_failed == 1 found: $(cat "$work/result")"
query 'fifo_depth_board_state{state="fail"} == 1' station board || fail "the query failed"
[ "$(cat "$work/result")" = "lab-b 2 1" ] || fail "the failed state found: $(cat "$work/result")"
# The stations' own rules' results, federated.
rules_there() {
  query 'station:fifo_depth_boards_failing:ratio' station board &&
    [ "$(cat "$work/result")" = "$(printf 'lab-a - 0\nlab-b - 0.25')" ]
}
wait_for 20 rules_there
echo "at the top: board 2 of lab-b failed, alone; lab-a 2 boards, lab-b 4"

finish "$a_pid"
[ "$status" = 143 ] || fail "lab-a's check ended with status $status, not 143"
finish "$b_pid"
[ "$status" = 1 ] || fail "lab-b's check ended with status $status, not 1"
echo "ok"
