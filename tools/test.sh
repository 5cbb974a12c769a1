#!/usr/bin/env bash
# Builds everything and runs every test: release and sanitizer builds, the fuzzers, and each face's
# own stage (tools/test-*.sh: the Windows plug-in under Wine, the browser build, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh all
jobs=$(nproc)

step() { printf '\n== %s\n' "$*"; }

step "release build and tests"
cmake --preset release -DPELLIDOR_WERROR=ON >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

step "sanitizer build and tests"
cmake --preset dev -DPELLIDOR_WERROR=ON >/dev/null
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

step "fuzzing"
bash tools/fuzz.sh "${FUZZ_SECONDS:-60}"

for stage in tools/test-*.sh; do
  step "$(sed -n 's/^# Stage: //p' "$stage")"
  bash "$stage"
done
