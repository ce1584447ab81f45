#!/usr/bin/env bash
# Installs what is missing, builds, starts a simulated Zephlin on a pseudo-terminal and opens the
# application with the simulator listed in its port list ("Zephlin simulator (...)").
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
BUILD="${ZEPHLIN_BUILD_DIR:-$ROOT/build}"
BIN="$BUILD/bin"

LINK="${ZEPHLIN_SIM_LINK:-/tmp/zephlin-sim}"
SAMPLE_LOG="$BUILD/sample-log.txt"
if [ ! -f "$SAMPLE_LOG" ]; then
  "$BIN/zephlin-sim" --write-log "$SAMPLE_LOG" --seconds 60 || echo "run.sh: could not write the sample log $SAMPLE_LOG" >&2
fi

"$BIN/zephlin-sim" --link "$LINK" &
SIM_PID=$!
trap 'kill $SIM_PID 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$LINK" ] && break; sleep 0.1; done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the window under Xvfb (xvfb-run)."
  ZEPHLIN_EXTRA_PORTS="$LINK" xvfb-run -a -s "-screen 0 1600x1000x24" "$BIN/zephlin" "$@"
else
  ZEPHLIN_EXTRA_PORTS="$LINK" "$BIN/zephlin" "$@"
fi
