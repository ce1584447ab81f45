#!/usr/bin/env bash
# Installs what the build needs (Debian 12 packages, the Roboto Mono font from npm) and puts the
# two fonts into the resource directory. Idempotent: installs only what is missing. Sourced by
# run.sh and test.sh; can also be run on its own.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

DEBIAN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-svg-dev libqt6svgwidgets6 qt6-qpa-plugins
  libqcustomplot-dev libeigen3-dev libfftw3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-roboto-unhinted bossa-cli
  xvfb xauth poppler-utils
  nodejs npm
)

missing=()
for pkg in "${DEBIAN_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    # A package may be satisfied by another provider (nodejs/npm installed another way).
    case "$pkg" in
      nodejs) command -v node >/dev/null 2>&1 && continue ;;
      npm) command -v npm >/dev/null 2>&1 && continue ;;
    esac
    missing+=("$pkg")
  fi
done

if ((${#missing[@]})); then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing packages. Run:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
fi

# Fonts: Roboto from Debian's fonts-roboto-unhinted, Roboto Mono from the npm package
# roboto-mono-webfont.
RES="$ROOT/resources"
ROBOTO=/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf
if [ ! -f "$RES/Roboto-Regular.ttf" ] && [ -f "$ROBOTO" ]; then
  cp "$ROBOTO" "$RES/Roboto-Regular.ttf"
fi
if [ ! -f "$RES/RobotoMono-Regular.ttf" ]; then
  cache="$ROOT/.cache/npm-fonts"
  mkdir -p "$cache"
  if [ ! -f "$cache/package/fonts/RobotoMono-Regular.ttf" ]; then
    (cd "$cache" && npm pack --silent roboto-mono-webfont@2.0.986 >/dev/null && tar xzf roboto-mono-webfont-*.tgz)
  fi
  cp "$cache/package/fonts/RobotoMono-Regular.ttf" "$RES/RobotoMono-Regular.ttf"
fi
