#!/usr/bin/env bash
# Two `make dist` from two clones of HEAD at two different paths must give
# byte-identical downloads:
#   scripts/check-dist.sh WORK_DIR
# Clones into WORK_DIR/a and WORK_DIR/second/b (different lengths, so a path
# that leaks shows), builds each with scripts/dist.sh, compares SHA256SUMS and,
# for every download that differs, writes diffoscope's report to
# WORK_DIR/diffoscope-NAME.txt and fails. Only committed work is checked.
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
a=${clones[0]}/dist
b=${clones[1]}/dist
if cmp -s "$a/SHA256SUMS" "$b/SHA256SUMS"; then
  echo "check-dist: the two clones give the same downloads"
  cat "$a/SHA256SUMS"
  exit 0
fi
echo "check-dist: the downloads differ" >&2
diff "$a/SHA256SUMS" "$b/SHA256SUMS" >&2 || true
for file in "$a"/*.deb "$a"/*.zip; do
  name=$(basename "$file")
  if ! cmp -s "$file" "$b/$name"; then
    diffoscope --text "$work/diffoscope-$name.txt" "$file" "$b/$name" >/dev/null 2>&1 || true
    echo "  $name: see $work/diffoscope-$name.txt" >&2
  fi
done
exit 1
