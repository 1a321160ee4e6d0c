# Sourced by test.sh, run.sh and fuzz.sh: installs the Debian packages the
# build needs when any of them is missing, and runs no apt-get at all when none is.
# Names are the real Debian 12 packages (dpkg-query must find each one by this
# name once installed; a name that is only "provided" never reads installed).
KIVO_PACKAGES=(
  cmake ninja-build g++ ccache pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-websockets-dev
  libqrcodegencpp-dev libbenchmark-dev libgl-dev
)
# What running the program needs beyond the build: the X11 platform plugin.
KIVO_RUN_PACKAGES=(qt6-qpa-plugins)
# The headless demonstration: a virtual display, window lookup, screenshots,
# display probing and the loopback of a network namespace.
KIVO_HEADLESS_PACKAGES=(xvfb xdotool imagemagick x11-utils iproute2)

# Only the tests need these: a headless browser that drives the motion web
# panel's phone page, a QR decoder, and the loopback of the network namespace
# the tests run in. test.sh installs them, run.sh does not.
KIVO_TEST_PACKAGES=(
  chromium-headless-shell zbar-tools iproute2
)

kivo_missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

# Installs those of the named packages that are missing; fails loudly, naming
# them, when that cannot be done.
kivo_install_packages() {
  local missing=()
  mapfile -t missing < <(kivo_missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0

  echo "Installing missing Debian packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "ERROR: missing Debian packages: ${missing[*]}" >&2
      echo "ERROR: not root and no sudo; install them with: apt-get install ${missing[*]}" >&2
      return 1
    fi
    sudo=(sudo)
  fi
  if ! "${sudo[@]}" apt-get update -qq \
    || ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    echo "ERROR: could not install the missing Debian packages: ${missing[*]}" >&2
    return 1
  fi
  mapfile -t missing < <(kivo_missing_packages "$@")
  if [ ${#missing[@]} -gt 0 ]; then
    echo "ERROR: still missing after the install: ${missing[*]}" >&2
    return 1
  fi
}

kivo_install_deps() {
  kivo_install_packages "${KIVO_PACKAGES[@]}"
}

kivo_install_test_deps() {
  kivo_install_packages "${KIVO_TEST_PACKAGES[@]}"
}
