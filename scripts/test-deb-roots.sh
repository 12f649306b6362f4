#!/usr/bin/env bash
# The Debian packages in DIST_DIR on fresh Debian 12 and Debian 13 systems:
#   scripts/test-deb-roots.sh DIST_DIR NATIVE_BUILD WORK_DIR
# For each release a minimal root made by debootstrap (kept in WORK_DIR as a
# tarball, unpacked afresh for each run): apt-get installs orbit565 without
# recommends, the program reports its version and renders --frame PNGs
# byte-identical to the native build's, and apt-get purge leaves none of its
# files. On Debian 12 orbit565-capture is then installed too and records a
# short span. Finally piuparts installs and purges orbit565 in its own copy
# of the Debian 12 root (piuparts cannot install orbit565-capture, whose
# dependency on orbit565 no archive it knows holds; the roots above install
# and purge it). Needs root.
#
# The archive is the one this machine's apt sources name for its own release
# (Debian 12); Debian 13 is taken from the same archive by its suite name.
set -euo pipefail

dist=$(realpath "$1")
native=$(realpath "$2")
work=$(realpath -m "$3")
mkdir -p "$work"
say() { echo "ok    $*"; }
fail() { echo "FAIL  $*" >&2; exit 1; }

# The archive URI of the machine's own "bookworm" suite, from deb822 .sources
# files or one-line .list files.
mirror=$(
  python3 - <<'PY'
import glob, re
files = sorted(glob.glob("/etc/apt/sources.list.d/*.sources"))
for path in files:
    for stanza in open(path).read().split("\n\n"):
        fields = {}
        for line in stanza.splitlines():
            m = re.match(r"^([A-Za-z-]+):\s*(.*)$", line)
            if m:
                fields[m.group(1).lower()] = m.group(2).split()
        if "deb" in fields.get("types", []) and "bookworm" in fields.get("suites", []) and fields.get("uris"):
            print(fields["uris"][0]); raise SystemExit
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        lines = open(path).read().splitlines()
    except OSError:
        continue
    for line in lines:
        words = re.sub(r"\[[^]]*\]", "", line.split("#")[0]).split()
        if len(words) >= 3 and words[0] == "deb" and words[2] == "bookworm":
            print(words[1]); raise SystemExit
PY
)
[ -n "$mirror" ] || fail "no Debian 12 (bookworm) archive in this machine's apt sources"
echo "archive: $mirror"

version=$(sed -n 's/^project(orbit565 VERSION \([0-9.]*\) .*/\1/p' "$(dirname "$0")/../CMakeLists.txt")
arch=$(dpkg --print-architecture)
main_deb=$dist/orbit565_${version}_$arch.deb
capture_deb=$dist/orbit565-capture_${version}_$arch.deb
[ -f "$main_deb" ] && [ -f "$capture_deb" ] || fail "no packages for $version in $dist (make dist)"

frames=(20 10000 30000 120000)
mkdir -p "$work/native"
for ms in "${frames[@]}"; do
  "$native/src/orbit565" --frame "$ms" --out "$work/native/$ms.png"
done

root=
cleanup() {
  if [ -n "$root" ] && [ -d "$root" ]; then
    for m in dev/pts dev proc; do umount "$root/$m" 2>/dev/null || true; done
    rm -rf "$root"
  fi
}
trap cleanup EXIT

# A fresh root of SUITE in $root, from the cached tarball (made once).
fresh_root() {
  local suite=$1 tarball=$work/$1.tar
  if [ ! -f "$tarball" ]; then
    echo "debootstrap $suite (once)"
    rm -rf "$work/make-$suite"
    debootstrap --variant=minbase "$suite" "$work/make-$suite" "$mirror" >"$work/debootstrap-$suite.log" 2>&1 ||
      { tail -n 20 "$work/debootstrap-$suite.log" >&2; fail "debootstrap $suite"; }
    echo "deb $mirror $suite main" > "$work/make-$suite/etc/apt/sources.list"
    tar -C "$work/make-$suite" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
    rm -rf "$work/make-$suite"
  fi
  cleanup
  root=$work/root-$suite
  mkdir -p "$root"
  tar -C "$root" -xf "$tarball"
  mount -t proc proc "$root/proc"
  mount --bind /dev "$root/dev"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  in_root apt-get update -qq
}
in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"; }

