#!/usr/bin/env bash
# The main job: build the release and play the bundled example song into demo.wav.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh native
cmake --preset release >/dev/null
cmake --build --preset release --target pellidor
pellidor=build/release/src/cli/pellidor
"$pellidor" info examples/demo.d00
"$pellidor" trace examples/demo.d00 --ticks 4
