#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz"), replays the inputs of past findings (fuzz/regressions/
# TARGET/), then runs every target for SECONDS (default 60) from seeds made of the example song, the
# test fixtures and the shared songs and OPL scripts, as many targets at once as there are cores.
# Fails on any finding (crash, sanitizer report, timeout, out of memory); a finding's input is left
# in build/fuzz/findings/. Each target's last line shows its executions per second and coverage.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cores=$(nproc)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${JOBS:-$cores}"
dir=build/fuzz
targets=()
for t in "$dir"/fuzz/fuzz_*; do [ -x "$t" ] && targets+=("$(basename "$t")"); done

status=0
for name in "${targets[@]}"; do
  inputs=(fuzz/regressions/"$name"/*)
  [ -e "${inputs[0]}" ] || continue
  if ! "$dir/fuzz/$name" -timeout=10 -rss_limit_mb=2048 "${inputs[@]}" >"$dir/regressions-$name.log" 2>&1; then
    echo "$name: a regression input fails again:"
    tail -n 30 "$dir/regressions-$name.log"
    status=1
  fi
done
[ "$status" -eq 0 ] || exit 1

rm -rf "$dir/seeds" "$dir/findings" "$dir/logs"
mkdir -p "$dir/findings" "$dir/logs"
python3 fuzz/make_seeds.py "$dir/seeds"

run() {
  local name=$1 corpus=$dir/corpus/$1 seeds=$dir/seeds/$1
  mkdir -p "$corpus" "$seeds"
  # Slow inputs get less of the fuzzer's attention, so a few of them cannot hold a target back.
  "$dir/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=70000 \
    -entropic_scale_per_exec_time=1 -print_final_stats=1 -artifact_prefix="$dir/findings/$name-" \
    "$corpus" "$seeds" >"$dir/logs/$name.log" 2>&1
}

echo "fuzzing ${#targets[@]} targets for $seconds s each, $cores at a time"
pids=()
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do sleep 1; done
  run "$name" &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  log=$dir/logs/$name.log
  if wait "${pids[$i]}"; then
    printf '%-16s %s\n' "$name" "$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | sed 's/ lim: [0-9]*//; s/ rss: .*//')"
  else
    echo "$name: FINDING"
    grep -E 'ERROR|SUMMARY|check failed|Test unit written|artifact' "$log" | head -n 20
    status=1
  fi
done
exit "$status"
