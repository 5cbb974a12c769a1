#!/usr/bin/env bash
# Installs what building and testing need, from Debian's archive. Idempotent: does nothing when
# every package is present. Usage: install-deps.sh [native|all]. The lists are tools/deps/*.txt, one
# package a line: native.txt always, every other list with "all" (the Windows cross-build and Wine,
# the GStreamer and Audacious faces, the WebAssembly build and the browser tests).
set -euo pipefail
cd "$(dirname "$0")/deps"
what=${1:-native}

lists=(native.txt)
[ "$what" = all ] && lists=(*.txt)
mapfile -t packages < <(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$' | sort -u)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
