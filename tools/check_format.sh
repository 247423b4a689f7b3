#!/usr/bin/env bash
# check_format.sh SOURCE_DIR: fails, naming each file and line, when a C or
# C++ source of src/, tests/, tools/ or drivers/ does not match .clang-format.
# Hand-aligned tables keep their columns between "// clang-format off" and
# "// clang-format on".
set -euo pipefail
cd "$1"
# The version the sources were formatted with first; another one may break
# lines differently.
format=$(command -v clang-format-14 || command -v clang-format) ||
  { echo "clang-format is not installed (tools/install-deps.sh installs it)" >&2; exit 1; }
mapfile -d '' files < <(find src tests tools drivers -type f \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 | sort -z)
"$format" --dry-run -Werror "${files[@]}"
