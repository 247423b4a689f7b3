#!/usr/bin/env bash
# check_layers.sh [--build BUILD_DIR] [--source SOURCE_DIR] LAYER... (lowest first)
#
# Calls go down, and up only through the hooks boot installs. With --build it
# fails when a layer's library needs a symbol that only a layer above it
# defines, when a host needs a symbol of a layer above the platform or of a
# host above it, or when a library it should check is missing. With --source
# it fails when a file includes a header of a higher layer (or a host's
# header from a layer), so that the folders show the chain the linker keeps.
#
# Each layer is the folder src/LAYER/ and the library libskimmo_LAYER.a. The
# hosts sit beside the layers on the platform, lowest first:
#   host_headless  src/host/common/, src/host/headless/
#   host           src/host/tty/ and src/host/ itself (the choice of host)
#   host_sdl       src/host/sdl/
#   host_x11       src/host/x11/ (the quick window, drawing with host_sdl's helpers)
# src/main.cpp is above everything.
set -euo pipefail

build=""
source=""
while [ $# -gt 0 ]; do
  case $1 in
  --build)
    build=$2
    shift 2
    ;;
  --source)
    source=$2
    shift 2
    ;;
  *) break ;;
  esac
done
layers=("$@")
hosts=(host_headless host host_sdl host_x11)
if [ ${#layers[@]} -eq 0 ] || { [ -z "$build" ] && [ -z "$source" ]; }; then
  echo "usage: check_layers.sh [--build BUILD_DIR] [--source SOURCE_DIR] LAYER..." >&2
  exit 2
fi

status=0

# The libraries a library may take symbols from: for a layer those below it,
# for a host the platform and the hosts below it.
allowed_below() {
  local name=$1 i
  for ((i = 0; i < ${#layers[@]}; ++i)); do
    if [ "${layers[i]}" = "$name" ]; then
      echo "${layers[@]:0:i}"
      return
    fi
  done
  for ((i = 0; i < ${#hosts[@]}; ++i)); do
    if [ "${hosts[i]}" = "$name" ]; then
      echo "${layers[0]} ${hosts[@]:0:i}"
      return
    fi
  done
}

if [ -n "$build" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  for l in "${layers[@]}" "${hosts[@]}"; do
    lib="$build/libskimmo_$l.a"
    if [ ! -f "$lib" ]; then
      echo "missing library: $lib" >&2
      exit 1
    fi
    nm -C --defined-only "$lib" >"$tmp/nm_def_$l"
    nm -C --undefined-only "$lib" >"$tmp/nm_undef_$l"
    awk 'NF >= 3 && $2 ~ /^[TDBRVWu]$/ { $1 = ""; $2 = ""; print substr($0, 3) }' \
      "$tmp/nm_def_$l" | sort -u >"$tmp/def_$l"
    awk 'NF >= 2 { $1 = ""; print substr($0, 2) }' "$tmp/nm_undef_$l" | sort -u >"$tmp/undef_$l"
  done
  for l in "${layers[@]}" "${hosts[@]}"; do
    read -r -a below <<<"$(allowed_below "$l")"
    for other in "${layers[@]}" "${hosts[@]}"; do
      [ "$other" = "$l" ] && continue
      ok=0
      for b in "${below[@]}"; do
        [ "$b" = "$other" ] && ok=1
      done
      [ $ok = 1 ] && continue
      up=$(comm -12 "$tmp/undef_$l" "$tmp/def_$other")
      if [ -n "$up" ]; then
        echo "$l calls up into $other:"
        echo "$up" | sed 's/^/  /'
        status=1
      fi
    done
  done
fi

# The library a source file or an included header belongs to, from its path
# below src/; "main" for the program's entry, nothing for a path of no layer.
room_of() {
  local path=$1 first l
  case $path in
  main.cpp) echo main ;;
  host/common/* | host/headless/*) echo host_headless ;;
  host/sdl/*) echo host_sdl ;;
  host/x11/*) echo host_x11 ;;
  host/tty/* | host/*) echo host ;;
  */*)
    first=${path%%/*}
    for l in "${layers[@]}"; do
      if [ "$l" = "$first" ]; then
        echo "$l"
        return
      fi
    done
    ;;
  esac
}

if [ -n "$source" ]; then
  if [ ! -d "$source/src" ]; then
    echo "missing source folder: $source/src" >&2
    exit 1
  fi
  for l in "${layers[@]}"; do
    if [ ! -d "$source/src/$l" ]; then
      echo "missing layer folder: $source/src/$l" >&2
      exit 1
    fi
  done
  while IFS= read -r -d '' file; do
    rel=${file#"$source/src/"}
    from=$(room_of "$rel")
    if [ -z "$from" ]; then
      echo "$rel: in no layer's folder"
      status=1
      continue
    fi
    read -r -a below <<<"$(allowed_below "$from")"
    while IFS=: read -r line header; do
      to=$(room_of "$header")
      # Headers of no layer are the system's and the libraries'.
      [ -z "$to" ] && continue
      [ "$to" = "$from" ] && continue
      [ "$from" = main ] && continue
      ok=0
      for b in "${below[@]}"; do
        [ "$b" = "$to" ] && ok=1
      done
      if [ $ok = 0 ]; then
        echo "$rel:$line: includes $header of $to, above $from"
        status=1
      fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
      sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/' || true)
  done < <(find "$source/src" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 | sort -z)
fi

exit $status
