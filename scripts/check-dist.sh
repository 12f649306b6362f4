#!/usr/bin/env bash
# Two `make dist` from two clones of HEAD at two different paths, and a
# third from the source tarball the first one writes, must give
# byte-identical downloads:
#   scripts/check-dist.sh WORK_DIR
# Clones into WORK_DIR/a and WORK_DIR/second/b (different lengths, so a path
# that leaks shows), builds each with scripts/dist.sh, unpacks a's tarball in
# WORK_DIR/tarball (inside this repository, whose commit it must not take) and
# builds that, compares SHA256SUMS (the tarball build writes no tarball of
# its own) and, for every download that differs, writes diffoscope's report
# to WORK_DIR/diffoscope-NAME.txt and fails. Only committed work is checked.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "$1")
commit=$(git -C "$root" rev-parse HEAD)
rm -rf "$work"
mkdir -p "$work/second"
clones=("$work/a" "$work/second/b")
for clone in "${clones[@]}"; do
  git clone -q --no-hardlinks "$root" "$clone"
  git -C "$clone" checkout -q --detach "$commit"
  echo "== check-dist: make dist in $clone"
  (cd "$clone" && scripts/dist.sh build-dist dist)
done
version=$(sed -n 's/^project(orbit565 VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
mkdir -p "$work/tarball"
tar -xzf "${clones[0]}/dist/orbit565-$version.tar.gz" -C "$work/tarball"
echo "== check-dist: make dist from the source tarball"
(cd "$work/tarball/orbit565-$version" && scripts/dist.sh build-dist dist)
status=0
compare() {
  local a=$1 b=$2
  if diff <(grep -v '\.tar\.gz$' "$a/SHA256SUMS") <(grep -v '\.tar\.gz$' "$b/SHA256SUMS") >&2; then
    return 0
  fi
  echo "check-dist: the downloads of $a and $b differ" >&2
  for file in "$a"/*.deb "$a"/*.zip "$a"/*.png; do
    name=$(basename "$file")
    if ! cmp -s "$file" "$b/$name"; then
      diffoscope --text "$work/diffoscope-$name.txt" "$file" "$b/$name" >/dev/null 2>&1 || true
      echo "  $name: see $work/diffoscope-$name.txt" >&2
    fi
  done
  status=1
}
compare "${clones[0]}/dist" "${clones[1]}/dist"
cmp -s "${clones[0]}/dist/SHA256SUMS" "${clones[1]}/dist/SHA256SUMS" || status=1
compare "${clones[0]}/dist" "$work/tarball/orbit565-$version/dist"
if [ $status -eq 0 ]; then
  echo "check-dist: the two clones and the source tarball give the same downloads"
  cat "${clones[0]}/dist/SHA256SUMS"
fi
exit $status
