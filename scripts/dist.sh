#!/usr/bin/env bash
# make dist: the three downloads and their checksums, in dist/:
#   orbit565_VERSION-1_ARCH.deb            the Linux program as a Debian package
#   orbit565-VERSION-windows-x86_64.zip    orbit565.exe, README.txt, licence, notices
#   orbit565-VERSION-web.zip               the page for a static host
#   SHA256SUMS
# Usage: scripts/dist.sh [BUILD_DIR [OUT_DIR]] (defaults build-dist, dist)
# CMAKE_FLAGS (e.g. the ccache launchers) and JOBS are passed to the builds.
#
# The same commit gives the same bytes wherever it is checked out: the time
# in every archive is the commit's (SOURCE_DATE_EPOCH), source paths are
# mapped to "." in what the compilers write, the PE header carries no link
# time, zip entries are sorted with one time, gzip writes no name or time,
# and the .deb's tar is sorted with root ownership (dpkg-deb).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-dist}")
out=$(realpath -m "${2:-$root/dist}")
jobs=${JOBS:-2}
read -r -a extra <<< "${CMAKE_FLAGS:-}"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) || {
    echo "dist.sh: not a git checkout; set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
umask 022

version=$(sed -n 's/^project(orbit565 VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
prefix_map="-ffile-prefix-map=$root=."
# Debian's hardening, as its own packages are built.
hardening_c="-D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection -fcf-protection"
hardening_ld="-Wl,-z,relro -Wl,-z,now"
mkdir -p "$build" "$out"
step() { echo "== dist: $*"; }

# --- Linux: the program, its icons, then the package built from its install rules.
step "Linux build"
cmake -S "$root" -B "$build/linux" -DCMAKE_BUILD_TYPE=Release -DORBIT_BUILD_TESTS=OFF \
  -DCMAKE_C_FLAGS="$prefix_map $hardening_c" -DCMAKE_CXX_FLAGS="$prefix_map $hardening_c" \
  -DCMAKE_ASM_FLAGS="$prefix_map" -DCMAKE_EXE_LINKER_FLAGS="$hardening_ld" "${extra[@]}" >/dev/null
cmake --build "$build/linux" -j "$jobs" >/dev/null
step "Debian package"
deb=$("$root/scripts/make-deb.sh" "$build/linux" "$build/deb" | tail -n 1)

# --- Windows: the executable with the icon drawn by the Linux build.
step "Windows build"
CFLAGS="$prefix_map" CXXFLAGS="$prefix_map" "$root/scripts/windows-deps.sh" "$build/windows/deps" portaudio
cmake -S "$root" -B "$build/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DORBIT_WINDOWS_DEPS="$build/windows/deps/prefix" -DORBIT_BUILD_TESTS=OFF \
  -DORBIT_WINDOWS_ICON="$build/linux/packaging/icons/orbit565.ico" \
  -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map" -DCMAKE_ASM_FLAGS="$prefix_map" \
  "${extra[@]}" >/dev/null
cmake --build "$build/windows" -j "$jobs" --target orbit565 >/dev/null
win=$build/windows-zip
rm -rf "$win" && mkdir -p "$win"
x86_64-w64-mingw32-strip -o "$win/orbit565.exe" "$build/windows/src/orbit565.exe"
sed "s/@VERSION@/$version/" "$root/packaging/windows-readme.txt" > "$win/README.txt"

# --- Web: the page's build, then its files renamed by content and compressed.
step "web build"
mkdir -p "$build/web/tmp"
NODE_PATH=/usr/share/nodejs TMPDIR="$build/web/tmp" emcmake cmake -S "$root" -B "$build/web" \
  -DCMAKE_BUILD_TYPE=Release -DORBIT_BUILD_TESTS=OFF \
  -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map" "${extra[@]}" >/dev/null
NODE_PATH=/usr/share/nodejs TMPDIR="$build/web/tmp" cmake --build "$build/web" -j "$jobs" >/dev/null
web=$build/web-bundle
python3 "$root/tools/release/web_bundle.py" "$build/web" "$web/site"
sed "s/@VERSION@/$version/" "$root/packaging/web-readme.txt" > "$web/README.txt"

# --- The archives and their sums.
step "archives"
rm -f "$out"/orbit565_*.deb "$out"/orbit565-*.zip "$out/SHA256SUMS"
cp "$deb" "$out/"
winzip=orbit565-$version-windows-x86_64.zip
python3 "$root/tools/release/make_zip.py" "$out/$winzip" "orbit565-$version-windows-x86_64" \
  --crlf README.txt --crlf LICENSE.txt --crlf THIRD_PARTY_NOTICES.txt \
  "$win/orbit565.exe=orbit565.exe" "$win/README.txt=README.txt" \
  "$root/LICENSE=LICENSE.txt" "$root/THIRD_PARTY_NOTICES=THIRD_PARTY_NOTICES.txt"
webzip=orbit565-$version-web.zip
site_entries=()
for file in "$web/site"/*; do site_entries+=("$file=$(basename "$file")"); done
python3 "$root/tools/release/make_zip.py" "$out/$webzip" "orbit565-$version-web" \
  "${site_entries[@]}" "$web/README.txt=README.txt" \
  "$root/LICENSE=LICENSE.txt" "$root/THIRD_PARTY_NOTICES=THIRD_PARTY_NOTICES.txt"
(cd "$out" && sha256sum "$(basename "$deb")" "$winzip" "$webzip" > SHA256SUMS)
step "done: $out"
cat "$out/SHA256SUMS"
