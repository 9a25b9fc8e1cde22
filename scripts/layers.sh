#!/usr/bin/env bash
# Draws the arrows between the folders of the service (companion/core/src) from their includes (a
# public header tesk/core/x.hpp counts as an arrow to the folder that holds x.cpp), and
# fails when one runs where the design has none: between raknet/ and nethernet/, from diagnosis/
# into either, from shared/ or server/ up into any other part, or into check/ or service/ (the two
# roots: the service, and the one-shot check).
#   scripts/layers.sh          the arrows, "from -> to (includes)", then the verdict
set -euo pipefail
cd "$(dirname "$0")/../companion/core/src"

# The folder an include leads to: its own for "folder/name.hpp"; for a public header
# "tesk/core/name.hpp", the folder whose name.cpp carries its code (none for data-only headers).
lead() {
  case "$1" in
    tesk/core/*)
      local code
      code=$(ls -- */"$(basename "$1" .hpp)".cpp 2>/dev/null | head -n 1)
      [[ -n $code ]] && echo "${code%%/*}"
      ;;
    tesk/*) ;;
    */*) echo "${1%%/*}" ;;
  esac
  return 0
}

declare -A arrows=()
for folder in */; do
  folder=${folder%/}
  while read -r header; do
    target=$(lead "$header")
    [[ -n $target && $target != "$folder" ]] || continue
    arrows["$folder -> $target"]=$((${arrows["$folder -> $target"]:-0} + 1))
  done < <(grep -ho '#include "[a-z_/]*\.hpp"' "$folder"/* | sed 's/#include "\(.*\)"/\1/')
done

allowed() {
  case "$1" in
    "service -> "*) return 0 ;;
    "check -> nethernet" | "check -> shared" | "check -> diagnosis" | "check -> server") return 0 ;;
    "raknet -> shared" | "raknet -> server" | "server -> shared") return 0 ;;
    "nethernet -> shared" | "diagnosis -> shared") return 0 ;;
  esac
  return 1
}

wrong=0
for arrow in $(printf '%s\n' "${!arrows[@]}" | sed 's/ /_/g' | sort); do
  arrow=${arrow//_/ }
  if allowed "$arrow"; then
    printf '%s (%d)\n' "$arrow" "${arrows[$arrow]}"
  else
    printf '%s (%d)  <- not in the design\n' "$arrow" "${arrows[$arrow]}"
    wrong=1
  fi
done
if ((wrong)); then
  echo "layers: an include runs where the design has no arrow" >&2
  exit 1
fi
echo "layers: every arrow is in the design"
