#!/usr/bin/env bash
# Installs, quietly, the Debian packages that building and testing SKIMMO need,
# and only those that are missing.
set -euo pipefail
packages=(g++ make cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev zlib1g-dev libpng-dev libjpeg-dev libwebp-dev console-data libgif-dev xvfb xauth imagemagick tmux
  man-db desktop-file-utils xdotool openbox x11-utils libx11-dev clang-format
  # For the tests in real terminals: xterm (sixel), kitty (in software OpenGL).
  xterm kitty libgl1-mesa-dri)
# More packages for one use, named as arguments (`make fuzz`: clang and libFuzzer).
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
