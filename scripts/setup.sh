#!/usr/bin/env bash
# Installs what building and testing tavrodisk needs on a Debian machine, then
# the npm packages. Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

debian_packages=(
  build-essential cmake pkg-config
  libtsk-dev sleuthkit zlib1g-dev
  libudev-dev libblkid-dev libuv1-dev
  libgtest-dev
  g++-mingw-w64-i686-posix libz-mingw-w64-dev
  clang libclang-rt-14-dev clang-format-14
  fdisk util-linux e2fsprogs dosfstools mtools exfatprogs exfat-fuse ntfs-3g
  testdisk xxd python3 python3-fusepy
  libjpeg-turbo-progs lame
  vorbis-tools opus-tools flac ffmpeg webp libheif-examples
)

# The 32-bit Windows build and its test runs: the MinGW compiler above, wine
# with its 32-bit loader, GoogleTest's sources to build for Windows.
windows_packages=(wine wine32:i386 googletest)

sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo_cmd dpkg --add-architecture i386
fi

missing=()
for p in "${debian_packages[@]}" "${windows_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ ! -d node_modules/node-addon-api ] || [ ! -d node_modules/node-api-headers ]; then
  npm ci --no-audit --no-fund
fi

bash scripts/setup-win32.sh
