#!/usr/bin/env bash
# Builds the Debian package, checks its control fields and contents, installs
# it into a scratch root, runs the installed check program and window program
# from there on the simulated board, and removes the scratch root again.
# Usage: PackageTest.sh <build dir> <work dir>
set -euo pipefail
build=$1
work=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  fail "cpack: $(tail -20 "$work/cpack.log")"
deb=$(ls "$work"/out/*.deb)
echo "package: $(basename "$deb")"

# Every package named in Depends exists here: this machine runs the program.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins; do
  grep -qw "$package" <<<"$depends" || fail "Depends lacks $package"
done
for package in $(tr ',' '\n' <<<"$depends" | sed 's/(.*)//; s/ //g'); do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    fail "dependency $package is not an installed package here"
done

contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for path in ./usr/bin/fifo-depth ./usr/bin/fifo-depth-check ./usr/lib/fifo-depth/libtarnix.so \
  ./usr/share/applications/fifo-depth.desktop \
  ./usr/share/icons/hicolor/scalable/apps/fifo-depth.svg \
  ./usr/share/fifo-depth/scenarios/excess.scn ./usr/share/doc/fifo-depth-test/README.md; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
cleanup() { rm -rf "$root"; }
trap cleanup EXIT

# The installed programs find the installed board library by themselves.
unset LD_LIBRARY_PATH TARNIX_SIM_SCENARIO TARNIX_SIM_TRACE
for program in fifo-depth fifo-depth-check; do
  found=$(ldd "$root/usr/bin/$program" | awk '$1 == "libtarnix.so" { print $3 }')
  [ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$root/usr/lib/fifo-depth/libtarnix.so")" ] ||
    fail "$program does not find the installed libtarnix.so (found: ${found:-nothing})"
done

status=0
"$root/usr/bin/fifo-depth-check" --cycles 3 --interval 0 >"$work/check.txt" || status=$?
[ "$status" -eq 0 ] || fail "installed check on the default board: exit $status"
grep -q 'cycles' "$work/check.txt" || fail "no summary: $(cat "$work/check.txt")"

status=0
TARNIX_SIM_SCENARIO="$root/usr/share/fifo-depth/scenarios/excess.scn" \
  "$root/usr/bin/fifo-depth-check" --cycles 3 --interval 0 >"$work/excess.txt" || status=$?
[ "$status" -eq 1 ] || fail "installed check on the excess scenario: exit $status, not 1"

# The window program starts on the offscreen platform and lists the boards.
TARNIX_SIM_TRACE="$work/trace.txt" QT_QPA_PLATFORM=offscreen "$root/usr/bin/fifo-depth" \
  >"$work/window.log" 2>&1 &
pid=$!
for _ in $(seq 50); do
  grep -q BRD_GetNameA "$work/trace.txt" 2>/dev/null && break
  sleep 0.1
done
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "the installed window program ended: $(cat "$work/window.log")"
kill "$pid"
wait "$pid" 2>/dev/null || true
grep -q BRD_GetNameA "$work/trace.txt" || fail "the installed window program listed no board"

echo "installed, ran and removed"
