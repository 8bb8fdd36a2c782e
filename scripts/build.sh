#!/usr/bin/env bash
# Configures and builds one configuration: normal, asan (address + undefined) or tsan (thread).
# Usage: scripts/build.sh CONFIG [ninja targets...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
config=${1:-normal}
shift || true
case "$config" in
  normal) sanitize="" ;;
  asan) sanitize="address" ;;
  tsan) sanitize="thread" ;;
  *) echo "unknown configuration: $config (normal, asan or tsan)" >&2; exit 2 ;;
esac
build="$top/build/$config"
cmake -G Ninja -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKR_SANITIZE="$sanitize" -DKR_SKIP= >/dev/null
ninja -C "$build" "$@"
