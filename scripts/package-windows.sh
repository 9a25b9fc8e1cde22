#!/usr/bin/env bash
# Builds the Windows downloads from the cross-built programs: the portable zip (both programs and
# the player guide) and the NSIS installer.
#   scripts/package-windows.sh PROGRAMS_DIR OUT_DIR VERSION DEFAULT_SERVER
# Writes OUT_DIR/tesk-VERSION-windows-x64.zip and OUT_DIR/tesk-VERSION-windows-x64-setup.exe.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
programs=$(realpath "$1") out=$(realpath -m "$2") version=$3 default_server=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}

name=tesk-$version-windows-x64
folder=$work/$name
mkdir -p "$folder"
for exe in tesk-companion tesk-headless; do
  x86_64-w64-mingw32-strip -o "$folder/$exe.exe" "$programs/$exe.exe"
done
# The guide with Windows line ends, so that every Notepad shows its lines.
sed -e "s/@VERSION@/$version/g" -e "s/@DEFAULT_SERVER@/$default_server/g" -e 's/$/\r/' \
  "$root/packaging/windows/player-guide.txt" >"$folder/README.txt"
touch -d "@$SOURCE_DATE_EPOCH" "$folder" "$folder"/*

rm -f "$out/$name.zip"
(cd "$work" && zip -q -X -r "$out/$name.zip" "$name")
echo "$out/$name.zip"

makensis -V2 -INPUTCHARSET UTF8 \
  -DVERSION="$version" -DDEFAULT_SERVER="$default_server" -DPROGRAMS="$folder" \
  -DGUIDE="$folder/README.txt" -DICON="$root/packaging/icon/tesk.ico" \
  -DOUTFILE="$out/$name-setup.exe" "$root/packaging/windows/tesk.nsi"
echo "$out/$name-setup.exe"
