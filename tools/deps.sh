# Installs the Debian packages the project needs, only when one is missing.
# Sourced by tools/start and tools/test.

FIFO_PACKAGES=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev libx11-dev
  fonts-dejavu-core fonts-noto-mono
  xvfb xauth xdotool
  clang libclang-rt-14-dev
  locales
  chromium python3-junitparser
)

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
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

fifo_build() {
  local dir=$1
  shift
  cmake -S "$FIFO_ROOT" -B "$dir" -DFIFO_WERROR=ON -DFIFO_BUILD_APP=ON "$@" >/dev/null
  cmake --build "$dir" -j2
}
