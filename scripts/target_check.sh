#!/usr/bin/env bash
# The target build and its checks: builds the deliverables as CE 6.0 would (scripts/build.sh
# target: their `sources` files, C++03, 32-bit PE modules linked against the CE system modules'
# import libraries only), prints each module's format, entry point, imports by DLL and exports
# as it checks them (platform/target/check_modules.py), then runs the target tree's tests (the
# dialect probes, and the module check refusing faulty fixtures). Exits non-zero when a source
# does not compile, a module does not link, or a check fails.
# Usage: scripts/target_check.sh
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/target"
for tool in i686-w64-mingw32-g++ i686-w64-mingw32-dlltool i686-w64-mingw32-objdump; do
  if ! command -v "$tool" >/dev/null; then
    echo "target check: $tool is missing (scripts/deps.sh installs the mingw-w64 i686 tools)" >&2
    exit 1
  fi
done
"$top/scripts/build.sh" target -j"${KR_JOBS:-$(nproc)}" || { echo "target check: the target build failed" >&2; exit 1; }
# The deliverables' own sources, as their sources files list them.
sources=$(python3 -c 'import json,sys; print(sum(1 for m in json.load(open(sys.argv[1]))["modules"]
                        for s in m["sources"] if s.endswith(".cpp")))' "$build/modules.json")
echo "target check: $sources deliverable sources compiled as C++03 (-std=c++03 -pedantic, warnings as errors)"
echo
python3 "$top/platform/target/check_modules.py" "$build/modules.json" || exit 1
echo
ctest --test-dir "$build" --output-on-failure -j"${KR_JOBS:-$(nproc)}" || exit 1
