# Sourced by test.sh and run.sh: installs the Debian packages the build needs
# when any of them is missing.
KIVO_PACKAGES=(
  cmake ninja-build g++ ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6serialport6-dev qt6-websockets-dev
  libqrcodegencpp-dev libbenchmark-dev libgl-dev
)
# What running the program needs beyond the build: the X11 platform plugin.
KIVO_RUN_PACKAGES=(qt6-qpa-plugins)
# The headless demonstration: a virtual display, window lookup, screenshots,
# display probing and the loopback of a network namespace.
KIVO_HEADLESS_PACKAGES=(xvfb xdotool imagemagick x11-utils iproute2)

# Installs those of the named packages that are missing.
kivo_install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

kivo_install_deps() {
  kivo_install_packages "${KIVO_PACKAGES[@]}"
}
