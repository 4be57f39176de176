#!/usr/bin/env bash
# Builds the Debian package with dpkg-buildpackage from a copy of the source
# tree, runs lintian on it (any error or warning fails), checks its control
# fields and contents, installs it into a scratch root, runs the installed
# check program and window program from there on the simulated board, checks
# that man finds and renders both manual pages, installs it with dpkg into a
# root of its own to check the board library alternative with a stand-in
# maker library, and removes the scratch roots.
# Usage: PackageTest.sh <source dir> <version> <stand-in maker libtarnix.so>
# Works in a folder of its own (mktemp -d), removed at the end.
set -euo pipefail
source_dir=$1
version=$2
maker_library=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

mkdir -p "$work/src"
# dpkg-buildpackage builds in the tree and writes the .deb beside it, so it
# gets a copy: the files git knows of and new ones not ignored, no build dirs.
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard) |
    (cd "$source_dir" && tar --null --no-recursion -T - -cf -) | tar -xf - -C "$work/src"
else
  tar -C "$source_dir" --exclude='./build*' --exclude=./.git --exclude='./obj-*' -cf - . |
    tar -xf - -C "$work/src"
fi
# Under tools/test the normal build was compiled with the packager's flags,
# so ccache has the objects: paths relative to the copy, the folder and the
# options tools/deps.sh leaves out not hashed.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$work/src CCACHE_NOHASHDIR=1
  export CCACHE_IGNOREOPTIONS="-ffile-prefix-map=* -Werror"
fi
(cd "$work/src" && DEB_BUILD_OPTIONS=parallel=${FIFO_JOBS:-$(nproc)} dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) ||
  fail "dpkg-buildpackage: $(tail -30 "$work/build.log")"
deb=$(ls "$work"/fifo-depth_"$version"_*.deb) || fail "no package fifo-depth $version: $(ls "$work")"
echo "package: $(basename "$deb")"

# Every tag is listed; errors and warnings fail the test.
status=0
lintian --info --display-info --pedantic --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 ||
  status=$?
grep -v 'running with root privileges' "$work/lintian.txt" || echo "lintian: no tags at all (pedantic and info included)"
[ "$status" -eq 0 ] || fail "lintian: exit $status"
! grep -q '^[EW]: ' "$work/lintian.txt" || fail "lintian reports errors or warnings"

