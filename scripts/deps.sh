#!/usr/bin/env bash
# Makes sure the Debian packages the build needs are installed. As root it installs what is
# missing; otherwise it prints the one apt-get line that would, and fails.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev binutils libboost-context-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3 nlohmann-json3-dev
  pkg-config libfreetype-dev libpng-dev libsdl2-dev
  binutils-mingw-w64-i686 fonts-liberation fonts-dejavu-core
  g++-mingw-w64-i686
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "missing packages; run as root:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
