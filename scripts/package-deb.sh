#!/usr/bin/env bash
# Builds the Debian packages tesk-headless (with its systemd service) and tesk-companion (with its
# desktop entry and icon) from programs that are already built.
#   scripts/package-deb.sh PROGRAMS_DIR ARCH OUT_DIR VERSION
# PROGRAMS_DIR holds tesk-headless and, when present, tesk-companion; ARCH is a Debian
# architecture (amd64, arm64); STRIP names the strip program for that architecture (default strip).
# Writes OUT_DIR/tesk-headless_VERSION_ARCH.deb and OUT_DIR/tesk-companion_VERSION_ARCH.deb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
programs=$(realpath "$1") arch=$2 out=$(realpath -m "$3") version=$4
strip_program=${STRIP:-strip}
src=$root/packaging/debian
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}
maintainer="tesk developers <tesk@tesk.invalid>"

# doc PACKAGE TREE: the copyright file and a one-entry changelog.
doc() {
  local dir=$2/usr/share/doc/$1
  install -d -m 0755 "$dir"
  install -m 0644 "$src/copyright" "$dir/copyright"
  {
    printf '%s (%s) unstable; urgency=medium\n\n' "$1" "$version"
    printf '  * Built from the tesk repository, version %s.\n\n' "$version"
    printf ' -- %s  %s\n' "$maintainer" "$(date -u -R -d "@$SOURCE_DATE_EPOCH")"
  } | gzip -9n >"$dir/changelog.gz"
  chmod 0644 "$dir/changelog.gz"
}

# program NAME TREE: the stripped program in TREE/usr/bin.
program() {
  install -d -m 0755 "$2/usr/bin"
  install -m 0755 "$programs/$1" "$2/usr/bin/$1"
  "$strip_program" --remove-section=.comment --remove-section=.note --strip-unneeded "$2/usr/bin/$1"
}

# depends TREE: the shared-library dependencies of TREE's programs, from dpkg-shlibdeps.
depends() {
  mkdir -p "$work/shlibs/debian"
  printf 'Source: tesk\n\nPackage: tesk\nArchitecture: any\n' >"$work/shlibs/debian/control"
  local found
  # (its note that the programs are not yet in an installed package's folder is expected here)
  found=$(cd "$work/shlibs" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O --warnings=0 "$1"/usr/bin/* \
    2> >(grep -v "should already be installed in their package's directory" >&2))
  [[ $found == shlibs:Depends=?* ]] || { echo "package-deb: no dependencies found for $1" >&2; exit 1; }
  printf '%s' "${found#shlibs:Depends=}"
}

# control PACKAGE TREE DEPENDS SUMMARY DESCRIPTION...: DEBIAN/control and DEBIAN/md5sums.
control() {
  local package=$1 tree=$2 deps=$3 summary=$4
  shift 4
  install -d -m 0755 "$tree/DEBIAN"
  {
    printf 'Package: %s\nVersion: %s\nArchitecture: %s\n' "$package" "$version" "$arch"
    printf 'Maintainer: %s\nSection: net\nPriority: optional\n' "$maintainer"
    printf 'Installed-Size: %s\n' "$(du -sk --exclude=DEBIAN "$tree" | cut -f1)"
    printf 'Depends: %s\n' "$deps"
    printf 'Description: %s\n' "$summary"
    for line in "$@"; do printf ' %s\n' "${line:-.}"; done
  } >"$tree/DEBIAN/control"
  (cd "$tree" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
    xargs -0 md5sum) >"$tree/DEBIAN/md5sums"
  chmod 0644 "$tree/DEBIAN/control" "$tree/DEBIAN/md5sums"
}

build() { # build TREE PACKAGE
  dpkg-deb --root-owner-group -Zxz --build "$1" "$out/${2}_${version}_${arch}.deb" >/dev/null
  echo "$out/${2}_${version}_${arch}.deb"
}

# --- tesk-headless: the program, its service and the service's settings.
tree=$work/tesk-headless
program tesk-headless "$tree"
install -d -m 0755 "$tree/lib/systemd/system" "$tree/etc/default"
install -m 0644 "$src/tesk-headless.service" "$tree/lib/systemd/system/tesk-headless.service"
install -m 0644 "$src/tesk-headless.default" "$tree/etc/default/tesk-headless"
doc tesk-headless "$tree"
control tesk-headless "$tree" "$(depends "$tree"), init-system-helpers (>= 1.52)" \
  "relays Minecraft Bedrock LAN games to a remote server" \
  "tesk makes one Minecraft Bedrock server appear as a LAN game to the consoles" \
  "on this network (UDP port 19132), so that a console can join a server it" \
  "could not add by address. This package runs it without a window, as the" \
  "system service tesk-headless: set the server in /etc/default/tesk-headless."
install -m 0644 /dev/stdin "$tree/DEBIAN/conffiles" <<<"/etc/default/tesk-headless"
for script in postinst prerm postrm; do
  install -m 0755 "$src/tesk-headless/$script" "$tree/DEBIAN/$script"
done
build "$tree" tesk-headless

# --- tesk-companion: the program with its window, a desktop entry and the icon.
if [[ -x $programs/tesk-companion ]]; then
  tree=$work/tesk-companion
  program tesk-companion "$tree"
  install -d -m 0755 "$tree/usr/share/applications"
  install -m 0644 "$src/tesk-companion/tesk-companion.desktop" "$tree/usr/share/applications/"
  for size in 16 32 48 64 128 256; do
    dir=$tree/usr/share/icons/hicolor/${size}x${size}/apps
    install -d -m 0755 "$dir"
    install -m 0644 "$root/packaging/icon/tesk-$size.png" "$dir/tesk-companion.png"
  done
  doc tesk-companion "$tree"
  control tesk-companion "$tree" "$(depends "$tree")" \
    "relays Minecraft Bedrock LAN games to a remote server (window)" \
    "tesk makes one Minecraft Bedrock server appear as a LAN game to the consoles" \
    "on this network (UDP port 19132), so that a console can join a server it" \
    "could not add by address. This package has the program with a window that" \
    "shows whether the server answers and which consoles use the relay."
  build "$tree" tesk-companion
fi
