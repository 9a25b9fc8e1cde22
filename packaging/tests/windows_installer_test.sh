#!/usr/bin/env bash
# Tests the Windows downloads under Wine, in a fresh prefix of its own:
#   - the zip holds both programs and the guide, and both programs carry the version resource;
#   - a silent install with /SERVER= puts the programs and the Start-menu shortcut (with that
#     server as its argument) in place and runs the two firewall commands, recorded by a
#     stand-in netsh.exe; the installed tesk-headless.exe --version runs;
#   - a silent uninstall removes programs, shortcut and folder, and deletes both rules.
#   packaging/tests/windows_installer_test.sh DIST_DIR VERSION
set -euo pipefail
dist=$(realpath "$1") version=$2
name=tesk-$version-windows-x64
work=$(mktemp -d /tmp/tesk-windows-installer-test.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;netsh.exe=n"
failures=0
cleanup() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { # check WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}
lacks() { ! "$@"; }

# --- the zip and the programs' version resource
mkdir -p "$work/zip"
unzip -q "$dist/$name.zip" -d "$work/zip"
check "zip holds both programs and the guide" \
  test -f "$work/zip/$name/tesk-companion.exe" -a -f "$work/zip/$name/tesk-headless.exe" -a -f "$work/zip/$name/README.txt"
for exe in tesk-companion tesk-headless; do
  check "$exe.exe carries version $version" \
    grep -qx "$version" <(strings -el "$work/zip/$name/$exe.exe" | grep -x -e "$version" -e FileVersion)
done

# --- a fresh prefix whose netsh.exe is the stand-in
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
x86_64-w64-mingw32-gcc-posix -O2 -o "$work/netsh.exe" "$(dirname "$0")/netsh_standin.c"
cp "$work/netsh.exe" "$WINEPREFIX/drive_c/windows/system32/netsh.exe"
export NETSH_LOG='C:\netsh.log'
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES" NETSH_LOG
drive_c=$WINEPREFIX/drive_c
target=$drive_c/Program\ Files/tesk
shortcut=$drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/tesk\ companion.lnk
server=my.server.example:19199

# --- silent install
wine "$dist/$name-setup.exe" /S "/SERVER=$server" </dev/null >/dev/null 2>&1 || fail "installer exit status $?"
check "programs, guide and uninstaller installed" \
  test -f "$target/tesk-companion.exe" -a -f "$target/tesk-headless.exe" -a -f "$target/README.txt" -a -f "$target/uninstall.exe"
check "Start-menu shortcut \"tesk companion\"" test -f "$shortcut"
check "shortcut starts tesk-companion.exe with \"$server\"" \
  grep -qF "\"$server\"" <(strings -el "$shortcut" 2>/dev/null)
install_log=$(tr -d '\r' <"$drive_c/netsh.log" 2>/dev/null || true)
for program in tesk-companion tesk-headless; do
  rule_name=${program/-/ }
  expected="advfirewall firewall add rule name=\"$rule_name\" dir=in action=allow program=\"C:\\Program Files\\tesk\\$program.exe\" enable=yes protocol=UDP profile=private,domain remoteip=LocalSubnet"
  check "firewall rule added for $program.exe" grep -qF "$expected" <<<"$install_log"
done
check "no firewall rule for public networks" lacks grep -qi "public" <<<"$install_log"
headless_version=$(wine "$target/tesk-headless.exe" --version </dev/null 2>/dev/null | tr -d '\r' || true)
check "installed tesk-headless.exe --version" test "$headless_version" = "tesk-headless $version"

# --- silent uninstall (NSIS copies the uninstaller away and returns at once: wait for it)
rm -f "$drive_c/netsh.log"
wine "$target/uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "uninstaller exit status $?"
for _ in $(seq 100); do [[ -e $target ]] || break; sleep 0.2; done
check "uninstall removes the programs and the folder" test ! -e "$target"
check "uninstall removes the shortcut" test ! -e "$shortcut"
uninstall_log=$(tr -d '\r' <"$drive_c/netsh.log" 2>/dev/null || true)
for program in tesk-companion tesk-headless; do
  rule_name=${program/-/ }
  check "firewall rule deleted for $program.exe" grep -qF \
    "advfirewall firewall delete rule name=\"$rule_name\" program=\"C:\\Program Files\\tesk\\$program.exe\"" <<<"$uninstall_log"
done

((failures == 0)) || { echo "windows installer tests: $failures failure(s)" >&2; exit 1; }
echo "windows installer tests: all passed"
