#!/usr/bin/env bash
# Installs, quietly, the Debian packages one use of SKIMMO needs, and only
# those that are missing:
#   tools/install-deps.sh build [PACKAGE...]  building and running the viewer (make run)
#   tools/install-deps.sh test [PACKAGE...]   that and the tests' tools (make test)
#   tools/install-deps.sh bench [PACKAGE...]  that and the benchmarks' yardsticks (make bench)
# More packages for one use follow the set (`make fuzz`: clang and libFuzzer).
#   tools/install-deps.sh --list SET          the set's packages, one a line
#   tools/install-deps.sh --dry-run SET ...   the missing ones, installing nothing
set -euo pipefail

# The compiler and build tools, the libraries the viewer links, the PC
# console font it draws its text with, and rsvg-convert, which draws the
# icon's bitmaps.
build=(g++ make cmake pkg-config libsdl2-dev libx11-dev libxext-dev libxrandr-dev zlib1g-dev
  libpng-dev libjpeg-dev libwebp-dev libtiff-dev libheif-dev libjxl-dev liblcms2-dev
  console-data librsvg2-bin)
# GoogleTest; Xvfb, xauth, openbox, xdotool, x11-utils and ImageMagick's
# screenshots for the window tests; tmux, xterm (sixel) and kitty (with
# software OpenGL) for the terminal tests; man and desktop-file-validate for
# the installed files; clang-format for the format check.
test=(libgtest-dev libgmock-dev xvfb xauth imagemagick tmux xterm kitty libgl1-mesa-dri man-db
  desktop-file-utils xdotool openbox x11-utils clang-format)
# Google Benchmark, and giflib, libspng, netpbm, pngquant, ImageMagick and feh
# (on Xvfb, for the first picture in a window), the libraries and tools the
# benches are measured beside.
bench=(libbenchmark-dev libgif-dev libspng-dev netpbm pngquant imagemagick xvfb feh)

usage() {
  echo "usage: tools/install-deps.sh [--list | --dry-run] build|test|bench [PACKAGE...]" >&2
  exit 2
}

mode=install
case "${1:-}" in
  --list | --dry-run)
    mode=${1#--}
    shift
    ;;
esac
[ $# -ge 1 ] || usage
set_name=$1
shift
case "$set_name" in
  build) packages=("${build[@]}") ;;
  test) packages=("${build[@]}" "${test[@]}") ;;
  bench) packages=("${build[@]}" "${bench[@]}") ;;
  *) usage ;;
esac
packages+=("$@")

if [ "$mode" = list ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$mode" = dry-run ]; then
  echo "Would install: ${missing[*]}"
  exit 0
fi
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
