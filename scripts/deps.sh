#!/usr/bin/env bash
# Makes sure the Debian packages the build needs are installed. As root it installs what is
# missing; otherwise it prints the one apt-get line that would, and fails.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev binutils libboost-context-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3 nlohmann-json3-dev
  pkg-config libfreetype-dev libpng-dev libsdl2-dev
  binutils-mingw-w64-i686 fonts-liberation fonts-wine
  g++-mingw-w64-i686
  # pe32: the machine as a 32-bit x86 program, with the i386 builds of the libraries it links
  g++-multilib libboost-context-dev:i386 libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386
  libfreetype-dev:i386 libpng-dev:i386
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# The :i386 packages need the architecture known to dpkg.
foreign=""
if ! dpkg --print-foreign-architectures | grep -qx i386; then foreign="dpkg --add-architecture i386 && "; fi

if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  [ -n "$foreign" ] && dpkg --add-architecture i386
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "missing packages; run as root:" >&2
  echo "  ${foreign}apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
