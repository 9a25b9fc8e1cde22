#!/usr/bin/env bash
# Installs the real protocol peers the tests run against (npm, from the lock file).
set -euo pipefail
cd "$(dirname "$0")/../peers"
if [[ ! -d node_modules ]] || [[ package-lock.json -nt node_modules ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
