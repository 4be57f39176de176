#!/usr/bin/env bash
# Control characters in what the simulated and the recording library quote
# in their messages (paths from the environment, a scenario's name): none
# reaches standard error raw, neither C0, DEL nor C1 (U+0080-U+009F, and
# the bytes 0x80-0x9F), and the message still names the file.
# Usage: ControlCharacters.sh <fifo-depth-check> <recording library> <simulated library>
# Works in a folder of its own (mktemp -d), removed at the end.
. "$(dirname "$0")/lib.sh"

esc=$'x\e]0;PWNED\a'
c1=$'\xc2\x9b31m'  # U+009B, the one-character CSI
raw=$'\x9b\x85'    # the same controls as Windows-1252 bytes
# name | variable | value (in a folder that does not exist, so it is named in a message)
while IFS='|' read -r name variable value; do
  name=${name%% *} variable=${variable%% *}
  value=${value//ESC/$esc}
  value=${value//C1/$c1}
  value=${value//RAW/$raw}
  status=0
  if [ "${variable#TARNIX_RECORD_}" != "$variable" ]; then
    env LD_LIBRARY_PATH="$recorder_dir" TARNIX_RECORD_TARGET="$simulated" \
      TARNIX_RECORD_FILE="$work/r.rec" "$variable=$work/$value" \
      "$check" -b 0 -n 1 >/dev/null 2>"$work/$name.err" || status=$?
  else
    env "$variable=$work/$value" "$check" -b 0 -n 1 >/dev/null 2>"$work/$name.err" || status=$?
  fi
  [ "$status" -lt 128 ] || fail "$name: killed by signal $((status - 128))"
  grep -q 'tarnix simulator: ' "$work/$name.err" || fail "$name: no message: $(cat -v "$work/$name.err")"
  # Every byte below 0x20 but the newline, DEL and 0x80-0x9F, as bytes.
  if LC_ALL=C grep -qP '[\x00-\x09\x0B-\x1F\x7F\x80-\x9F]' <(grep 'tarnix simulator: ' "$work/$name.err" | sed 's/\xc2[\xa0-\xbf]//g; s/[\xc3-\xdf][\x80-\xbf]//g; s/\xe2\x80\x99//g'); then
    fail "$name: a control character reached standard error raw: $(cat -v "$work/$name.err")"
  fi
  grep -q 'PWNED\|31m' "$work/$name.err" || fail "$name: the message does not name the file: $(cat -v "$work/$name.err")"
  echo "$name: quoted"
done <<'EOF_TABLE'
trace-esc          |TARNIX_SIM_TRACE    |ESC/C1/RAW/trace
scenario-esc       |TARNIX_SIM_SCENARIO |ESC/C1/RAW/n.scn
recording-file-esc |TARNIX_RECORD_FILE  |ESC/C1/RAW/r.rec
recording-target   |TARNIX_RECORD_TARGET|ESC/C1/RAW/lib.so
EOF_TABLE
