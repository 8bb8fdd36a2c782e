#!/usr/bin/env bash
# Configures and builds one configuration: normal (gcc), asan (clang: address + undefined, and
# libFuzzer's coverage, so the fuzz targets are built there too), tsan (gcc: thread) or target
# (the deliverables as 32-bit PE modules, by the mingw-w64 cross compiler: platform/target) or
# pe32 (gcc: the machine, the simulator, the tests and benchmarks as 32-bit x86 programs that
# load the target build's PE modules, which it builds first).
# Usage: scripts/build.sh CONFIG [ninja targets...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
config=${1:-normal}
shift || true
if [ "$config" = target ]; then
  build="$top/build/target"
  cmake -G Ninja -S "$top/platform/target" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$top/platform/target/mingw-i686.cmake" >/dev/null
  exec ninja -C "$build" "$@"
fi
# Line tables and function names are enough for the leak report and the debuggers; the sanitizer
# builds are optimised less, which builds faster and keeps their reports precise.
case "$config" in
  normal) sanitize="" flags="-O2 -g1 -DNDEBUG" ;;
  asan) sanitize="address" flags="-O1 -g1 -DNDEBUG" ;;
  tsan) sanitize="thread" flags="-O1 -g1 -DNDEBUG" ;;
  pe32) sanitize="" flags="-O2 -g1 -DNDEBUG" ;;
  *) echo "unknown configuration: $config (normal, asan, tsan, target or pe32)" >&2; exit 2 ;;
esac
build="$top/build/$config"
# Two compilers check the code: clang builds the asan tree (it alone has libFuzzer), gcc the rest.
if [ "$config" = asan ]; then cc=clang cxx=clang++ id=Clang; else cc=gcc cxx=g++ id=GNU; fi
# A tree configured with the other compiler is configured afresh.
if [ -f "$build/CMakeCache.txt" ] &&
   ! grep -qs "set(CMAKE_CXX_COMPILER_ID \"$id\")" "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake; then
  rm -rf "$build"
fi
extra=(-DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx")
if [ "$config" = pe32 ]; then
  extra=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/linux-i386.cmake" -DKR_TARGET_BUILD_DIR="$top/build/target")
fi
cmake -G Ninja -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DKR_SANITIZE="$sanitize" -DKR_SKIP= "${extra[@]}" >/dev/null
ninja -C "$build" "$@"
