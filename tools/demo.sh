#!/usr/bin/env bash
# The main job: build the release, show the bundled example song and render it to demo.wav.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh native
cmake --preset release >/dev/null
cmake --build --preset release --target pellidor
pellidor=build/release/src/cli/pellidor
"$pellidor" info examples/demo.d00
"$pellidor" render examples/demo.d00 -o demo.wav
echo "wrote demo.wav"
