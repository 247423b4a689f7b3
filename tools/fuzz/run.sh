#!/usr/bin/env bash
# Runs every fuzz target of a libFuzzer build for SECONDS each, JOBS targets
# at a time, and merges what adds coverage into tests/fuzz/<target>/.
#   tools/fuzz/run.sh BUILD_DIR SECONDS JOBS [TARGET...]
# New inputs gather in BUILD_DIR/fuzz/corpus/<target>/, findings in
# BUILD_DIR/fuzz/findings/<target>/, logs in BUILD_DIR/fuzz/logs/. The status
# is 1 when any target reported a finding or exited.
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=$2
jobs=$3
shift 3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
out=$build/fuzz
mkdir -p "$out/logs"
# The targets write their input files for every run: a memory file system
# keeps that from waiting on the disk.
work=$(mktemp -d "$([ -d /dev/shm ] && echo /dev/shm || echo "$out")/skimmo-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for bin in "$build"/skimmo-fuzz-*; do targets+=("${bin##*/skimmo-fuzz-}"); done
fi

# Longest input per target: the program-driving targets get short inputs,
# so that each run stays quick.
max_len() {
  case $1 in
    script | command_line | command_file | machine | drives | paths | config) echo 1024 ;;
    tty_input | statistics) echo 256 ;;
    *) echo 65536 ;;
  esac
}

# The decoders run on the default machine: no single block of theirs may
# pass the bound that the replay puts on a run's peak (300 MB); the resident
# limit stays wider, for the sanitizers' own memory.
memory_limits() {
  case $1 in
    gif | bmp | jpeg | lzw | pcx | png | webp) echo "-rss_limit_mb=2048 -malloc_limit_mb=300" ;;
    *) echo "-rss_limit_mb=2048" ;;
  esac
}

run_target() {
  local t=$1 bin=$build/skimmo-fuzz-$1 log=$out/logs/$1.log
  local corpus=$out/corpus/$t findings=$out/findings/$t/ starting=$source_dir/tests/fuzz/$t
  mkdir -p "$corpus" "$findings" "$starting" "$work/$t"
  local dict=()
  [ -f "$source_dir/tools/fuzz/$t.dict" ] && dict=(-dict="$source_dir/tools/fuzz/$t.dict")
  # TMPDIR: the targets' own work folders, and libFuzzer's.
  # shellcheck disable=SC2046
  TMPDIR=$work/$t "$bin" -max_total_time="$seconds" -timeout=25 $(memory_limits "$t") \
    -max_len="$(max_len "$t")" -print_final_stats=1 -artifact_prefix="$findings" "${dict[@]}" \
    "$corpus" "$starting" >"$log" 2>&1
  local status=$?
  # shellcheck disable=SC2046
  TMPDIR=$work/$t "$bin" -merge=1 -timeout=25 $(memory_limits "$t") "$starting" "$corpus" \
    >"$out/logs/$t.merge.log" 2>&1
  local start end
  start=$(grep -m1 -o 'INITED cov: [0-9]* ft: [0-9]*' "$log")
  end=$(grep -o '#[0-9]*[[:space:]]*DONE .*cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
  if [ $status -ne 0 ] || grep -q -e 'fuzz target exited' -e '^==[0-9]*==ERROR' -e 'deadly signal' "$log"; then
    echo "FUZZ $t: FINDING (status $status), see $log and $findings"
    return 1
  fi
  echo "FUZZ $t: ok; ${start:-no start line}; ${end:-no end line}; $(ls "$starting" | wc -l) inputs kept"
}

failed=0
running=0
pids=()
for t in "${targets[@]}"; do
  run_target "$t" &
  pids+=($!)
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ $running -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
