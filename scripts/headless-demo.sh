#!/usr/bin/env bash
# Run by run.sh: starts Xvfb and the program on it, waits for the painted main
# window, saves a screenshot, then ends the program with SIGTERM.
# Usage: headless-demo.sh PROGRAM BUILD_DIR
set -uo pipefail
PROGRAM=$1
BUILD_DIR=$2
TIMEOUT_S=${KIVO_DEMO_TIMEOUT:-60}
SHOT="$BUILD_DIR/tessaro-kivo-screenshot.png"
LOG="$BUILD_DIR/tessaro-kivo-demo.log"

# Inside a fresh network namespace only loopback exists, and it starts down.
if command -v ip >/dev/null 2>&1; then
  ip link set lo up 2>/dev/null || true
fi

XVFB_PID=""
APP_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  [ -n "${FD_FILE:-}" ] && rm -f "$FD_FILE"
}
trap cleanup EXIT

FD_FILE=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$FD_FILE" 2>"$BUILD_DIR/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 1 100); do
  [ -s "$FD_FILE" ] && break
  sleep 0.1
done
if [ ! -s "$FD_FILE" ]; then
  echo "Xvfb did not start:" >&2
  cat "$BUILD_DIR/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$FD_FILE" | tr -d '[:space:]')"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
echo "Virtual display $DISPLAY"

"$PROGRAM" >"$LOG" 2>&1 &
APP_PID=$!

WIN=""
deadline=$((SECONDS + TIMEOUT_S))
while [ $SECONDS -lt $deadline ]; do
  if ! kill -0 "$APP_PID" 2>/dev/null; then
    break
  fi
  if grep -q "Startup: first paint" "$LOG" 2>/dev/null; then
    WIN=$(xdotool search --onlyvisible --name '^Tessaro KIVO$' 2>/dev/null | head -n1 || true)
    [ -n "$WIN" ] && break
  fi
  sleep 0.2
done

if [ -z "$WIN" ]; then
  echo "No painted \"Tessaro KIVO\" window within ${TIMEOUT_S} s. Program log:" >&2
  cat "$LOG" >&2
  exit 1
fi

# Let the first page finish fading in.
sleep 1.5
if ! import -window "$WIN" "$SHOT" 2>>"$LOG"; then
  echo "Could not take the screenshot. Program log:" >&2
  cat "$LOG" >&2
  exit 1
fi
grep "Startup:" "$LOG" || true
echo "Screenshot of the main window: $SHOT"

kill -TERM "$APP_PID"
wait "$APP_PID"
rc=$?
APP_PID=""
if [ $rc -ne 0 ]; then
  echo "Tessaro KIVO ended with exit code $rc after SIGTERM. Program log:" >&2
  cat "$LOG" >&2
  exit 1
fi
echo "Tessaro KIVO ended normally after SIGTERM (exit code 0)."
exit 0
