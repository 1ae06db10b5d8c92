#!/usr/bin/env bash
# Builds the extension and the C++ tests into build/dev of this work tree and runs pytest against that build,
# without installing anything (several work trees can build and test side by side).
#   bash scripts/dev.sh [pytest arguments]      TRV_JOBS sets the build's parallel jobs (default: CPUs)
# The interpreter is the tested one, CPython 3.12 (scripts/python.sh picks it; TRV_PYTHON=python3 for another).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/python.sh

jobs="${TRV_JOBS:-$(nproc)}"
trv_cmake_configure build/dev -DTRV_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/dev -j "$jobs" >/dev/null
suffix="$("$TRV_PY" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')"
pkg=build/dev/pkg/trelvane_sdk
mkdir -p "$pkg"
rm -f "$pkg"/_core*.so
cp package/trelvane_sdk/__init__.py "$pkg/"
cp "build/dev/_core$suffix" "$pkg/"
PYTHONPATH="$PWD/build/dev/pkg" "$TRV_PY" -m pytest -q "$@"
