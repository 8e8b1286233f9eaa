#!/usr/bin/env bash
# Compiles for 32-bit Windows every Windows source, and the sources shared by
# both platforms that need no Sleuth Kit headers (the libraries below the
# module), so that the Windows side keeps building. Syntax and types only:
# nothing is linked.
set -euo pipefail
cd "$(dirname "$0")/.."

cxx=i686-w64-mingw32-g++-posix
napi_c=$(node -p "require('node-api-headers').include_dir")
napi_cpp=$(node -p "require('node-addon-api').include_dir")
status=0
count=0
while IFS= read -r file; do
  count=$((count + 1))
  if ! "$cxx" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I. -isystem "$napi_c" -isystem "$napi_cpp" \
       -DNAPI_VERSION=8 -DNAPI_DISABLE_CPP_EXCEPTIONS -DNODE_API_NO_EXTERNAL_BUFFERS_ALLOWED \
       -DUNICODE -D_UNICODE "$file"; then
    echo "FAILED: $file"
    status=1
  fi
done < <({
  find . -name '*_win32.cpp' -not -path './node_modules/*' -not -path './build*'
  find platform tavrodisk/catalog drives devices engine/carving engine/carving/formats -maxdepth 1 -name '*.cpp' \
    -not -name '*_linux.cpp' -not -name '*_win32.cpp'
} | sort)
echo "win32 compile check: ${count} files, status ${status}"
exit $status
