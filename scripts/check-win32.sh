#!/usr/bin/env bash
# Compiles for 32-bit Windows every source of the module, the engine, the
# libraries below them and the unit tests, with the flags of the Windows build
# (-Werror, Debian's Sleuth Kit headers, a 64-bit time_t): types and syntax only,
# so that this check stands apart from the link and the runs of
# scripts/test-win32.sh. The Windows build is configured in build-win32.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/win32-env.sh
win32_configure

# One compile per source, four at a time; each failure prints its errors.
node -e '
  const entries = require(process.argv[1]);
  for (const e of entries)
    if (!e.file.includes("/.cache/")) process.stdout.write(`cd "${e.directory}" && ${e.command} -fsyntax-only\0`);
' "$build_win32/compile_commands.json" > "$build_win32/check-commands"
count=$(tr -cd '\0' < "$build_win32/check-commands" | wc -c)
status=0
xargs -0 -P4 -n1 bash -c < "$build_win32/check-commands" || status=1
echo "win32 compile check: ${count} files, status ${status}"
exit $status
