#!/usr/bin/env bash
# Runs every fuzz target for the given number of seconds (default 60) from a seed corpus of the
# test fixtures, the example song and the shared songs; fails on any crash or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
dir=build/fuzz
seeds=$dir/seeds
rm -rf "$seeds"
mkdir -p "$seeds/song" "$seeds/sample"
cp examples/*.d0? "$seeds/song/" 2>/dev/null || true
if [ -d ../shared/songs ]; then
  cp ../shared/songs/*.d0? "$seeds/song/"
  cp ../shared/songs/*.s01 "$seeds/sample/" 2>/dev/null || true
fi
cp src/sample/builtin/*.s01 "$seeds/sample/" 2>/dev/null || true
for target in "$dir"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=$dir/corpus/$name
  mkdir -p "$corpus"
  seed=$seeds/song
  [ "$name" = fuzz_sample ] && seed=$seeds/sample
  echo "fuzzing $name for $seconds s"
  "$target" -max_total_time="$seconds" -max_len=70000 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    "$corpus" "$seed" 2>&1 | tail -n 12
  test "${PIPESTATUS[0]}" -eq 0
done
