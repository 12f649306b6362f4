#!/usr/bin/env bash
# make dist: the downloads and their checksums, in dist/:
#   orbit565-VERSION.tar.gz                 the source (from a git checkout only)
#   orbit565_VERSION_ARCH.deb               the demo as a Debian package
#   orbit565-capture_VERSION_ARCH.deb       its video capture (FFmpeg), a package of its own
#   orbit565_VERSION_ARCH.buildinfo         what the packages were built with (and when)
#   orbit565-VERSION-windows-x86_64.zip     orbit565.exe, orbit565.com, README.txt, licence, notices
#   orbit565-VERSION-web.zip                the page for a static host
#   orbit565-VERSION-screenshot.png         a frame of the demo (--frame), for software centres
#   SHA256SUMS
# Usage: scripts/dist.sh [BUILD_DIR [OUT_DIR]] (defaults build-dist, dist)
# CMAKE_FLAGS (e.g. the ccache launchers) and JOBS are passed to the builds.
#
# Everything is built from the source tarball's contents, unpacked under
# BUILD_DIR: in a git checkout the tarball is `git archive` of HEAD (so
# uncommitted changes are not in a release), elsewhere (an unpacked source
# tarball) the tree itself. The tarball records its commit and the commit's
# time in cmake/source_commit.txt, so the same commit gives the same bytes
# wherever, and from whichever of the two, it is built: the time in every
# archive is the commit's (SOURCE_DATE_EPOCH), the compilers map source paths
# to ".", zip entries are sorted with one time, and the Debian packages are
# built by dpkg-buildpackage (debian/), which sorts, owns and dates their
# files the same way each time.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-dist}")
out=$(realpath -m "${2:-$root/dist}")
jobs=${JOBS:-2}
read -r -a extra <<< "${CMAKE_FLAGS:-}"
export TZ=UTC LC_ALL=C.UTF-8
umask 022

version=$(sed -n 's/^project(orbit565 VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
name=orbit565-$version
mkdir -p "$build" "$out"
step() { echo "== dist: $*"; }
rm -f "$out"/orbit565*.deb "$out"/orbit565*.buildinfo "$out"/orbit565-*.zip "$out"/orbit565-*.tar.gz \
  "$out"/orbit565-*.png "$out/SHA256SUMS"

# --- The source: the commit, its time, and the tree to build.
src_parent=$build/source
rm -rf "$src_parent" && mkdir -p "$src_parent"
top=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null || true)
if [ -n "$top" ] && [ "$(realpath "$top")" = "$root" ]; then
  step "source tarball of $(git -C "$root" rev-parse --short=10 HEAD)"
  if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "dist.sh: uncommitted changes are not in the release (it is built from HEAD)" >&2
  fi
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
  git -C "$root" archive --format=tar --prefix="$name/" HEAD | gzip -9n > "$out/$name.tar.gz"
  tar -xzf "$out/$name.tar.gz" -C "$src_parent"
else
  recorded=$(cat "$root/cmake/source_commit.txt")
  if ! [[ $recorded =~ ^[0-9a-f]{40}\ ([0-9]+)$ ]]; then
    echo "dist.sh: neither a git checkout nor a source tarball from git archive (cmake/source_commit.txt)" >&2
    exit 1
  fi
  step "source tree of commit ${recorded:0:10}"
  SOURCE_DATE_EPOCH=${BASH_REMATCH[1]}
  mkdir -p "$src_parent/$name"
  tar -C "$root" --exclude=./build --exclude='./build-*' --exclude=./dist --exclude=./obj-\* -cf - . |
    tar -C "$src_parent/$name" -xf -
fi
export SOURCE_DATE_EPOCH
src=$src_parent/$name
prefix_map="-ffile-prefix-map=$src=."

# --- Linux: the Debian packages from debian/, with their .buildinfo. A
# ccache in CMAKE_FLAGS is used through its compiler links (PATH is not
# recorded in the .buildinfo; CC and CXX would be).
step "Debian packages"
deb_path=$PATH
if [[ " ${CMAKE_FLAGS:-} " == *ccache* ]] && [ -d /usr/lib/ccache ]; then deb_path=/usr/lib/ccache:$PATH; fi
# make's own variables stay out of the build (and of the .buildinfo).
(cd "$src" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL PATH="$deb_path" DEB_BUILD_OPTIONS="noddebs parallel=$jobs" \
  dpkg-buildpackage -b -us -uc --no-sign >"$build/dpkg-buildpackage.log" 2>&1) || {
  tail -n 40 "$build/dpkg-buildpackage.log" >&2; echo "dist.sh: dpkg-buildpackage failed ($build/dpkg-buildpackage.log)" >&2; exit 1; }
