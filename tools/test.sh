#!/usr/bin/env bash
# Builds everything and runs every test: release and sanitizer builds, the fuzzers, and the
# Windows plug-in under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh all
jobs=$(nproc)

step() { printf '\n== %s\n' "$*"; }

step "release build and tests"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

step "sanitizer build and tests"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

step "fuzzing"
bash tools/fuzz.sh "${FUZZ_SECONDS:-60}"

if [ -x tools/test-windows.sh ] || [ -f tools/test-windows.sh ]; then
  step "Windows plug-in under Wine"
  bash tools/test-windows.sh
fi
