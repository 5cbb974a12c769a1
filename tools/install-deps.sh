#!/usr/bin/env bash
# Installs what building and testing need, from Debian's archive. Idempotent: does nothing when
# every package is present. Usage: install-deps.sh [native|all]  (all adds the Windows cross-build,
# Wine and the screenshot tools).
set -euo pipefail
what=${1:-native}

native=(cmake ninja-build g++ clang libclang-rt-dev pkg-config python3 googletest libgtest-dev libgmock-dev
        libbenchmark-dev libcli11-dev libsdl2-dev)
windows=(g++-mingw-w64-i686-win32 wine wine32:i386 xvfb xauth imagemagick x11-apps fonts-wine
         libxrender1:i386 libxrandr2:i386 libxi6:i386 libxcursor1:i386 libxcomposite1:i386 libxinerama1:i386
         libxfixes3:i386 libxxf86vm1:i386)

packages=("${native[@]}")
if [ "$what" = all ]; then
  packages+=("${windows[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
if [ "$what" = all ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
