#!/usr/bin/env bash
# Installs every build and test dependency of tesk with apt-get (Debian 12 / Ubuntu).
# Idempotent: prints nothing when everything is already present.
#   scripts/setup.sh          build + run dependencies
#   scripts/setup.sh package  also what `make package` needs
#   scripts/setup.sh test     also everything the test command needs
set -euo pipefail

if ! command -v apt-get >/dev/null 2>&1 || ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup: this is not a Debian-like system (no apt-get); install the packages listed in docs/development.md by hand" >&2
  exit 1
fi

build=(
  cmake ninja-build g++ pkg-config
  libasio-dev libspdlog-dev libfmt-dev libssl-dev
  libcurl4-openssl-dev nlohmann-json3-dev
  libimgui-dev libglfw3-dev libgl-dev libsystemd-dev
  fonts-dejavu-core
)
package=(
  g++-mingw-w64-x86-64-posix dpkg-dev nsis zip
  libgtest-dev libgmock-dev googletest libbenchmark-dev # the release and cross configurations look for them
  crossbuild-essential-arm64 qemu-user # the arm64 build, and its tests under emulation
  libspdlog-dev:arm64 libfmt-dev:arm64 libsystemd-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64
  libimgui-dev:arm64 libstb-dev:arm64 libglfw3-dev:arm64 libgl-dev:arm64
  libcurl4-openssl-dev:arm64 libssl-dev:arm64
)
test=(
  clang-19 libclang-rt-19-dev
  ccache # every configuration compiles through it (cmake/Ccache.cmake)
  clang-format-19 # the formatting check, pinned: another version formats differently
  socat iproute2 nftables dbus procps psmisc jq openssl
  valgrind # scripts/bench.sh's instruction count
  tcpdump # the lossy end-to-end group records what its network dropped (nflog)
  xvfb xauth xdotool xclip imagemagick libgl1-mesa-dri # xclip: the window's clipboard under Xvfb
  nodejs
  wine wine64 lintian unzip
)

wanted=("${build[@]}")
case "${1:-}" in
  package) wanted+=("${package[@]}") ;;
  test) wanted+=("${package[@]}" "${test[@]}") ;;
esac

# One status line per package and architecture it is installed for ("libfmt-dev arm64 ii "). A
# name counts as installed for the architecture it gives (name:arm64), else for the host's own or
# for all: a bare name is not enough once a package is installed for two architectures.
host_arch=$(dpkg --print-architecture)
declare -A have
while read -r name arch status; do
  if [[ $status == ii ]]; then have[$name:$arch]=1; fi
done < <(dpkg-query -W -f='${Package} ${Architecture} ${db:Status-Abbrev}\n' "${wanted[@]%%:*}" 2>/dev/null || true)
missing=()
for pkg in "${wanted[@]}"; do
  name=${pkg%%:*} arch=$host_arch
  [[ $pkg == *:* ]] && arch=${pkg#*:}
  [[ -n ${have[$name:$arch]:-} || -n ${have[$name:all]:-} ]] || missing+=("$pkg")
done

# As root apt-get runs as it is, else through sudo; the package lists are refreshed once per run,
# before the first install.
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
apt_get=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
lists_fresh=0
apt_install() {
  if ((!lists_fresh)); then
    "${apt_get[@]}" update -qq >/dev/null
    lists_fresh=1
  fi
  "${apt_get[@]}" install -y -qq --no-install-recommends "$@" >/dev/null
}

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  # arm64 packages beside the host's (multiarch) for the cross build.
  if [[ " ${missing[*]}" == *":arm64"* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    "${sudo[@]}" dpkg --add-architecture arm64
  fi
  apt_install "${missing[@]}"
fi

# npm ships with nodesource's nodejs; Debian's nodejs needs the separate package.
if [[ "${1:-}" == "test" ]] && ! command -v npm >/dev/null 2>&1; then
  echo "setup: installing npm"
  apt_install npm
fi
