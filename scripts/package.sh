#!/usr/bin/env bash
# `make package`: builds every download into dist/ with a SHA256SUMS file:
#   tesk-headless_VERSION_amd64.deb, tesk-companion_VERSION_amd64.deb   (release build)
#   tesk-headless_VERSION_arm64.deb, tesk-companion_VERSION_arm64.deb   (arm64 cross build)
#   tesk-VERSION-windows-x64.zip, tesk-VERSION-windows-x64-setup.exe     (mingw-w64 cross build)
# VERSION is the CMake project version. Prints each artifact's size.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=2 # the machine's two cores are shared
dist=$PWD/dist

scripts/setup.sh package

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target tesk-headless tesk-companion
cache_value() { sed -n "s/^$1:[A-Z]*=//p" build/release/CMakeCache.txt; }
version=$(cache_value CMAKE_PROJECT_VERSION)
default_server="$(cache_value TESK_DEFAULT_SERVER):19132"

scripts/windows-deps.sh build/windows-deps
cmake --preset windows-cross -DTESK_WINDOWS_DEPS="$PWD/build/windows-deps" >/dev/null
cmake --build --preset windows-cross -j "$jobs" --target tesk-headless tesk-companion

cmake --preset arm64-cross >/dev/null
cmake --build --preset arm64-cross -j "$jobs" --target tesk-headless tesk-companion

rm -rf "$dist"
mkdir -p "$dist"
scripts/package-deb.sh build/release/companion/programs amd64 "$dist" "$version"
STRIP=aarch64-linux-gnu-strip scripts/package-deb.sh build/arm64-cross/companion/programs arm64 "$dist" "$version"
scripts/package-windows.sh build/windows-cross/companion/programs "$dist" "$version" "$default_server" |
  grep -v -e '^warning' -e '^ ' -e '^[0-9]* warnings:$' -e '^$' || true
(cd "$dist" && sha256sum -- *.deb *.zip *.exe >SHA256SUMS)
echo "package: version $version in $dist"
(cd "$dist" && for file in *; do printf 'package: %-45s %7d KiB\n' "$file" $(($(stat -c %s "$file") / 1024)); done)
