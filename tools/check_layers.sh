#!/usr/bin/env bash
# check_layers.sh BUILD_DIR LAYER... (lowest first)
# Fails when a layer's library needs a symbol that only a layer above it
# defines: calls go down, and up only through the hooks boot installs.
set -uo pipefail
dir=$1
shift
layers=("$@")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for l in "${layers[@]}"; do
  nm -C --defined-only "$dir/libskimmo_$l.a" | awk 'NF >= 3 && $2 ~ /^[TDBRVWu]$/ { $1 = ""; $2 = ""; print substr($0, 3) }' |
    sort -u >"$tmp/def_$l"
  nm -C --undefined-only "$dir/libskimmo_$l.a" | awk 'NF >= 2 { $1 = ""; print substr($0, 2) }' |
    sort -u >"$tmp/undef_$l"
done
status=0
for ((i = 0; i < ${#layers[@]}; ++i)); do
  for ((j = i + 1; j < ${#layers[@]}; ++j)); do
    up=$(comm -12 "$tmp/undef_${layers[i]}" "$tmp/def_${layers[j]}")
    if [ -n "$up" ]; then
      echo "${layers[i]} calls up into ${layers[j]}:"
      echo "$up" | sed 's/^/  /'
      status=1
    fi
  done
done
exit $status
