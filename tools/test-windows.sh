#!/bin/sh
# Stage: Windows plug-in under Wine
# Builds in_pellidor.dll and its Windows test programs with mingw-w64 and runs the Windows tests under
# Wine (headless; the dialog pictures under Xvfb). Exits non-zero when anything fails.
#   tools/test-windows.sh [--install] [-jN]
#     --install  first installs the packages the tests need (Debian, as root; skipped when present)
# Build trees: build/windows (the cross build, CMake preset "windows") and build/windows-native (the
# native pellidor command the plug-in's samples are compared with). The dialog pictures are left in
# build/windows/src/host/wine-tests/runs/screenshots/pictures.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
install=0 jobs=$(nproc 2>/dev/null || echo 2)
for a in "$@"; do
  case $a in
    --install) install=1 ;;
    -j*) jobs=${a#-j} ;;
    *) echo "usage: tools/test-windows.sh [--install] [-jN]" >&2; exit 64 ;;
  esac
done

have_tools() {
  for t in i686-w64-mingw32-g++ i686-w64-mingw32-windres wine wineserver xvfb-run xauth convert identify; do
    command -v "$t" >/dev/null 2>&1 || return 1
  done
  dpkg -s wine32:i386 >/dev/null 2>&1
}
if [ "$install" = 1 ] && ! have_tools; then
  if [ -f "$root/tools/install-deps.sh" ]; then
    bash "$root/tools/install-deps.sh" all
  else
    dpkg --add-architecture i386
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wine wine32:i386 \
      g++-mingw-w64-i686-win32 xvfb xauth imagemagick fonts-wine libxrender1:i386 libxrandr2:i386 libxi6:i386 \
      libxcursor1:i386 libxcomposite1:i386 libxinerama1:i386 libxfixes3:i386 libxxf86vm1:i386
  fi
fi
if ! have_tools; then
  echo "test-windows.sh: missing tools; install them with: tools/test-windows.sh --install" >&2
  exit 1
fi

cd "$root"
cmake -S . -B build/windows-native -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLIDOR_TESTS=OFF -DPELLIDOR_BENCH=OFF >/dev/null
cmake --build build/windows-native --target pellidor -j "$jobs"
cmake --preset windows -DPELLIDOR_NATIVE_PELLIDOR="$root/build/windows-native/src/cli/pellidor" >/dev/null
cmake --build build/windows -j "$jobs"

status=0
ctest --test-dir build/windows/src/host -j "$jobs" --output-on-failure || status=$?
# Let the prefixes' Wine servers end before we do.
PELLIDOR_WINE_DIR="$root/build/windows/wine" tools/wine-run.sh --wait || true
PELLIDOR_WINE_DIR="$root/build/windows/wine" tools/wine-run.sh --x11 --wait || true
exit $status
