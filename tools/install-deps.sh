#!/usr/bin/env bash
# Installs the Debian 12 packages PocketMSX needs that are missing (apt-get, through sudo when
# not root; apt-get update only when something must be installed).
set -euo pipefail

PACKAGES=(build-essential cmake pkg-config ninja-build
          libsdl2-dev libsdl2-image-dev libpng-dev zlib1g-dev libminizip-dev
          libgtest-dev libbenchmark-dev cbios pasmo xfonts-base pcf2bdf clang
          valgrind time g++-mipsel-linux-gnu qemu-user file
          xvfb xdotool imagemagick)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
fi
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
