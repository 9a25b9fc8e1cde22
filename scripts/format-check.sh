#!/usr/bin/env bash
# Checks that every C and C++ source git tracks is formatted as .clang-format says, with the
# pinned clang-format of Debian's clang-format-19 (scripts/setup.sh test installs it).
#   scripts/format-check.sh        list the files that differ; exit status 1 if there are any
#   scripts/format-check.sh --fix  format those files in place
# CLANG_FORMAT names another binary.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format-19}
fix=false
case "${1:-}" in
  "") ;;
  --fix) fix=true ;;
  *) echo "usage: scripts/format-check.sh [--fix]" >&2; exit 2 ;;
esac
command -v "$clang_format" >/dev/null ||
  { echo "format-check: $clang_format is not installed (scripts/setup.sh test)" >&2; exit 1; }

mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' '*.c' '*.h')
((${#files[@]})) || exit 0

if $fix; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$clang_format" -i --style=file
  exit 0
fi

# One run over all files: each one that differs gives one "FILE:LINE:COLUMN: error: ..." line.
mapfile -t unformatted < <(
  printf '%s\0' "${files[@]}" |
    xargs -0 -n 50 "$clang_format" --style=file --dry-run --Werror --ferror-limit=1 2>&1 |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u || true)
if ((${#unformatted[@]})); then
  printf 'not formatted: %s\n' "${unformatted[@]}"
  echo "format-check: ${#unformatted[@]} of ${#files[@]} files differ; scripts/format-check.sh --fix formats them"
  exit 1
fi
echo "format-check: ${#files[@]} files formatted"