linux=$src/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)
arch=$(dpkg --print-architecture)
cp "$src_parent/orbit565_${version}_$arch.deb" "$src_parent/orbit565-capture_${version}_$arch.deb" \
  "$src_parent/orbit565_${version}_$arch.buildinfo" "$out/"
"$linux/src/orbit565" --frame 10000 --out "$out/$name-screenshot.png"

# --- Windows: the executable with the icon drawn by the Linux build.
step "Windows build"
CFLAGS="$prefix_map" CXXFLAGS="$prefix_map" "$src/scripts/windows-deps.sh" "$build/windows/deps" portaudio
cmake -S "$src" -B "$build/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
  -DORBIT_WINDOWS_DEPS="$build/windows/deps/prefix" -DORBIT_BUILD_TESTS=OFF \
  -DORBIT_WINDOWS_ICON="$linux/packaging/icons/orbit565.ico" \
  -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map" -DCMAKE_ASM_FLAGS="$prefix_map" \
  "${extra[@]}" >/dev/null
cmake --build "$build/windows" -j "$jobs" --target orbit565 >/dev/null
win=$build/windows-zip
rm -rf "$win" && mkdir -p "$win"
for program in orbit565.exe orbit565.com; do
  x86_64-w64-mingw32-strip -o "$win/$program" "$build/windows/src/$program"
done
sed "s/@VERSION@/$version/" "$src/packaging/windows-readme.txt" > "$win/README.txt"

# --- Web: the page's build, then its files renamed by content and compressed.
step "web build"
mkdir -p "$build/web/tmp"
# node runs the build's icon tool: the emulator the Makefile's web build
# names, since emcmake's default adds a flag newer node refuses.
NODE_PATH=/usr/share/nodejs TMPDIR="$build/web/tmp" emcmake cmake -S "$src" -B "$build/web" \
  -DCMAKE_BUILD_TYPE=Release -DORBIT_BUILD_TESTS=OFF \
  -DCMAKE_CROSSCOMPILING_EMULATOR="/usr/bin/node;--no-experimental-fetch" \
  -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map" "${extra[@]}" >/dev/null
NODE_PATH=/usr/share/nodejs TMPDIR="$build/web/tmp" cmake --build "$build/web" -j "$jobs" >/dev/null
web=$build/web-bundle
python3 "$src/tools/release/web_bundle.py" "$build/web" "$web/site"
sed "s/@VERSION@/$version/" "$src/packaging/web-readme.txt" > "$web/README.txt"

# --- The archives and their sums.
step "archives"
winzip=$name-windows-x86_64.zip
python3 "$src/tools/release/make_zip.py" "$out/$winzip" "$name-windows-x86_64" \
  --crlf README.txt --crlf LICENSE.txt --crlf THIRD_PARTY_NOTICES.txt \
  "$win/orbit565.exe=orbit565.exe" "$win/orbit565.com=orbit565.com" "$win/README.txt=README.txt" \
  "$src/LICENSE=LICENSE.txt" "$src/THIRD_PARTY_NOTICES=THIRD_PARTY_NOTICES.txt"
webzip=$name-web.zip
site_entries=()
for file in "$web/site"/*; do site_entries+=("$file=$(basename "$file")"); done
python3 "$src/tools/release/make_zip.py" "$out/$webzip" "$name-web" \
  "${site_entries[@]}" "$web/README.txt=README.txt" \
  "$src/LICENSE=LICENSE.txt" "$src/THIRD_PARTY_NOTICES=THIRD_PARTY_NOTICES.txt"
# The .buildinfo is left out: it records when and with what the packages were
# built (its Build-Date differs on every build), and the packages' own sums.
(cd "$out" && sha256sum -- *.tar.gz *.deb *.zip *.png 2>/dev/null > SHA256SUMS || true)
step "done: $out"
cat "$out/SHA256SUMS"
