#!/usr/bin/env bash
# Runs the whole test suite: the C++ unit tests through CTest, then the Python tests through pytest.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="$(nproc)"
cmake -S . -B build/tests -DTRV_BUILD_TESTS=ON -DTRV_BUILD_MODULE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/tests -j "$jobs" >/dev/null
ctest --test-dir build/tests --output-on-failure -j "$jobs"

python3 -m pytest -q
