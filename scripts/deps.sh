# Sourced by test.sh and run.sh: installs the Debian packages the build needs
# when any of them is missing.
KIVO_PACKAGES=(
  cmake ninja-build g++ ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6serialport6-dev qt6-websockets-dev
  libqrcodegencpp-dev libbenchmark-dev libgl-dev
)

# Only the tests need these: a headless browser that drives the motion web
# panel's phone page, and a QR decoder. test.sh installs them, run.sh does not.
KIVO_TEST_PACKAGES=(
  chromium-headless-shell zbar-tools
)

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

kivo_install_test_deps() {
  kivo_install_packages "${KIVO_TEST_PACKAGES[@]}"
}
