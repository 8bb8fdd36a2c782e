#!/usr/bin/env bash
# Compiles every deliverable source for the 32-bit Windows target with mingw-w64 against the real
# Win32 headers (platform/api adds only what CE alone has), with the project's warnings as
# errors, and the panel's resource script with windres. Objects only: no CE import libraries
# exist here. Exits non-zero on the first source that does not compile.
# Usage: scripts/target_check.sh [OUTPUT_DIR]
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/build/target}
cxx=i686-w64-mingw32-g++
if ! command -v "$cxx" >/dev/null; then
  echo "target check: $cxx is missing (scripts/deps.sh installs g++-mingw-w64-i686)" >&2
  exit 1
fi
flags=(-std=c++20 -c -Wall -Wextra -Werror -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers
       -fno-exceptions -fno-rtti -DUNICODE -D_UNICODE -I"$top/platform/api" -I"$top/include")
mkdir -p "$out"
failed=0
count=0
for dir in touch hidclass panel; do
  [ -d "$top/$dir" ] || continue
  while IFS= read -r src; do
    obj="$out/${src#$top/}.o"
    mkdir -p "$(dirname "$obj")"
    if ! "$cxx" "${flags[@]}" -I"$(dirname "$src")" -I"$top/$dir" "$src" -o "$obj"; then
      echo "target check: $src does not compile for the target" >&2
      failed=1
    fi
    count=$((count + 1))
  done < <(find "$top/$dir" -name '*.cpp' -not -path '*/tests/*' -not -path '*/bench/*' | sort)
done
if [ -f "$top/panel/panel.rc" ]; then
  if ! i686-w64-mingw32-windres -I"$top/platform/api" -I"$top/panel" -O coff "$top/panel/panel.rc" -o "$out/panel.res.o"; then
    echo "target check: panel/panel.rc does not compile" >&2
    failed=1
  fi
fi
[ $failed -eq 0 ] && echo "target check: $count sources compile for 32-bit Windows"
exit $failed
