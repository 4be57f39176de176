#!/usr/bin/env bash
# The shipped dashboard and console template against a real Prometheus
# scraping a check of four simulated boards, board 2 short of words and
# carrying a wrong range code: every query of the dashboard's JSON (Grafana's
# own variables put in as Grafana would) parses and returns series, the
# failed boards' panel returns board 2 alone, its cell says FAIL and the
# others PASS; the variables' label queries give the station and the boards.
# The console template, served by that Prometheus, is rendered by headless
# Chromium and shows every board in its state.
# Usage: dashboard.sh PROMETHEUS-FOLDER REPORT-CHECKS-FOLDER
. "$(dirname "$0")/lib.sh"
shipped=$1
report_checks=$2

four_boards
echo 'fault range 6 from 1 board 2' >>"$work/four.scn"
check_port=$(free_port)
prometheus_port=$(free_port)
start check "$CHECK" -b all -t 5m --metrics-listen="127.0.0.1:$check_port"
check_pid=$started
wait_for 20 fetch "http://127.0.0.1:$check_port/metrics" "$work/first"

start_prometheus "$check_port" "$prometheus_port" "" --web.console.templates="$shipped/consoles" \
  --web.console.libraries=/usr/share/doc/prometheus/examples/console_libraries
base="http://127.0.0.1:$prometheus_port"

# Every board scraped a few times, so that rates over 1m have two samples.
scraped() {
  "$CURL" -sf --max-time 5 --get --data-urlencode \
    'query=count(count_over_time(fifo_depth_board_failed[1m]) >= 3) == 4' "$base/api/v1/query" |
    grep -q '"value"'
}
wait_for 60 scraped

"$PYTHON" - "$shipped/fifo-depth.dashboard.json" "$base" <<'PY' || fail "the dashboard's queries"
import json, sys, urllib.parse, urllib.request

dashboard = json.load(open(sys.argv[1]))
base = sys.argv[2]

def api(path, **params):
    url = base + path + "?" + urllib.parse.urlencode(params, doseq=True)
    with urllib.request.urlopen(url, timeout=10) as answer:
        body = json.load(answer)
    if body["status"] != "success":
        sys.exit("%s: %s" % (params, body))
    return body["data"]

# What Grafana puts in for its variables: every station, every board, a
# rate window of several scrapes.
def grafana(expr):
    for name, value in (("$__rate_interval", "1m"), ("$station", ".*"), ("$board", ".*")):
        expr = expr.replace(name, value)
    if "$" in expr:
        sys.exit("a variable left in: " + expr)
    return expr

results = {}
queries = 0
for panel in dashboard["panels"]:
    for target in panel["targets"]:
        expr = grafana(target["expr"])
        found = api("/api/v1/query", query=expr)["result"]
        if not found:
            sys.exit("panel %r, query %s: no series" % (panel["title"], expr))
        results[(panel["id"], target["refId"])] = found
        queries += 1
if queries < 8:
    sys.exit("only %d queries in the dashboard" % queries)

failed = results[(2, "A")]
if [s["metric"]["board"] for s in failed] != ["2"]:
    sys.exit("the failed boards' panel found: %s" % [s["metric"] for s in failed])
cells = {s["metric"]["board"]: s["value"][1] for s in results[(1, "A")]}
if cells != {"0": "0", "1": "0", "2": "2", "3": "0"}:
    sys.exit("the boards' cells: %s (0 pass, 2 fail)" % cells)
mapped = dashboard["panels"][0]["fieldConfig"]["defaults"]["mappings"][0]["options"]
if (mapped["0"]["text"], mapped["2"]["text"]) != ("PASS", "FAIL"):
    sys.exit("the cells' mapping: %s" % mapped)
kinds = {s["metric"]["kind"] for s in results[(5, "A")]}
if "range" not in kinds:
    sys.exit("no range fault among the data faults: %s" % kinds)

# The variables: label_values(METRIC, LABEL) as Grafana asks it.
for variable in dashboard["templating"]["list"]:
    metric, label = grafana(variable["query"]["query"])[len("label_values("):-1].rsplit(", ", 1)
    values = api("/api/v1/label/%s/values" % label, **{"match[]": metric})
    expected = ["0", "1", "2", "3"] if label == "board" else None
    if not values or (expected and sorted(values) != expected):
        sys.exit("variable %s: %s" % (variable["name"], values))
print("%d queries, every one with series; board 2 alone failed" % queries)
PY

# The console, rendered with its queries answered.
PYTHONPATH=$report_checks "$PYTHON" - "$base/consoles/fifo-depth.html" <<'PY' || fail "the console page"
import re, sys
import headless

# No network but the loopback's Prometheus.
page = headless.run(["--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--dump-dom",
                     sys.argv[1]])
rows = re.findall(r'<tr class="([a-z_]+)" data-board="(\d+)">.*?<td class="state">([A-Z ]+)</td>'
                  r'\s*<td class="number">(\d+)</td>', page, re.S)
states = {board: (css, shown) for css, board, shown, _ in rows}
if states != {"0": ("pass", "PASS"), "1": ("pass", "PASS"), "2": ("fail", "FAIL"),
              "3": ("pass", "PASS")}:
    sys.exit("the console's boards: %s\n%s" % (states, page[-2000:]))
if any(int(cycles) == 0 for *_, cycles in rows):
    sys.exit("a board without cycles on the console")
if "running" not in page or not re.search(r"<td>range\s*</td>", page):
    sys.exit("the console lacks the run's state or board 2's range fault")
print("console: 4 boards, board 2 FAIL")
PY

finish "$check_pid"
[ "$status" = 1 ] || fail "the check ended with status $status, not 1"
echo "ok"
