#!/usr/bin/env bash
# Builds the library the Windows build links that Debian does not ship for
# mingw-w64, once, into DEPS_DIR/prefix (static library and header):
#   portaudio  PortAudio from Debian's portaudio19 source package, WMME host API
# (GoogleTest for the tests is built inside the Windows build tree from
# Debian's googletest sources.)
# Usage: scripts/windows-deps.sh DEPS_DIR COMPONENT...
# A component whose stamp matches its sources and the compiler is not rebuilt.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps=$(mkdir -p "$1" && cd "$1" && pwd)
shift
prefix=$deps/prefix
toolchain=$root/cmake/mingw-w64-x86_64.cmake
compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion 2>/dev/null || echo missing)
mkdir -p "$prefix/lib" "$prefix/include"

cmake_cross() {
  cmake -G Ninja -Wno-dev -Wno-deprecated -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release "$@"
}

up_to_date() {  # name key
  [ -f "$deps/$1.stamp" ] && [ "$(cat "$deps/$1.stamp")" = "$2" ]
}

build_portaudio() {
  local src
  src=$(ls -d "$deps"/src/portaudio19-*/ 2>/dev/null | head -n 1 || true)
  if [ -z "$src" ]; then
    echo "windows-deps: fetching Debian's portaudio19 source package" >&2
    src=$("$root/scripts/fetch-debian-source.sh" portaudio19 "$deps/src")
  fi
  src=${src%/}
  local key="portaudio $(basename "$src") $compiler wmme-headers"
  up_to_date portaudio "$key" && return 0
  echo "windows-deps: building PortAudio (WMME) for mingw-w64" >&2
  # WMME only: the WASAPI back end does not build against Debian's mingw
  # headers, and one host API is all the demo needs.
  rm -rf "$deps/build-portaudio"
  cmake_cross -S "$src" -B "$deps/build-portaudio" \
    -DPA_USE_WMME=ON -DPA_USE_WASAPI=OFF -DPA_USE_DS=OFF -DPA_USE_WDMKS=OFF \
    -DPA_USE_WDMKS_DEVICE_INFO=OFF -DPA_USE_ASIO=OFF -DPA_UNICODE_BUILD=OFF >/dev/null
  cmake --build "$deps/build-portaudio" --target portaudio_static >/dev/null
  cp "$deps/build-portaudio/libportaudio_static.a" "$prefix/lib/libportaudio.a"
  # The WMME header too: the demo chooses the host buffers itself there.
  cp "$src/include/portaudio.h" "$src/include/pa_win_wmme.h" "$src/include/pa_win_waveformat.h" "$prefix/include/"
  echo "$key" > "$deps/portaudio.stamp"
}

for component in "$@"; do
  case $component in
    portaudio) build_portaudio ;;
    *) echo "windows-deps: unknown component '$component'" >&2; exit 2 ;;
  esac
done
