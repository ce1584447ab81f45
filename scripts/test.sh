#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero when anything fails.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
BUILD="${ZEPHLIN_BUILD_DIR:-$ROOT/build}"
cd "$BUILD"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
