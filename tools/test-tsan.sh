#!/usr/bin/env bash
# Stage: ThreadSanitizer
# Builds the engine, library and plug-in logic tests with ThreadSanitizer (preset "tsan") and runs
# every test of those binaries; a race or any other report fails its test. The preset turns gcc's
# target_clones into noinline: gcc instruments the clones' resolver, which runs before the
# sanitizer's runtime is up, so every program would crash at its start.
set -euo pipefail
cd "$(dirname "$0")/.."
binaries=(engine_render_loop_test engine_player_test cli_library_test host_logic_test)
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "${JOBS:-$(nproc)}" --target "${binaries[@]}"
# ctest's numbers of the tests those binaries run (the rest of the tree is not built here).
numbers=$(ctest --test-dir build/tsan --show-only=json-v1 | python3 -c '
import json, os, sys
wanted = set(sys.argv[1:])
tests = json.load(sys.stdin)["tests"]
print(",".join(str(i) for i, t in enumerate(tests, 1) if os.path.basename((t.get("command") or [""])[0]) in wanted))
' "${binaries[@]}")
[ -n "$numbers" ] || { echo "no ThreadSanitizer tests found"; exit 1; }
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
ctest --test-dir build/tsan -I "0,0,0,$numbers" --output-on-failure -j "$(nproc)"
