#!/usr/bin/env bash
# Installs the real protocol peers the tests run against (npm, from the lock file).
set -euo pipefail
cd "$(dirname "$0")/../peers"
installed=node_modules/.package-lock.json # written by npm at the end of a complete install
if [[ ! -f $installed || ! -f node_modules/bedrock-protocol/package.json ||
      package-lock.json -nt $installed ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
