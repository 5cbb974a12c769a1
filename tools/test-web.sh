#!/usr/bin/env bash
# Stage: WebAssembly and browser
# Builds pellidor.wasm (CMake preset "wasm", build/wasm) and the native command it is compared with,
# checks the module's size, installs the npm test dependencies from web/package-lock.json and runs the
# package's tests: Node against the native render, `npm pack` in a fresh folder, and the page in
# headless Chromium (screenshots of the dark and light themes and the phone layout in
# build/wasm/screenshots).
#   tools/test-web.sh [-jN]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=4
for a in "$@"; do
  case $a in
    -j*) jobs=${a#-j} ;;
    *) echo "usage: tools/test-web.sh [-jN]" >&2; exit 64 ;;
  esac
done
export NODE_PATH=/usr/share/nodejs

cmake --preset release >/dev/null
cmake --build build/release -j "$jobs" --target pellidor
cmake --preset wasm >/dev/null
cmake --build build/wasm -j "$jobs"

raw=$(stat -c %s web/pellidor.wasm)
packed=$(gzip -9 -c web/pellidor.wasm | wc -c)
echo "pellidor.wasm: $raw bytes, $packed gzip-compressed"
if [ "$packed" -gt $((150 * 1024)) ]; then
  echo "pellidor.wasm is over 150 KB gzip-compressed" >&2
  exit 1
fi

cd web
npm ci --no-audit --no-fund --loglevel=error
PELLIDOR_CLI="$PWD/../build/release/src/cli/pellidor" npm test
