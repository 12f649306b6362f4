#!/usr/bin/env bash
# Builds the Debian package from a native build tree, without debhelper:
#   scripts/make-deb.sh BUILD_DIR OUT_DIR [--lintian]
# The files are the build's own install rules (cmake --install, as `make
# install` runs them) into a staging tree under OUT_DIR; the dependencies are
# computed from the program by dpkg-shlibdeps; dpkg-deb writes
# OUT_DIR/orbit565_VERSION-1_ARCH.deb with root ownership, and with
# SOURCE_DATE_EPOCH (from the source's last commit unless given) as every
# file's time. With --lintian, lintian then checks the package and any error
# or warning fails the script.
set -euo pipefail

build=$(realpath "$1")
out=$(realpath -m "$2")
check=${3:-}
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
email=$(sed -n 's/^ORBIT_MAINTAINER_EMAIL:STRING=//p' "$build/CMakeCache.txt")
revision=1
arch=$(dpkg --print-architecture)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH

root=$out/root
rm -rf "$root"
mkdir -p "$root/DEBIAN"
cmake --build "$build" --target orbit565 orbit565_install_files >/dev/null
DESTDIR=$root cmake --install "$build" --prefix /usr --strip >/dev/null

# Modes as Debian wants them whatever the umask was; one time for every file.
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root/usr/games/orbit565"

# The dependencies: dpkg-shlibdeps reads the libraries the program links and
# the shlibs/symbols files of the packages that ship them. It wants a
# debian/control beside it, and nothing more.
work=$out/shlibdeps
rm -rf "$work"
mkdir -p "$work/debian"
printf 'Source: orbit565\n\nPackage: orbit565\nArchitecture: any\n' > "$work/debian/control"
depends=$(cd "$work" && dpkg-shlibdeps -O -e"$root/usr/games/orbit565" 2>"$work/warnings" |
          sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { cat "$work/warnings" >&2; echo "make-deb.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

# Installed-Size as dpkg-gencontrol counts it: KiB per file rounded up, one
# per directory.
size=$(find "$root" -path "$root/DEBIAN" -prune -o \( -type f -printf '%s\n' \) -o \( -type d -printf 'd\n' \) |
       awk '$1 == "d" { n += 1; next } { n += int(($1 + 1023) / 1024) } END { print n }')

cat > "$root/DEBIAN/control" <<CONTROL
Package: orbit565
Version: $version-$revision
Architecture: $arch
Maintainer: orbit565 developers <$email>
Installed-Size: $size
Depends: $depends
Section: games
Priority: optional
Description: software-rendered audiovisual demo
 orbit565 switches the screen to a full-screen mode, shows a loading bar
 while it builds its content and decodes its music, then plays a fixed
 sequence of about 167 seconds in time with that music: an outline-drawn
 emblem tumbling around a texture-mapped Earth cube, with text pictures at
 cue times. Every pixel is computed in software with integer arithmetic.
 .
 It can also render single frames to PNG files and record itself to a video
 file without a display.
CONTROL
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) > "$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

deb=$out/orbit565_${version}-${revision}_${arch}.deb
rm -f "$deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"

if [ "$check" = --lintian ]; then
  # lintian's own exit status covers its errors; --fail-on adds warnings.
  lintian --fail-on error,warning --display-info "$deb"
  echo "lintian: no errors or warnings"
fi
