#!/usr/bin/env bash
# Stage: VLC module
# Builds the command, the VLC module and the libvlc test program in build/release and runs the real VLC
# with the module (tests/vlc/vlc_test.py): headless playback into WAV files as an unprivileged user,
# titles, meta, seeks and bad input; the Qt interface's picture lands in build/release/tests/vlc.
#   tools/test-vlc.sh [-jN] [CHECK...]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=4
checks=()
for a in "$@"; do
  case $a in
    -j*) jobs=${a#-j} ;;
    *) checks+=("$a") ;;
  esac
done
if ! pkg-config --exists vlc-plugin libvlc; then
  echo "test-vlc.sh: VLC's development files are missing; install them with: tools/install-deps.sh all" >&2
  exit 1
fi

cmake --preset release >/dev/null
cmake --build build/release -j "$jobs" --target pellidor pellidor_vlc vlc_check
status=0
python3 tests/vlc/vlc_test.py --build build/release --source . --shared ../shared "${checks[@]}" || status=$?
[ "$status" -eq 77 ] && status=0
exit "$status"
