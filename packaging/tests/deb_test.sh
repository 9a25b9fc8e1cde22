#!/usr/bin/env bash
# Tests the Debian packages in DIST_DIR for one architecture (needs root):
#   1. lintian finds no errors in either package;
#   2. both install into a throwaway copy of this machine (an overlay over / in a mount namespace
#      of its own): the programs, the desktop entry and icon, the service enabled on first
#      install, which systemd-analyze verify accepts; a purge then leaves nothing behind but
#      dpkg's own records, and this machine never sees the packages;
#   3. the service's command line, with the unit's environment and its environment file, runs as
#      an unprivileged user in a network namespace, reaches "beacon listening" and stops with
#      exit status 0 on SIGTERM.
#   packaging/tests/deb_test.sh DIST_DIR VERSION [ARCH]        (ARCH default amd64)
# For an architecture other than this machine's, only lintian runs, on the packages present.
set -euo pipefail
dist=$(realpath "$1") version=$2 arch=${3:-amd64}
headless=$dist/tesk-headless_${version}_${arch}.deb
companion=$dist/tesk-companion_${version}_${arch}.deb
work=$(mktemp -d /tmp/tesk-deb-test.XXXXXX)
netns=gpkg-$$
failures=0
cleanup() {
  ip netns del "$netns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# --- 1. lintian
packages=("$headless")
[[ $arch != "$(dpkg --print-architecture)" && ! -f $companion ]] || packages+=("$companion")
if lintian --fail-on error --tag-display-limit 0 "${packages[@]}" >"$work/lintian.log" 2>&1; then
  pass "lintian ($arch): no errors ($(grep -c '^W:' "$work/lintian.log" || true) warnings)"
else
  cat "$work/lintian.log" >&2
  fail "lintian reports errors"
fi
if [[ $arch != "$(dpkg --print-architecture)" ]]; then
  ((failures == 0)) || exit 1
  echo "deb tests ($arch): lintian passed; the programs run under qemu in the arm64 tests"
  exit 0
fi

# --- 2. install and purge in a throwaway root
cp "$headless" "$companion" "$work/"
cat >"$work/inside.sh" <<'INSIDE'
# Runs in the throwaway root: installs, checks, purges; prints "fail: ..." for each fault.
set -u
cd /
debs=$1 version=$2
check() { if eval "$2"; then echo "ok: $1"; else echo "fail: $1"; fi; }
dpkg -i "$debs"/tesk-headless_*.deb "$debs"/tesk-companion_*.deb >/tmp/dpkg-install.log 2>&1 ||
  { cat /tmp/dpkg-install.log; echo "fail: dpkg -i"; }
check "tesk-headless --version" '[ "$(tesk-headless --version)" = "tesk-headless $version" ]'
check "tesk-companion installed" '[ -x /usr/bin/tesk-companion ]'
check "desktop entry and icon" '[ -f /usr/share/applications/tesk-companion.desktop ] && [ -f /usr/share/icons/hicolor/48x48/apps/tesk-companion.png ]'
check "service settings file" 'grep -q "^#TESK_SERVER=" /etc/default/tesk-headless'
check "service enabled on first install" '[ -L /etc/systemd/system/multi-user.target.wants/tesk-headless.service ]'
check "systemd-analyze verify" 'systemd-analyze verify /lib/systemd/system/tesk-headless.service >/tmp/verify.log 2>&1 || { cat /tmp/verify.log; false; }'
dpkg --purge tesk-companion tesk-headless >/tmp/dpkg-purge.log 2>&1 || { cat /tmp/dpkg-purge.log; echo "fail: dpkg --purge"; }
check "purge removes the programs and the settings" '[ ! -e /usr/bin/tesk-headless ] && [ ! -e /usr/bin/tesk-companion ] && [ ! -e /etc/default/tesk-headless ]'
check "purge removes the enable link" '[ ! -e /etc/systemd/system/multi-user.target.wants/tesk-headless.service ]'
INSIDE
unshare --mount --propagation private bash -euc '
  work=$1 version=$2
  mount -t tmpfs tmpfs "$work/layer" 2>/dev/null || { mkdir -p "$work/layer"; mount -t tmpfs tmpfs "$work/layer"; }
  mkdir -p "$work/layer/upper" "$work/layer/work" "$work/layer/root"
  mount -t overlay overlay -o lowerdir=/,upperdir="$work/layer/upper",workdir="$work/layer/work" "$work/layer/root"
  root=$work/layer/root
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --rbind /sys "$root/sys"
  mount -t tmpfs tmpfs "$root/run"
  mkdir -p "$root/debs" && cp "$work"/*.deb "$root/debs/"
  chroot "$root" sh /dev/stdin /debs "$version" <"$work/inside.sh" >"$work/inside.log" 2>&1
  rm -rf "$root/debs"
  umount -R "$root/run" "$root/sys" "$root/dev" "$root/proc"
  # What the install and purge left in the copy: entries new to it and files changed in it, less
  # dpkg'"'"'s own records and the caches that triggers rebuild for every package with icons.
  (cd "$work/layer/upper" && find . -mindepth 1 \( -type d -o -type f -o -type l \) -printf "%P\n") |
    while read -r path; do
      [ -e "/$path" ] || [ -L "/$path" ] && [ ! -f "$work/layer/upper/$path" ] && continue
      case $path in var/lib/dpkg | var/lib/dpkg/* | var/log | var/log/dpkg.log | tmp | tmp/* | debs) continue ;;
        usr/share/icons/hicolor/icon-theme.cache | usr/share/applications/mimeinfo.cache) continue ;; esac
      [ -d "$work/layer/upper/$path" ] && [ -e "/$path" ] && continue
      echo "$path"
    done >"$work/leftovers.log"
' _ "$work" "$version" 2>&1 || fail "throwaway root could not be set up"
mkdir -p "$work/layer" 2>/dev/null || true
[[ -f $work/inside.log ]] && cat "$work/inside.log"
grep -q '^fail' "$work/inside.log" 2>/dev/null && fail "install and purge in the throwaway root"
[[ -f $work/inside.log ]] || fail "install and purge did not run"
if [[ -s $work/leftovers.log ]]; then
  fail "purge left behind: $(tr '\n' ' ' <"$work/leftovers.log")"
else
  pass "purge leaves nothing behind"
fi
if dpkg-query -W tesk-headless >/dev/null 2>&1; then
  fail "this machine's dpkg database now lists tesk-headless"
else
  pass "this machine is as it was"
fi

# --- 3. the service's command line as an unprivileged user in a network namespace
mkdir -p "$work/tree"
dpkg-deb -x "$headless" "$work/tree"
unit=$work/tree/lib/systemd/system/tesk-headless.service
command_line=$(sed -n 's/^ExecStart=//p' "$unit")
env_file=$(sed -n 's/^EnvironmentFile=-\{0,1\}//p' "$unit")
# The settings file as a player edits it: the server line uncommented, pointed at this box.
sed 's/^#TESK_SERVER=.*/TESK_SERVER=127.0.0.1:19133/' "$work/tree$env_file" >"$work/settings"
mapfile -t environment < <(sed -n 's/^Environment=//p' "$unit"; grep -E '^[A-Z_]+=' "$work/settings")
program=$work/tree${command_line%% *}
chmod 0755 "$work" # the unprivileged user reaches the program
ip netns add "$netns"
ip -n "$netns" link set lo up
ip netns exec "$netns" setpriv --reuid=65534 --regid=65534 --clear-groups --no-new-privs \
  env -i "${environment[@]}" "$program" >"$work/run.log" 2>&1 &
pid=$!
for _ in $(seq 100); do
  grep -q "beacon listening" "$work/run.log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if grep -q "beacon listening" "$work/run.log"; then
  pass "service command line reaches \"beacon listening\" as uid 65534 with TESK_SERVER from its settings"
  grep -q "127.0.0.1:19133" "$work/run.log" || fail "the server from the settings file is not the one relayed to"
else
  cat "$work/run.log" >&2
  fail "service command line never reached \"beacon listening\""
fi
kill -TERM "$pid" 2>/dev/null || true
status=0
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"
  fail "still running 5 s after SIGTERM"
fi
wait "$pid" || status=$?
if [[ $status -eq 0 ]] && grep -q "stopped" "$work/run.log"; then
  pass "stops cleanly on SIGTERM"
else
  cat "$work/run.log" >&2
  fail "exit status $status after SIGTERM"
fi

((failures == 0)) || { echo "deb tests ($arch): $failures failure(s)" >&2; exit 1; }
echo "deb tests ($arch): all passed"
