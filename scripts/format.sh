#!/usr/bin/env bash
# Formats the project's own C/C++ sources (the folders below, tracked or new;
# never node_modules or a build folder) with clang-format 14 and the committed
# .clang-format.
#   bash scripts/format.sh           rewrite the files that differ
#   bash scripts/format.sh --check   change nothing; list the files that differ
#                                    and fail when there is one (CI)
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
# Versions format differently; CI and the set-up have 14.
formatter=clang-format-14
command -v "$formatter" > /dev/null || formatter=clang-format

source_dirs=(tavrodisk platform drives devices engine test bench)
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- "${source_dirs[@]}" |
                     grep -E '\.(c|cc|cpp|h|hpp)$')
differ=0
for file in "${files[@]}"; do
  [ -f "$file" ] || continue   # deleted in the checkout, not yet in git
  if ! "$formatter" --style=file "$file" | cmp -s - "$file"; then
    differ=$((differ + 1))
    if [ "$check" -eq 1 ]; then echo "not formatted: $file"; else "$formatter" --style=file -i "$file"; fi
  fi
done
if [ "$check" -eq 1 ]; then
  echo "format check: ${#files[@]} files, ${differ} not formatted (bash scripts/format.sh fixes them)"
  [ "$differ" -eq 0 ]
else
  echo "formatted ${differ} of ${#files[@]} files"
fi
