#!/usr/bin/env bash
# Runs the whole test suite: the C++ unit tests through CTest, then the Python tests through pytest with the
# tested interpreter (scripts/python.sh picks it; TRV_PYTHON overrides) against its installed module: the tests
# marked neither timed nor serial side by side, then the timed ones a few at a time, then the serial ones alone
# (scripts/pytest-groups.sh).
#   bash scripts/test.sh [--python-only]
# TRV_JOBS sets the C++ build's and CTest's parallel jobs, TRV_TEST_WORKERS and TRV_TIMED_WORKERS pytest's workers;
# TRV_TEST_GROUP=parallel runs the C++ tests and the parallel group only, timed or serial that group only.
# TRV_BUILD_ONLY=1 builds what the selected groups need and runs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

python_only=0
[ "${1:-}" = "--python-only" ] && python_only=1
source scripts/python.sh
source scripts/pytest-groups.sh

if [ "$python_only" -eq 0 ] && trv_runs_group parallel; then
  jobs="${TRV_JOBS:-$(nproc)}"
  cmake -S . -B build/tests -DTRV_BUILD_TESTS=ON -DTRV_BUILD_MODULE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/tests -j "$jobs" >/dev/null
  trv_build_only || ctest --test-dir build/tests --output-on-failure -j "$jobs"
fi
trv_build_only && exit 0

echo "Python tests with Python $TRV_PY_VERSION ($TRV_PY)"
trv_pytest_groups "$TRV_PY" -m pytest -q --
