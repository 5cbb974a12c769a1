#!/usr/bin/env bash
# A mutation check: plants each one-line fault of tools/mutants.list in a scratch clone of HEAD,
# rebuilds incrementally, runs the release CTest suite and prints whether a test caught it. Run by
# hand before calling a behaviour done (it takes minutes; no CI stage runs it).
#   tools/mutants.sh [-jN] [WORDS]   WORDS: only the faults whose title holds them
# A fault whose line no longer matches (or matches twice) is reported stale: update the list. Exits 0
# when every fault is caught and none is stale.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
filter=""
for a in "$@"; do
  case $a in
    -j*) jobs=${a#-j} ;;
    -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
    *) filter=$a ;;
  esac
done

# Beside the checkout, so that the tests find ../shared as they do from it.
scratch=$(mktemp -d "$(dirname "$root")/.pellidor-mutants.XXXXXX")
git clone -q --no-hardlinks "$root" "$scratch"
git -C "$scratch" checkout -q "$(git -C "$root" rev-parse HEAD)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

build() { cmake --build build/release -j "$jobs" >build.log 2>&1; }
suite() { ctest --test-dir build/release -j "$jobs" --stop-on-failure --timeout 300 >test.log 2>&1; }

echo "mutants: building a scratch clone of $(git rev-parse --short HEAD)"
cmake --preset release -DPELLIDOR_BENCH=OFF >/dev/null
build || { tail -20 build.log; echo "mutants: HEAD does not build" >&2; exit 1; }
suite || { grep -E 'Failed|\*\*\*' test.log | head; echo "mutants: HEAD fails its own tests" >&2; exit 1; }

# The list: "== title", then "file: PATH", "from: LINE TEXT", "to: LINE TEXT" (each text taken literally,
# from after the first space; "\n" joins the line to the next one, for a line that needs its context),
# and for a face outside the release suite "check: COMMAND", which builds and runs that face's test.
mapfile -t faults < <(python3 - "$root/tools/mutants.list" <<'EOF'
import sys
fault = {}
def flush():
    if fault:
        print("\x1f".join([fault["title"], fault["file"], fault["from"], fault["to"], fault.get("check", "")]))
for line in open(sys.argv[1], encoding="utf-8"):
    line = line.rstrip("\n")
    if line.startswith("== "):
        flush()
        fault = {"title": line[3:]}
    elif fault and (line[:5] in ("file:", "from:") or line[:3] == "to:" or line[:6] == "check:"):
        key, _, text = line.partition(":")
        fault[key] = text[1:] if text.startswith(" ") else text
flush()
EOF
)

# Each fault's test output is kept in build/mutants/N.log of the checkout.
logs=$root/build/mutants
rm -rf "$logs" && mkdir -p "$logs"
caught=0 survived=0 stale=0 n=0
for f in "${faults[@]}"; do
  n=$((n + 1))
  IFS=$'\x1f' read -r title file from to check <<<"$f"
  [ -n "$filter" ] && [[ $title != *"$filter"* ]] && continue
  if ! python3 - "$file" "$from" "$to" <<'EOF'
import sys
path, old, new = (a.replace("\\n", "\n") for a in sys.argv[1:])
try:
    text = open(path, encoding="utf-8").read()
except OSError:
    sys.exit(1)
if text.count(old) != 1:
    sys.exit(1)
open(path, "w", encoding="utf-8").write(text.replace(old, new))
EOF
  then
    printf 'STALE     %s (%s: the line is not there once)\n' "$title" "$file"
    stale=$((stale + 1))
    continue
  fi
  if [ -n "$check" ]; then
    # A face outside the release suite: its own check, built and run by the given command.
    if bash -c "$check" >test.log 2>&1; then
      printf 'SURVIVED  %s (%s)\n' "$title" "$file"
      survived=$((survived + 1))
    else
      printf 'caught    %s (by its check)\n' "$title"
      caught=$((caught + 1))
      cp test.log "$logs/$n.log"
    fi
  elif ! build; then
    printf 'STALE     %s (%s: does not build with the fault)\n' "$title" "$file"
    stale=$((stale + 1))
  elif suite; then
    printf 'SURVIVED  %s (%s)\n' "$title" "$file"
    survived=$((survived + 1))
  else
    by=$(sed -n '/The following tests FAILED/{n;p;q}' test.log | sed -E 's/^[[:space:]]*[0-9]+ - ([^ ]+).*/\1/')
    printf 'caught    %s (by %s)\n' "$title" "${by:-a failing test}"
    cp test.log "$logs/$n.log"
    caught=$((caught + 1))
  fi
  git checkout -q -- "$file"
done
build || true

echo "mutants: $caught caught, $survived survived, $stale stale"
[ "$survived" -eq 0 ] && [ "$stale" -eq 0 ]
