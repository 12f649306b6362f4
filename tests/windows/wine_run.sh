#!/usr/bin/env bash
# Runs a Windows program under wine, as the Windows build's tests do:
#   tests/windows/wine_run.sh PREFIX_DIR PROGRAM.exe [ARGS...]
# The wine prefix lives in PREFIX_DIR (inside the build tree), created on
# first use. The program's output goes through files, because wine's helper
# processes (wineserver, services) inherit its descriptors and would hold a
# pipe open long after the program has ended. The exit status is the
# program's.
set -uo pipefail

prefix=$1
shift
export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers (nothing here needs .NET or HTML), and no menu
# entries or file associations written into the home folder.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=;winemenubuilder.exe=d}
mkdir -p "$(dirname "$prefix")"

# First use: create the prefix once, whoever comes first.
(
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    rm -rf "$prefix"
    wineboot -i </dev/null >"$prefix.boot.log" 2>&1
    wineserver -w
  fi
) 9>"$prefix.lock"

# A wine server that outlives this program by a minute, so that the next test
# starts in a fraction of a second instead of several.
wineserver -p60 </dev/null >/dev/null 2>&1

out=$(mktemp "${TMPDIR:-/tmp}/wine_run.XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/wine_run.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT
wine "$@" </dev/null >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
exit $status
