# What the check's record and replay scripts share, sourced after their
# usage line: <fifo-depth-check> <recording library> <simulated library> as
# check, recorder_dir and simulated; a folder of their own (work), removed
# at the end; none of the libraries' settings from outside; fail.
set -euo pipefail
check=$1
recorder_dir=$(dirname "$2")
simulated=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset TARNIX_SIM_SCENARIO TARNIX_SIM_TRACE TARNIX_RECORD_TARGET TARNIX_RECORD_FILE
export LC_ALL=C

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
