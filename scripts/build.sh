#!/usr/bin/env bash
# Configures and builds one configuration: normal, asan (address + undefined) or tsan (thread).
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
  *) echo "unknown configuration: $config (normal, asan or tsan)" >&2; exit 2 ;;
esac
build="$top/build/$config"
cmake -G Ninja -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DKR_SANITIZE="$sanitize" -DKR_SKIP= >/dev/null
ninja -C "$build" "$@"
