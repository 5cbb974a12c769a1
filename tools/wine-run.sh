#!/bin/sh
# Runs a cross-built Windows program under Wine, in a private 32-bit prefix made on first use.
#   wine-run.sh [--x11] PROGRAM.exe [ARGS...]
#   wine-run.sh [--x11] --wait     (waits until the prefix's Wine server has ended)
# The default prefix uses Wine's null graphics driver (windows and messages work, nothing is drawn);
# --x11 selects a second prefix that draws on $DISPLAY without window-manager decoration.
# Prefixes live in $PELLIDOR_WINE_DIR, or in "wine/" of the nearest build tree above PROGRAM (above
# the working directory for --wait).
set -eu

mode=null
if [ "${1:-}" = "--x11" ]; then mode=x11; shift; fi
[ $# -ge 1 ] || { echo "usage: wine-run.sh [--x11] PROGRAM.exe [ARGS...] | --wait" >&2; exit 64; }

root=${PELLIDOR_WINE_DIR:-}
if [ -z "$root" ]; then
  if [ "$1" = --wait ]; then d=$(pwd); else d=$(cd "$(dirname "$1")" && pwd); fi
  while [ "$d" != / ] && [ ! -f "$d/CMakeCache.txt" ]; do d=$(dirname "$d"); done
  [ "$d" != / ] || { echo "wine-run.sh: no build tree above $1; set PELLIDOR_WINE_DIR" >&2; exit 64; }
  root=$d/wine
fi
mkdir -p "$root"
prefix=$root/$mode

export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

if [ "$1" = --wait ]; then
  [ -d "$prefix" ] && wineserver -w
  exit 0
fi

if [ ! -f "$prefix/.ready" ]; then
  (
    flock 9
    if [ ! -f "$prefix/.ready" ]; then
      rm -rf "$prefix"
      wineboot -i >/dev/null 2>&1
      wineserver -w
      if [ "$mode" = null ]; then
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
      else
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
      fi
      wineserver -w
      touch "$prefix/.ready"
    fi
  ) 9>"$root/.$mode.lock"
fi

# The Wine server and the helper processes it starts inherit the output of the program that started
# them and outlive it; whoever reads that output (CTest) would wait for them. So the program writes to
# a file, shown when it has ended.
log=$(mktemp "$root/run.XXXXXX")
status=0
wine "$@" >"$log" 2>&1 </dev/null || status=$?
cat "$log"
rm -f "$log"
exit $status
