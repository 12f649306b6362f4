#!/usr/bin/env bash
# Fetches and unpacks a Debian source package with apt's own source download,
# without touching the system's apt state: the source list is derived from the
# machine's configured binary archives (deb -> deb-src) in a private apt
# directory.
#   scripts/fetch-debian-source.sh PACKAGE DEST_DIR
# Leaves the unpacked tree at DEST_DIR/PACKAGE-VERSION and prints its path.
set -euo pipefail

package=$1
dest=$(mkdir -p "$2" && cd "$2" && pwd)
apt_dir=$dest/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
: > "$apt_dir/sources.list"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -e "$f" ] || continue
  sed -e 's/^Types:.*/Types: deb-src/' "$f" > "$apt_dir/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -e "$f" ] || continue
  sed -n -e 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >> "$apt_dir/sources.list"
done

apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=1"
)
# As root apt would download as its unprivileged user, who cannot write here.
[ "$(id -u)" -eq 0 ] && apt_options+=(-o "APT::Sandbox::User=root")

apt-get "${apt_options[@]}" -qq update >&2
cd "$dest"
if ! apt-get "${apt_options[@]}" -qq source "$package" > "$apt_dir/source.log" 2>&1; then
  cat "$apt_dir/source.log" >&2
  exit 1
fi
for d in "$dest/$package"-*/; do
  [ -d "$d" ] && tree=${d%/}
done
[ -n "${tree:-}" ] || { echo "fetch-debian-source: no unpacked tree for $package" >&2; exit 1; }
echo "$tree"
