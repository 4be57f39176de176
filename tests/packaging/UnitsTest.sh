#!/usr/bin/env bash
# The package's systemd units as systemd reads them: systemd-analyze verify
# on an instance of the station service and of its timer says nothing at all
# (an unknown key is only a warning there), and the service's exposure stays
# low. ExecStart names the check built here, for the installed path is not
# on this machine; PID 1 need not be systemd. Then ExecStart runs as systemd
# would run it: as a user of its own (nobody here), in the instance's state
# folder made as StateDirectory makes it, with the unit's environment: the
# run lands in the station's history, which fifo-depth-history reads.
# Usage: UnitsTest.sh <source dir> <built fifo-depth-check> <built fifo-depth-history>
set -euo pipefail
source_dir=$1
check=$2
history=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

service=$source_dir/debian/fifo-depth.fifo-depth-check@.service
timer=$source_dir/debian/fifo-depth.fifo-depth-check@.timer
grep -q '^ExecStart=/usr/bin/fifo-depth-check --station=/etc/fifo-depth/%i.toml ' "$service" ||
  fail "ExecStart does not run the installed check on the instance's station file"
sed "s|/usr/bin/fifo-depth-check|$check|" "$service" >"$work/fifo-depth-check@.service"
cp "$timer" "$work/fifo-depth-check@.timer"

# The records go to the instance's state folder, as the user the package makes.
for line in 'StateDirectory=fifo-depth/%i' 'User=fifo-depth' 'KillSignal=SIGTERM' \
  'Restart=on-failure'; do
  grep -qxF "$line" "$service" || fail "the service lacks $line"
done
grep -q '^u fifo-depth - ' "$source_dir/debian/fifo-depth.sysusers" || fail "no fifo-depth user made"
[ "$(grep -o -- '--[a-z-]*=/var/lib/fifo-depth/%i/' "$service" | wc -l)" = 5 ] ||
  fail "not every record is in /var/lib/fifo-depth/%i/"
grep -qxF 'Environment=FIFO_DEPTH_HISTORY=/var/lib/fifo-depth/%i/history.sqlite' "$service" ||
  fail "the history is not the station's own by default"

status=0
systemd-analyze verify --man=no "$work/fifo-depth-check@lab-1.service" \
  "$work/fifo-depth-check@lab-1.timer" >"$work/verify.txt" 2>&1 || status=$?
cat "$work/verify.txt"
[ "$status" = 0 ] || fail "systemd-analyze verify: exit $status"
[ ! -s "$work/verify.txt" ] || fail "systemd-analyze verify has remarks"

systemd-analyze security --offline=yes --threshold=25 "$work/fifo-depth-check@.service" \
  >"$work/security.txt" 2>&1 || fail "exposure above 2.5: $(tail -1 "$work/security.txt")"
tail -1 "$work/security.txt"

# ExecStart as systemd runs it. The instance's folders stand in for /etc
# and /var/lib; the environment is the unit's, FIFO_DEPTH_OPTIONS as an env
# file would set it (no metrics port of a fixed number in a test).
if [ "$(id -u)" = 0 ]; then
  chmod 755 "$work"
  mkdir -p "$work/etc" "$work/lib/lab-1"
  printf 'name = "lab-1"\n[slot.0]\nserial = "U-0"\nlot = "L1"\n' >"$work/etc/lab-1.toml"
  chown nobody "$work/lib/lab-1"
  chmod 0750 "$work/lib/lab-1"
  line=$(sed -n '/^ExecStart=/,/[^\\]$/p' "$service" | sed 's/\\$//; s/^ExecStart=//' | tr '\n' ' ')
  declare -A unit_env=()
  while read -r assignment; do
    for pair in $assignment; do
      unit_env[${pair%%=*}]=${pair#*=}
    done
  done < <(sed -n 's/^Environment=//p' "$service")
  unit_env[FIFO_DEPTH_DURATION]=2s
  unit_env[FIFO_DEPTH_BOARDS]=0
  unit_env[FIFO_DEPTH_OPTIONS]=
  for name in "${!unit_env[@]}"; do
    line=${line//\$\{$name\}/${unit_env[$name]}}
    line=${line//\$$name/${unit_env[$name]}}
  done
  line=${line//%i/lab-1}
  line=${line//\/etc\/fifo-depth/$work/etc}
  line=${line//\/var\/lib\/fifo-depth/$work/lib}
  line=${line//\/usr\/bin\/fifo-depth-check/$check}
  read -ra words <<<"$line"
  status=0
  (cd "$work/lib/lab-1" && umask 0027 && runuser -u nobody -- "${words[@]}" \
    >"$work/unit-out.txt" 2>&1) || status=$?
  [ "$status" = 0 ] || fail "the unit's ExecStart: status $status: $(tail -5 "$work/unit-out.txt")"
  store=$work/lib/lab-1/history.sqlite
  [ -f "$store" ] || fail "the unit's run left no history"
  runuser -u nobody -- "$history" --store="$store" board U-0 >"$work/board.txt" ||
    fail "fifo-depth-history on the unit's store"
  grep -q '	PASS	lab-1	0	L1	' "$work/board.txt" || fail "the run in the history: $(cat "$work/board.txt")"
fi
echo "ok"
