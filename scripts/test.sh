#!/usr/bin/env bash
# Runs the whole test suite: the C++ unit tests through CTest, then the Python tests through pytest with the
# tested interpreter (scripts/python.sh picks it; TRV_PYTHON overrides) against its installed module.
#   bash scripts/test.sh [--python-only]
set -euo pipefail
cd "$(dirname "$0")/.."

python_only=0
[ "${1:-}" = "--python-only" ] && python_only=1
source scripts/python.sh

if [ "$python_only" -eq 0 ]; then
  jobs="${TRV_JOBS:-$(nproc)}"
  cmake -S . -B build/tests -DTRV_BUILD_TESTS=ON -DTRV_BUILD_MODULE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/tests -j "$jobs" >/dev/null
  ctest --test-dir build/tests --output-on-failure -j "$jobs"
fi

echo "Python tests with Python $TRV_PY_VERSION ($TRV_PY)"
"$TRV_PY" -m pytest -q
