#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
kivo_install_deps
kivo_install_test_deps

BUILD_DIR=${BUILD_DIR:-build}
export CCACHE_DIR=${CCACHE_DIR:-${HOME:-/tmp}/.cache/kivo-ccache}
export CCACHE_BASEDIR="$PWD"
# Debug info names the build folder; leave it out of the hash so clones share hits.
export CCACHE_NOHASHDIR=1
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD_DIR"
CTEST=(ctest --output-on-failure -j"$(nproc)" --timeout 300)
# The tests get a network namespace of their own with only loopback up, where
# that is permitted, so a test that tries to leave the machine fails at once.
LOOPBACK_ONLY='PATH="$PATH:/usr/sbin:/sbin"; ip link set lo up && exec "$@"'
if unshare --net sh -c "$LOOPBACK_ONLY" sh true 2>/dev/null; then
  exec unshare --net sh -c "$LOOPBACK_ONLY" sh "${CTEST[@]}"
elif unshare --net --map-root-user sh -c "$LOOPBACK_ONLY" sh true 2>/dev/null; then
  exec unshare --net --map-root-user sh -c "$LOOPBACK_ONLY" sh "${CTEST[@]}"
fi
echo "Note: no network namespace permitted here; the tests share the host's network."
exec "${CTEST[@]}"