check_suite() {
  local suite=$1 label=$2
  fresh_root "$suite"
  cp "$main_deb" "$capture_deb" "$root/tmp/"
  local before
  before=$(cd "$root" && find usr etc -xdev | LC_ALL=C sort)
  in_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$main_deb")" >"$work/install-$suite.log" 2>&1 ||
    { tail -n 20 "$work/install-$suite.log" >&2; fail "$label: apt-get install orbit565"; }
  local count
  count=$(in_root dpkg-query -W -f='${binary:Package}\n' | wc -l)
  say "$label: orbit565 installs without recommends ($count packages in the root)"
  in_root /usr/games/orbit565 --version | grep -q "^orbit565 $version" || fail "$label: --version"
  for ms in "${frames[@]}"; do
    in_root /usr/games/orbit565 --frame "$ms" --out "/tmp/$ms.png"
    cmp -s "$root/tmp/$ms.png" "$work/native/$ms.png" || fail "$label: --frame $ms differs from the build's"
  done
  say "$label: --frame ${frames[*]} byte-identical to the build's"
  if in_root /usr/games/orbit565 --capture /tmp/x.mkv 2>"$work/nocapture.txt"; then
    fail "$label: --capture without orbit565-capture succeeded"
  fi
  grep -q "orbit565-capture package" "$work/nocapture.txt" || fail "$label: --capture without the package: $(cat "$work/nocapture.txt")"
  say "$label: --capture without orbit565-capture names the package"
  if [ "$suite" = bookworm ]; then
    in_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$capture_deb")" >"$work/capture-$suite.log" 2>&1 ||
      { tail -n 20 "$work/capture-$suite.log" >&2; fail "$label: apt-get install orbit565-capture"; }
    in_root /usr/games/orbit565 --capture /tmp/span.mkv --scale 1 --from 25800 --to 26000 >/dev/null 2>&1 ||
      fail "$label: --capture with orbit565-capture"
    [ -s "$root/tmp/span.mkv" ] || fail "$label: no capture file"
    say "$label: orbit565-capture installs and records a span ($(stat -c %s "$root/tmp/span.mkv") bytes)"
    in_root apt-get purge -y -qq orbit565-capture >/dev/null 2>&1 || fail "$label: purge orbit565-capture"
  fi
  in_root apt-get purge -y -qq --autoremove orbit565 >/dev/null 2>&1 || fail "$label: apt-get purge orbit565"
  local left
  left=$(cd "$root" && find usr/games/orbit565 usr/lib/orbit565 usr/share/doc/orbit565 usr/share/man/man6/orbit565.6.gz \
         usr/share/applications/orbit565.desktop 2>/dev/null || true)
  [ -z "$left" ] || fail "$label: purge left $left"
  say "$label: apt-get purge removes every file"
}

check_suite bookworm "Debian 12"
check_suite trixie "Debian 13"
cleanup
root=

if command -v piuparts >/dev/null; then
  base=$work/piuparts-base
  if [ ! -d "$base" ]; then mkdir -p "$base.part" && tar -C "$base.part" -xf "$work/bookworm.tar" && mv "$base.part" "$base"; fi
  piuparts --no-upgrade-test -d bookworm -m "$mirror" --existing-chroot="$base" \
    --no-eatmydata --warn-on-others "$main_deb" >"$work/piuparts.log" 2>&1 ||
    { tail -n 30 "$work/piuparts.log" >&2; fail "piuparts"; }
  say "piuparts: orbit565 installs and purges cleanly (Debian 12)"
fi
echo "test-deb-roots: all pass"
