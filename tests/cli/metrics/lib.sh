# Shared by the metrics tests, sourced: a temporary folder, free ports on
# 127.0.0.1, and every process started here stopped whatever the outcome.
# The programs come from the environment ctest gives (tests/cli/CMakeLists.txt):
# CHECK, PROMTOOL, PROMETHEUS, NODE_EXPORTER, CURL, PYTHON.
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/fifo-metrics-XXXXXX")
pids=()

stop_all() {
  local pid
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    # A server that does not stop within 10 s is killed.
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
cleanup() {
  stop_all
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.err "$work"/*.log; do
    [ -s "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }
  done
  exit 1
}

# A port of 127.0.0.1 that was free a moment ago.
free_port() {
  "$PYTHON" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start NAME PROGRAM ARG...: in the background, output in $work/NAME.out and
# NAME.err; its pid in $started.
start() {
  local name=$1
  shift
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  started=$!
  pids+=("$started")
}

# wait_for SECONDS COMMAND...: until the command succeeds, or fails the test.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "gave up waiting for: $*"
    sleep 0.2
  done
}

# finish PID: sends SIGTERM, waits, and leaves the exit status in $status.
finish() {
  status=0
  kill -TERM "$1"
  wait "$1" || status=$?
  local kept=() pid
  for pid in "${pids[@]}"; do
    [ "$pid" = "$1" ] || kept+=("$pid")
  done
  pids=("${kept[@]}")
}

fetch() {
  "$CURL" -sf --max-time 5 -o "$2" "$1"
}

# start_prometheus CHECK-PORT PROMETHEUS-PORT RULES [ARG...]: a Prometheus
# on 127.0.0.1:PROMETHEUS-PORT scraping the check's endpoint and evaluating
# every second, with the rule file RULES unless it is empty and the ARGs
# besides; its data in $work/data.
start_prometheus() {
  local check_port=$1 prometheus_port=$2 rules=$3
  shift 3
  {
    printf 'global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n'
    [ -z "$rules" ] || printf 'rule_files:\n  - %s\n' "$rules"
    printf 'scrape_configs:\n  - job_name: fifo-depth\n    static_configs:\n'
    printf '      - targets: ["127.0.0.1:%s"]\n' "$check_port"
  } >"$work/prometheus.yml"
  mkdir "$work/data"
  start prometheus "$PROMETHEUS" --config.file="$work/prometheus.yml" \
    --storage.tsdb.path="$work/data" --web.listen-address="127.0.0.1:$prometheus_port" \
    "$@" --log.level=warn
}

# query PROMQL LABEL...: the answer of the Prometheus at $api as a line a
# series, sorted, in $work/result: the labels named ("-" where a series has
# none of it), then the value.
query() {
  local promql=$1
  shift
  "$CURL" -sf --max-time 5 --get --data-urlencode "query=$promql" "$api/query" >"$work/query.json" &&
    "$PYTHON" -c '
import json, sys
answer = json.load(open(sys.argv[1]))
assert answer["status"] == "success", answer
for series in answer["data"]["result"]:
    print(*(series["metric"].get(label, "-") for label in sys.argv[2:]), series["value"][1])
' "$work/query.json" "$@" | sort >"$work/result"
}

# Four simulated boards; board 2 ("Rig \"C\" \\ 2", a name the format must
# escape) is three words short in every cycle.
four_boards() {
  cat >"$work/four.scn" <<'SCN'
boards 4
board 2 name "Rig \"C\" \\ 2"
fault shortfall 3 from 1 board 2
SCN
  export TARNIX_SIM_SCENARIO=$work/four.scn
  unset TARNIX_SIM_TRACE
}

# The four boards for five minutes with the endpoint on a free port, once it
# has answered: port, check_pid and the check's open descriptors then
# (fds_before), for the tests that crowd the endpoint.
start_endpoint() {
  four_boards
  port=$(free_port)
  start check "$CHECK" -b all -t 5m --json --metrics-listen="127.0.0.1:$port"
  check_pid=$started
  wait_for 20 fetch "http://127.0.0.1:$port/metrics" "$work/first"
  fds_before=$(ls "/proc/$check_pid/fd" | wc -l)
}

# same_counts SUMMARY-JSON METRICS-TEXT: every board's counters, and the
# skipped boundaries, as the summary gives them.
same_counts() {
  "$PYTHON" - "$1" "$2" <<'PY'
import json, re, sys
summary = json.loads(open(sys.argv[1]).read().splitlines()[-1])
text = open(sys.argv[2]).read()
def value(metric, board=None):
    # Labels in any order: node_exporter sorts them.
    labels = (r'\{(?=[^\n]*\bboard="%d")[^\n]*\}' % board if board is not None
              else r'\{station="[^"]*"\}')
    found = re.findall(r'^%s%s (\S+)$' % (metric, labels), text, re.M)
    if len(found) != 1:
        sys.exit("%s board %s: %d series" % (metric, board, len(found)))
    return float(found[0])
names = {"cycles": "fifo_depth_cycles_total", "wrong_count": "fifo_depth_wrong_cycles_total",
         "shortfalls": "fifo_depth_shortfalls_total", "excesses": "fifo_depth_excesses_total"}
checked = 0
for board in summary["boards"]:
    for field, metric in names.items():
        if value(metric, board["board"]) != board[field]:
            sys.exit("board %d: %s %s, summary %s" % (board["board"], metric,
                                                      value(metric, board["board"]), board[field]))
        checked += 1
if value("fifo_depth_skipped_boundaries_total") != summary["skipped_boundaries"]:
    sys.exit("skipped boundaries differ")
if summary["cycles"] == 0 or checked != 4 * len(summary["boards"]):
    sys.exit("nothing to compare")
PY
}
