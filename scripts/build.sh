#!/usr/bin/env bash
# Configures and builds one configuration: normal, asan (address + undefined), tsan (thread) or
# fuzz (clang with libFuzzer's coverage and address + undefined; no tests: only what is named).
# Usage: scripts/build.sh CONFIG [ninja targets...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
config=${1:-normal}
shift || true
# Line tables and function names are enough for the leak report and the debuggers; the sanitizer
# builds are optimised less, which builds faster and keeps their reports precise.
case "$config" in
  normal) sanitize="" flags="-O2 -g1 -DNDEBUG" ;;
  asan) sanitize="address" flags="-O1 -g1 -DNDEBUG" ;;
  tsan) sanitize="thread" flags="-O1 -g1 -DNDEBUG" ;;
  fuzz) sanitize="fuzz" flags="-O1 -g1 -DNDEBUG" ;;
  *) echo "unknown configuration: $config (normal, asan, tsan or fuzz)" >&2; exit 2 ;;
esac
build="$top/build/$config"
extra=()
if [ "$config" = fuzz ]; then
  extra=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF)
fi
cmake -G Ninja -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DKR_SANITIZE="$sanitize" -DKR_SKIP= "${extra[@]}" >/dev/null
ninja -C "$build" "$@"
