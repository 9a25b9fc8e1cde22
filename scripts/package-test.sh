#!/usr/bin/env bash
# The packaging stage of the test command: `make package`, then the Debian packages' tests
# (lintian, a throwaway root, the service in a network namespace) and the Windows downloads'
# tests under Wine, and the arm64 build's unit tests and smoke run under qemu. Prints the time of
# each step.
set -euo pipefail
cd "$(dirname "$0")/.."
step_started=$SECONDS
step() { printf 'package: %-22s %4d s\n' "$1" $((SECONDS - step_started)); step_started=$SECONDS; }

scripts/package.sh
step "make package"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' build/release/CMakeCache.txt)
(cd dist && sha256sum --quiet -c SHA256SUMS)
flock /tmp/tesk-netns.lock packaging/tests/deb_test.sh dist "$version" amd64
packaging/tests/deb_test.sh dist "$version" arm64
step "debian tests"
packaging/tests/windows_installer_test.sh dist "$version"
step "windows installer tests"
cmake --build --preset arm64-cross -j 2 # the unit tests too
flock /tmp/tesk-netns.lock packaging/tests/arm64_test.sh build/arm64-cross
step "arm64 tests (qemu)"
