#!/bin/sh
# Fuzzes the HID report-descriptor parser with libFuzzer (address and undefined-behaviour
# sanitizers on), seeded with the real descriptors of ../shared/hid-descriptors.
#
#   scripts/fuzz_hidparse.sh [BUILD_DIR]     (default build/fuzz)
#   FUZZ_SECONDS=N                           run time, default 30
#
# Exits non-zero when the fuzzer finds a crash; the input that caused it is left in BUILD_DIR.
# Without clang++ it says so and exits 0.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/fuzz}
seconds=${FUZZ_SECONDS:-30}
shared=${KR_SHARED_DIR:-$root/../shared}

if ! command -v clang++ > /dev/null 2>&1; then
  echo "fuzz_hidparse: clang++ not found; not fuzzing"
  exit 0
fi

mkdir -p "$build"
src=$root/platform/hidparse
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Wall -Wextra -Werror -Wshadow -I "$src" \
  "$src"/src/*.cpp "$src"/src/usages/*.cpp "$src/fuzz/hidparse_fuzz.cpp" -o "$build/hidparse_fuzz"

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
  echo "fuzz_hidparse: no $shared/hid-descriptors; starting from an empty corpus"
fi

# The largest real descriptor is 4096 bytes; longer inputs only slow the search.
"$build/hidparse_fuzz" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
  -artifact_prefix="$build/" "$corpus"
