#!/bin/sh
# Fuzzes the HID report-descriptor parser, the item names and the capture reader with libFuzzer
# (address and undefined-behaviour sanitizers on), seeded with the real descriptors of
# ../shared/hid-descriptors, and prints a summary: runs, speed, coverage, and any finding.
#
#   scripts/fuzz_hidparse.sh [BUILD_DIR]     (default build/fuzz)
#   FUZZ_SECONDS=N                           run time, default 30
#   FUZZ_SEED=N                              libFuzzer's random seed (1-4294967295), default a
#                                            fresh one; the summary prints it
#
# libFuzzer's whole log is left in BUILD_DIR/fuzz.log. Exits non-zero when the fuzzer finds a
# crash, a leak or undefined behaviour; the input that caused it is left in BUILD_DIR and the
# summary says how to replay it. Without clang++ it says so and exits 0.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/fuzz}
seconds=${FUZZ_SECONDS:-30}
shared=${KR_SHARED_DIR:-$root/../shared}
seed=${FUZZ_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}

case "$seconds" in ''|*[!0-9]*|0) echo "fuzz: FUZZ_SECONDS must be a positive number, not '$seconds'" >&2; exit 2 ;; esac
case "$seed" in ''|*[!0-9]*) echo "fuzz: FUZZ_SEED must be a number, not '$seed'" >&2; exit 2 ;; esac
# libFuzzer takes seed 0 as "pick one", which could not be replayed.
if [ "$seed" -eq 0 ] || [ "$seed" -gt 4294967295 ]; then
  echo "fuzz: FUZZ_SEED must be 1-4294967295, not $seed" >&2
  exit 2
fi

if ! command -v clang++ > /dev/null 2>&1; then
  echo "fuzz: clang++ not found; not fuzzing"
  exit 0
fi

mkdir -p "$build"
src=$root/platform/hidparse
fuzzer=$build/hidparse_fuzz
# Rebuilt only when a source of the parser is newer than the fuzzer.
if [ ! -x "$fuzzer" ] || [ -n "$(find "$src/src" "$src/hidparse" "$src/fuzz" -newer "$fuzzer" -print -quit)" ]; then
  echo "fuzz: building $fuzzer"
  clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Wall -Wextra -Werror -Wshadow -I "$src" \
    "$src"/src/*.cpp "$src"/src/usages/*.cpp "$src/fuzz/hidparse_fuzz.cpp" -o "$fuzzer"
fi

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
if [ -f "$shared/hid-descriptors/descriptors.json" ]; then
  python3 - "$shared/hid-descriptors/descriptors.json" "$corpus" << 'PY'
import json, sys
for entry in json.load(open(sys.argv[1])):
    with open(f"{sys.argv[2]}/{entry['id']}", "wb") as seed:
        seed.write(bytes.fromhex(entry["bytes_hex"]))
PY
else
  echo "fuzz: no $shared/hid-descriptors; starting from an empty corpus"
fi
seeds=$(find "$corpus" -type f | wc -l)

log=$build/fuzz.log
echo "fuzz: ${seconds} s from $seeds seed inputs, seed $seed (FUZZ_SEED=$seed makes the same mutations again), log $log"
# The largest real descriptor is 4096 bytes; longer inputs only slow the search.
status=0
"$fuzzer" -seed="$seed" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
  -artifact_prefix="$build/" "$corpus" > "$log" 2>&1 || status=$?

# The last status line ("#123456 DONE cov: 700 ft: 2300 corp: 400/100Kb ... exec/s: 4115 ...").
last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
field() {
  value=$(echo "$last" | sed -n "s/.* $1: \([^ /]*\).*/\1/p")
  echo "${value:-?}"
}
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
added=$(sed -n 's/^stat::new_units_added: *//p' "$log")
echo "fuzz: ${runs:-?} runs, ${speed:-?} exec/s, coverage $(field cov) edges and $(field ft) features," \
  "corpus $(field corp) inputs (${added:-?} new)"

artifact=$(sed -n "s/.*Test unit written to \(.*\)$/\1/p" "$log" | tail -n 1)
if [ "$status" -eq 0 ] && [ -z "$artifact" ]; then
  echo "fuzz: no finding"
  exit 0
fi
echo "fuzz: FINDING (libFuzzer exit status $status):"
# The report: from the sanitizer's or libFuzzer's first error line to its SUMMARY line.
sed -n '/ERROR: \|runtime error: /,/^SUMMARY: /p' "$log" | head -n 80
[ -n "$artifact" ] && echo "fuzz: the input is $artifact; replay it with: $fuzzer $artifact"
exit 1
