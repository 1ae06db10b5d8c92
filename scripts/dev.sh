#!/usr/bin/env bash
# Builds the extension and the C++ tests into build/dev of this work tree and runs pytest against that build,
# without installing anything (several work trees can build and test side by side).
#   bash scripts/dev.sh [pytest arguments]      TRV_JOBS sets the build's parallel jobs (default: CPUs)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${TRV_JOBS:-$(nproc)}"
cmake -S . -B build/dev -DTRV_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/dev -j "$jobs" >/dev/null
pkg=build/dev/pkg/trelvane_sdk
mkdir -p "$pkg"
cp package/trelvane_sdk/__init__.py "$pkg/"
cp build/dev/_core*.so "$pkg/"
PYTHONPATH="$PWD/build/dev/pkg" python3 -m pytest -q "$@"
