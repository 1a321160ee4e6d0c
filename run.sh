#!/usr/bin/env bash
# Builds the program and starts it. Without a usable display it shows the
# program working on a virtual one instead: a screenshot of the main window
# under build/, then a normal shutdown.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
kivo_install_deps
kivo_install_packages "${KIVO_RUN_PACKAGES[@]}"

BUILD_DIR=${BUILD_DIR:-build}
export CCACHE_DIR=${CCACHE_DIR:-${HOME:-/tmp}/.cache/kivo-ccache}
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --target tessaro-kivo -j"$(nproc)"
PROGRAM="$PWD/$BUILD_DIR/tessaro-kivo"

display_usable() {
  [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
  [ -n "${DISPLAY:-}" ] || return 1
  command -v xdpyinfo >/dev/null 2>&1 || kivo_install_packages x11-utils >/dev/null
  xdpyinfo >/dev/null 2>&1
}

if display_usable; then
  exec "$PROGRAM"
fi

echo "No usable display (DISPLAY or WAYLAND_DISPLAY): showing Tessaro KIVO on a virtual display instead."
kivo_install_packages "${KIVO_HEADLESS_PACKAGES[@]}"
DEMO=(bash scripts/headless-demo.sh "$PROGRAM" "$PWD/$BUILD_DIR")
# Xvfb and the program get a network namespace of their own where that is
# permitted, so the demonstration reaches no real network.
if unshare --net true 2>/dev/null; then
  exec unshare --net -- "${DEMO[@]}"
elif unshare --net --map-root-user true 2>/dev/null; then
  exec unshare --net --map-root-user -- "${DEMO[@]}"
fi
echo "Note: no network namespace permitted here; the demonstration shares the host's network."
exec "${DEMO[@]}"
