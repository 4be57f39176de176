# Installs the Debian packages the project needs, only when one is missing,
# and builds. Sourced by the scripts in tools/.

# What tools/start needs: the programs, the simulated and the recording
# library and the manual pages.
FIFO_PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev libxcb1-dev librsvg2-bin help2man go-md2man
  libcivetweb-dev libfmt-dev
  libtomlplusplus-dev libsqlite3-dev libpq-dev
  fonts-dejavu-core fonts-noto-mono fonts-inconsolata
  xvfb xauth dbus-daemon
)

# What the tests, benchmarks, fuzz targets, manual pages and package need besides.
FIFO_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev libxml2-dev ccache
  libx11-dev xdotool
  clang libclang-rt-14-dev clang-tidy clang-format
  locales
  debhelper dpkg-dev fakeroot lintian appstream
  man-db file bsdextrautils x11-utils hicolor-icon-theme
  chromium python3-junitparser
  at-spi2-core python3-pyatspi
  prometheus prometheus-node-exporter curl strace
  postgresql sqlite3
)

# fifo_install_deps [PACKAGE...]: FIFO_PACKAGES and the packages named.
fifo_install_deps() {
  local missing=()
  local p
  for p in "${FIFO_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    # Any password prompt before the output goes to the log.
    sudo=(sudo)
    sudo -v || return 1
  fi
  # apt's -qq leaves dpkg's own lines, several a package: they go to a log
  # that is shown only when the installation fails.
  local log status=0
  log=$(mktemp)
  { "${sudo[@]}" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
      "${missing[@]}"; } >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$log" >&2
    echo "Installing ${missing[*]} failed (status $status)" >&2
  fi
  rm -f "$log"
  return "$status"
}

# Parallel jobs for builds and tests: one a core unless FIFO_JOBS says.
FIFO_JOBS=${FIFO_JOBS:-$(nproc)}

# fifo_use_ccache DIR: every compile through ccache, with the cache in DIR
# unless CCACHE_DIR names one already. Paths are hashed relative to the tree
# and without the build folder, so a copy of the tree (the README test's, the
# package's) finds what this one compiled with the same flags. Two options
# are left out of the hash: each tree maps its own folder to "." (so the
# objects come out the same), and -Werror, which the package's build leaves
# out; it runs after a build with it, which fails on the first warning.
fifo_use_ccache() {
  command -v ccache >/dev/null || return 0
  export CCACHE_DIR=${CCACHE_DIR:-$1}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$FIFO_ROOT} CCACHE_NOHASHDIR=1
  export CCACHE_IGNOREOPTIONS="-ffile-prefix-map=* -Werror"
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
}

# The packager's build type and flags, as CMake options into
# FIFO_PACKAGER_OPTIONS: debhelper's CMAKE_BUILD_TYPE None and
# dpkg-buildflags with the hardening debian/rules asks for, the tree's folder
# mapped to ".". The normal build, the README's and the package's are
# compiled alike, so that each finds the others' objects in ccache.
fifo_packager_options() {
  local cflags cxxflags cppflags ldflags
  cflags=$(cd "$FIFO_ROOT" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CFLAGS)
  cxxflags=$(cd "$FIFO_ROOT" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)
  cppflags=$(cd "$FIFO_ROOT" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
  ldflags=$(cd "$FIFO_ROOT" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)
  # debhelper appends CPPFLAGS, which CMake does not read, to both.
  FIFO_PACKAGER_OPTIONS=(-DCMAKE_BUILD_TYPE=None
    "-DCMAKE_C_FLAGS=$cflags $cppflags" "-DCMAKE_CXX_FLAGS=$cxxflags $cppflags"
    "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags"
    "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags")
}

# fifo_build DIR [CMAKE-OPTION...]: configures and builds everything in DIR.
fifo_build() {
  local dir=$1
  shift
  cmake -S "$FIFO_ROOT" -B "$dir" -DFIFO_WERROR=ON -DFIFO_BUILD_APP=ON -DFIFO_BUILD_TESTS=ON "$@" \
    >/dev/null
  cmake --build "$dir" -j"$FIFO_JOBS"
}

# The programs and libraries the README uses: the window, the check, the
# simulated and the recording library, the manual pages.
FIFO_PROGRAM_TARGETS=(fifo-depth fifo-depth-check tarnix tarnix_record manpages)

# fifo_build_program DIR: builds FIFO_PROGRAM_TARGETS, not the tests. A new
# DIR is configured without tests and benchmarks; an existing one keeps the
# rest of its configuration, so a test build is reused as it is.
fifo_build_program() {
  local dir=$1
  local new=()
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    fifo_packager_options
    new=(-DFIFO_WERROR=ON -DFIFO_BUILD_TESTS=OFF -DFIFO_BUILD_BENCH=OFF "${FIFO_PACKAGER_OPTIONS[@]}")
  fi
  cmake -S "$FIFO_ROOT" -B "$dir" "${new[@]}" -DFIFO_BUILD_APP=ON -DFIFO_BUILD_MANPAGES=ON >/dev/null
  cmake --build "$dir" -j"$FIFO_JOBS" --target "${FIFO_PROGRAM_TARGETS[@]}"
}
