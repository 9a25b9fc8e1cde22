#!/usr/bin/env bash
# The packaging stage of the test command: `make package`, then the Debian packages' tests
# (lintian, a throwaway root, the service in a network namespace) and the Windows downloads'
# tests under Wine. Prints the time of each step.
set -euo pipefail
cd "$(dirname "$0")/.."
step_started=$SECONDS
step() { printf 'package: %-22s %4d s\n' "$1" $((SECONDS - step_started)); step_started=$SECONDS; }

scripts/package.sh
step "make package"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' build/release/CMakeCache.txt)
(cd dist && sha256sum --quiet -c SHA256SUMS)
flock /tmp/tesk-netns.lock packaging/tests/deb_test.sh dist "$version" amd64
step "debian tests"
packaging/tests/windows_installer_test.sh dist "$version"
step "windows installer tests"