[ "$(dpkg-deb -f "$deb" Package)" = fifo-depth ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
  fail "package version $(dpkg-deb -f "$deb" Version), the build's is $version"

# Depends comes from dpkg-shlibdeps; every package in it exists here, since
# this machine runs the programs, and the Qt platform plugins the window
# starts on (xcb, offscreen) belong to one of them.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libqt6widgets6 libqt6gui6 libqt6core6 libc6 fonts-inconsolata; do
  grep -qw "$package" <<<"$depends" || fail "Depends lacks $package"
done
depends_list=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/ //g')
# Of alternatives (the sysusers tool: systemd | systemd-standalone-sysusers
# | ...) one is installed.
while read -r group; do
  found=
  for package in $(tr '|' ' ' <<<"$group" | sed 's/([^)]*)//g'); do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      found=$package
    fi
  done
  [ -n "$found" ] || fail "no package of '$group' is installed here"
done < <(tr ',' '\n' <<<"$depends" | sed 's/^ *//')
for plugin in libqxcb.so libqoffscreen.so; do
  owner=$(dpkg -S "*/qt6/plugins/platforms/$plugin" | cut -d: -f1)
  grep -qxF "$owner" <<<"$depends_list" || fail "$plugin comes from $owner, not in Depends"
done

contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for path in ./usr/bin/fifo-depth ./usr/bin/fifo-depth-check ./usr/lib/fifo-depth/simulated/libtarnix.so \
  ./usr/bin/fifo-depth-history ./usr/share/man/man1/fifo-depth-history.1.gz \
  ./usr/share/doc/fifo-depth/station.example.toml \
  ./usr/lib/fifo-depth/record/libtarnix.so \
  ./usr/share/applications/fifo-depth.desktop \
  ./usr/share/metainfo/org.example.fifodepth.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/fifo-depth.svg \
  ./usr/share/icons/hicolor/48x48/apps/fifo-depth.png \
  ./usr/share/man/man1/fifo-depth.1.gz ./usr/share/man/man1/fifo-depth-check.1.gz \
  ./usr/share/fifo-depth/scenarios/excess.scn ./usr/share/doc/fifo-depth/README.md.gz \
  ./usr/share/fifo-depth/prometheus/fifo-depth.rules.yml \
  ./usr/share/fifo-depth/prometheus/fifo-depth.dashboard.json \
  ./usr/share/fifo-depth/prometheus/consoles/fifo-depth.html \
  ./lib/systemd/system/fifo-depth-check@.service ./lib/systemd/system/fifo-depth-check@.timer \
  ./usr/lib/sysusers.d/fifo-depth.conf \
  ./usr/share/doc/fifo-depth/copyright ./usr/share/doc/fifo-depth/changelog.gz; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done

# The board library the programs load is an alternative that the postinst
# makes (debian/fifo-depth.alternatives), not a file of the package that an
# upgrade would put back.
! grep -qxF ./usr/lib/fifo-depth/libtarnix.so <<<"$contents" ||
  fail "the package ships /usr/lib/fifo-depth/libtarnix.so itself"

# The station units are installed disabled and never started, and the
# package makes their user.
dpkg-deb -e "$deb" "$work/control"
grep -q 'systemd-sysusers' "$work/control/postinst" || fail "postinst does not make the user"
! grep -qE 'deb-systemd-helper (--quiet )?enable|deb-systemd-invoke start' "$work/control/postinst" ||
  fail "postinst enables or starts a unit"

root=$work/root
dpkg-deb -x "$deb" "$root"
# Where the postinst's alternative points on a fresh install (checked on an
# installed root at the end).
ln -s simulated/libtarnix.so "$root/usr/lib/fifo-depth/libtarnix.so"
xvfb_pid=
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The user's documentation speaks of installed paths only.
! zgrep -nE 'build/|tools/|docs/|\.png' "$root/usr/share/doc/fifo-depth/README.md.gz" ||
  fail "the installed README names build-tree paths or pictures"

# The installed programs find the installed board library by themselves.
unset LD_LIBRARY_PATH TARNIX_SIM_SCENARIO TARNIX_SIM_TRACE
for program in fifo-depth fifo-depth-check; do
  found=$(ldd "$root/usr/bin/$program" | awk '$1 == "libtarnix.so" { print $3 }')
  [ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$root/usr/lib/fifo-depth/libtarnix.so")" ] ||
    fail "$program does not find the installed libtarnix.so (found: ${found:-nothing})"
done

check=$root/usr/bin/fifo-depth-check
grep -qF "$version" <<<"$("$check" --version)" || fail "--version does not show $version"

status=0
"$check" --cycles 3 --interval 0 >"$work/check.txt" || status=$?
[ "$status" -eq 0 ] || fail "installed check on the default board: exit $status"
grep -q 'cycles' "$work/check.txt" || fail "no summary: $(cat "$work/check.txt")"

status=0
TARNIX_SIM_SCENARIO="$root/usr/share/fifo-depth/scenarios/excess.scn" \
  "$check" --cycles 3 --interval 0 >"$work/excess.txt" || status=$?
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

# Under X the window takes its icon from the installed theme (the PNG sizes
# the package ships), and its built-in 64x64 copy where no theme has it. The
# theme's index comes from hicolor-icon-theme, as on a desktop.
source "$source_dir/tools/xvfb.sh"
fifo_start_xvfb "$work" || fail "no Xvfb"
xvfb_pid=$FIFO_XVFB_PID
cp /usr/share/icons/hicolor/index.theme "$root/usr/share/icons/hicolor/"
mkdir -p "$work/no-icons"
window_icons() {
  XDG_DATA_DIRS=$1 XDG_DATA_HOME="$work/no-icons" XDG_CURRENT_DESKTOP= "$root/usr/bin/fifo-depth" \
    >"$work/window.log" 2>&1 &
  local pid=$! id= _
  for _ in $(seq 50); do
    id=$(xdotool search --name '^Ordano FIFO Depth zIzed$' 2>/dev/null | head -n1) && [ -n "$id" ] && break
    sleep 0.1
  done
  if [ -z "$id" ]; then
    kill "$pid"
    echo "no window: $(cat "$work/window.log")" >&2
    return 1
  fi
  # The icon is set once the window has painted, moments after it maps.
  local icons=
  for _ in $(seq 50); do
    icons=$(xprop -id "$id" _NET_WM_ICON | grep -oE 'Icon \([0-9]+ x [0-9]+\)' | sort -u | tr '\n' ' ' || true)
    [ -n "$icons" ] && break
    sleep 0.1
  done
  echo "$icons"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
themed=$(window_icons "$root/usr/share") || fail "the installed window program showed no window"
echo "window icons from the theme: $themed"
grep -qF 'Icon (32 x 32)' <<<"$themed" && grep -qF 'Icon (48 x 48)' <<<"$themed" ||
  fail "the window's icon does not come from the installed theme: $themed"
built_in=$(window_icons "$work/no-icons") || fail "the installed window program showed no window"
[ "$built_in" = "Icon (64 x 64) " ] || fail "the window's built-in icon: '$built_in'"
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=

# man finds both pages in the scratch root, and each has its sections; the
# check's page names every option its --help names.
for page in fifo-depth fifo-depth-check; do
  found=$(MANPATH="$root/usr/share/man" man -w "$page") || fail "man does not find $page"
  [ "$found" = "$root/usr/share/man/man1/$page.1.gz" ] || fail "man finds $page at $found"
  MANWIDTH=200 man --warnings -l "$found" 2>"$work/$page.warnings" | col -b >"$work/$page.txt"
  [ ! -s "$work/$page.warnings" ] || fail "man warns on $page: $(cat "$work/$page.warnings")"
  for text in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' ENVIRONMENT FILES EXAMPLES \
    TARNIX_SIM_SCENARIO TARNIX_SIM_TRACE TARNIX_RECORD_TARGET TARNIX_RECORD_FILE LD_LIBRARY_PATH /usr/lib/fifo-depth/libtarnix.so \
    /usr/share/fifo-depth/scenarios "$version"; do
    grep -qF "$text" "$work/$page.txt" || fail "the $page page lacks '$text'"
  done
done
for option in $("$check" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
  grep -qF -- "$option" "$work/fifo-depth-check.txt" || fail "the check's page lacks $option"
done
grep -qF 'burn-in rack' "$work/fifo-depth-check.txt" ||
  fail "the check's page lacks the description of docs/fifo-depth-check.h2m"

# The window's metadata and icons, as installed.
appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.fifodepth.metainfo.xml" ||
  fail "appstreamcli rejects the installed metainfo"
grep -qF "<release version=\"$version\"" "$root/usr/share/metainfo/org.example.fifodepth.metainfo.xml" ||
  fail "the metainfo's release is not $version"
grep -q '^Keywords=.' "$root/usr/share/applications/fifo-depth.desktop" ||
  fail "the desktop entry has no Keywords"
for size in 16 22 24 32 48 64 128 256; do
  file "$root/usr/share/icons/hicolor/${size}x$size/apps/fifo-depth.png" |
    grep -qF "PNG image data, $size x $size" || fail "no ${size}x$size icon"
done

# The package installed by dpkg into a root of its own, maintainer scripts
# included (they honour DPKG_ROOT): the board library is the alternative
# fifo-depth-libtarnix, the simulated library at a low priority.
installed=$work/installed
mkdir -p "$installed/var/lib/dpkg/info" "$installed/var/lib/dpkg/updates" \
  "$installed/var/lib/dpkg/alternatives" "$installed/etc/alternatives" "$installed/var/log"
touch "$installed/var/lib/dpkg/status"
as_user=()
[ "$(id -u)" -eq 0 ] || as_user=(--force-not-root)
in_root() {
  dpkg --root="$installed" --log=/dev/null --force-script-chrootless --force-depends "${as_user[@]}" "$@" \
    >>"$work/dpkg.log" 2>&1 || fail "dpkg $*: $(tail -20 "$work/dpkg.log")"
}
# The alternative's chosen library and mode: "PATH (auto)".
alternative() {
  local query
  query=$(update-alternatives --root "$installed" --query fifo-depth-libtarnix 2>&1) || {
    echo "none: $query"
    return
  }
  echo "$(sed -n 's/^Value: //p' <<<"$query") ($(sed -n 's/^Status: //p' <<<"$query"))"
}
link=$installed/usr/lib/fifo-depth/libtarnix.so
# The installed check as a station runs it: the installed root over /usr and
# its alternatives over /etc/alternatives, in a mount namespace of its own.
namespace=(unshare --mount --propagation private)
[ "$(id -u)" -eq 0 ] || namespace=(unshare --map-root-user --mount --propagation private)
installed_check() {
  "${namespace[@]}" sh -ec 'root=$1
    shift
    mount -t overlay overlay -o "lowerdir=$root/usr:/usr" /usr
    mount --bind "$root/etc/alternatives" /etc/alternatives
    exec /usr/bin/fifo-depth-check "$@"' sh "$installed" "$@"
}

in_root --install "$deb"
simulated=/usr/lib/fifo-depth/simulated/libtarnix.so
[ "$(alternative)" = "$simulated (auto)" ] || fail "after install the alternative is: $(alternative)"
[ "$(readlink "$link")" = /etc/alternatives/fifo-depth-libtarnix ] ||
  fail "the board library is not the alternative's link: $(ls -l "$link" 2>&1)"
status=0
installed_check --cycles 3 --interval 0 --expect-library=simulated >"$work/alt-simulated.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "installed check on the simulated alternative: exit $status: $(cat "$work/alt-simulated.txt")"
[ "$(head -n1 "$work/alt-simulated.txt")" = "board library: $simulated (simulated)" ] ||
  fail "installed check's library: $(head -n1 "$work/alt-simulated.txt")"

# The maker's library goes in as the README says, with a higher priority.
maker=/usr/local/lib/maker/libtarnix.so
mkdir -p "$(dirname "$installed$maker")"
cp "$maker_library" "$installed$maker"
update-alternatives --root "$installed" --install /usr/lib/fifo-depth/libtarnix.so fifo-depth-libtarnix \
  "$maker" 100 >>"$work/dpkg.log" 2>&1 || fail "update-alternatives --install: $(tail -5 "$work/dpkg.log")"
[ "$(alternative)" = "$maker (auto)" ] || fail "with the maker's library the alternative is: $(alternative)"
# The stand-in's one board never answers: a FAIL, not a setup error.
for expect in maker ''; do
  status=0
  installed_check --cycles 3 --interval 0 ${expect:+--expect-library=$expect} >"$work/alt-maker.txt" 2>&1 ||
    status=$?
  [ "$status" -eq 1 ] || fail "installed check on the maker's alternative (expect '$expect'): exit $status: $(cat "$work/alt-maker.txt")"
  [ "$(grep -v '^Error, ' "$work/alt-maker.txt" | head -n1)" = "board library: $maker (maker)" ] ||
    fail "installed check's library: $(grep -v '^Error, ' "$work/alt-maker.txt" | head -n1)"
done
status=0
installed_check --cycles 3 --interval 0 --expect-library=simulated >"$work/alt-maker.txt" 2>&1 || status=$?
[ "$status" -eq 2 ] && grep -qF "board library '$maker' is the board maker's" "$work/alt-maker.txt" ||
  fail "installed check expecting the simulated library on the maker's: exit $status: $(cat "$work/alt-maker.txt")"

# An upgrade (the same package again) keeps the maker's library, and the
# simulated one stays registered to go back to.
in_root --install "$deb"
[ "$(alternative)" = "$maker (auto)" ] || fail "after a reinstall the alternative is: $(alternative)"
# Read whole before the search: update-alternatives writes its list unbuffered,
# a line at a time, and grep -q stopping at the simulated library (the first
# line) would end it by SIGPIPE on the next, which pipefail takes for a miss.
choices=$(update-alternatives --root "$installed" --list fifo-depth-libtarnix) ||
  fail "update-alternatives --list after a reinstall: exit $?"
grep -qxF "$simulated" <<<"$choices" ||
  fail "after a reinstall the simulated library is not an alternative: $choices"
# Going back: the maker's library removed, the simulated one is chosen.
update-alternatives --root "$installed" --remove fifo-depth-libtarnix "$maker" >>"$work/dpkg.log" 2>&1 ||
  fail "update-alternatives --remove: $(tail -5 "$work/dpkg.log")"
[ "$(alternative)" = "$simulated (auto)" ] || fail "without the maker's library the alternative is: $(alternative)"
update-alternatives --root "$installed" --install /usr/lib/fifo-depth/libtarnix.so fifo-depth-libtarnix \
  "$maker" 100 >>"$work/dpkg.log" 2>&1 || fail "update-alternatives --install: $(tail -5 "$work/dpkg.log")"

# A purge takes the alternative away, the station's library included.
in_root --purge fifo-depth
! update-alternatives --root "$installed" --query fifo-depth-libtarnix >/dev/null 2>&1 ||
  fail "after a purge the alternative is left: $(alternative)"
[ ! -e "$link" ] && [ ! -L "$link" ] && [ ! -L "$installed/etc/alternatives/fifo-depth-libtarnix" ] ||
  fail "after a purge the board library link is left"

rm -rf "$work/src"
echo "built, linted, installed, ran and removed"
