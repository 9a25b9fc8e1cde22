#!/usr/bin/env bash
# Prepares what the Windows cross build needs from Debian, in a folder of the build tree:
#   <dir>/include   only the header-only libraries (Asio, spdlog, fmt, nlohmann-json), linked from /usr/include
#   <dir>/imgui     Dear ImGui sources, from Debian's source package `imgui`
#   <dir>/glfw      GLFW sources, from Debian's source package `glfw3`
# The source packages come through a private apt configuration that adds the deb-src entry
# for the mirror and suite this machine already uses; the system's apt setup is not touched.
# Idempotent: a second run with everything in place does nothing.
#   scripts/windows-deps.sh [dir]     (default: build/windows-deps)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath -m "${1:-build/windows-deps}")
mkdir -p "$dir"

# Header-only libraries: a folder that holds nothing but them, so the cross compiler never
# sees glibc's headers in /usr/include.
headers=(asio asio.hpp spdlog fmt nlohmann)
mkdir -p "$dir/include"
for h in "${headers[@]}"; do
  [[ -e /usr/include/$h ]] || { echo "windows-deps: /usr/include/$h missing (scripts/setup.sh test)" >&2; exit 1; }
  ln -sfn "/usr/include/$h" "$dir/include/$h"
done

sources=(imgui glfw3)
have_all=1
for pkg in "${sources[@]}"; do [[ -f $dir/$pkg.ready ]] || have_all=0; done
((have_all)) && exit 0

# The Debian archive this machine installs from, for its own suite and the main component.
. /etc/os-release
suite=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' \
  | awk -v s="$suite" '$2 == s && $3 == "main" { print $1; exit }')
if [[ -z $mirror ]]; then
  echo "windows-deps: no apt source serves '$suite main'; add one to fetch the imgui and glfw3 sources" >&2
  exit 1
fi

apt_dir=$dir/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
echo "deb-src $mirror $suite main" >"$apt_dir/sources.list"
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Acquire::Languages=none"
  -o "APT::Sandbox::User=$(id -un)"
)
echo "windows-deps: fetching the ${sources[*]} source packages from $mirror $suite"
apt-get "${apt_opts[@]}" -qq update
for pkg in "${sources[@]}"; do
  [[ -f $dir/$pkg.ready ]] && continue
  work=$dir/$pkg.download
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && apt-get "${apt_opts[@]}" -qq source --download-only "$pkg" >/dev/null)
  # apt has checked every file against the archive's signed index; dpkg-source checks them
  # against the .dsc again and only warns that it cannot check the uploader's signature.
  if ! (cd "$work" && dpkg-source -q -x ./*.dsc src >extract.log 2>&1); then
    cat "$work/extract.log" >&2
    exit 1
  fi
  target=$dir/${pkg%3}
  rm -rf "$target"
  mv "$work/src" "$target"
  touch "$dir/$pkg.ready"
done
