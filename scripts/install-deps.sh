#!/usr/bin/env bash
# Installs the Debian packages a target needs, when they are missing.
#   scripts/install-deps.sh build    - build, test and run the demo
#   scripts/install-deps.sh assets   - additionally regenerate assets/
# As root it runs apt-get; otherwise it prints the exact command and stops.
set -euo pipefail

build_packages=(
  build-essential cmake pkg-config
  libsdl2-dev libgl-dev portaudio19-dev libstb-dev
  libgtest-dev libbenchmark-dev
  xvfb xdotool x11-apps x11-utils xauth alsa-utils libasound2-plugins python3
  emscripten googletest nodejs chromium
)
asset_packages=(
  libfluidsynth-dev fluid-soundfont-gm libvorbis-dev xplanet-images
)

packages=("${build_packages[@]}")
if [ "${1:-build}" = "assets" ]; then
  packages+=("${asset_packages[@]}")
fi

# The browser test installs puppeteer-core with npm. Debian ships npm as its
# own package; a node.js installed another way may bring its own npm.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

cmd=(apt-get install -y --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -ne 0 ]; then
  echo "orbit565 needs these Debian packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get update && sudo ${cmd[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
"${cmd[@]}"
