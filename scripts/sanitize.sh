#!/usr/bin/env bash
# Builds the C++ unit tests and the extension with AddressSanitizer + UndefinedBehaviorSanitizer and runs the C++
# tests and the whole Python suite against that build (the interpreter started with the sanitizer runtime
# preloaded), in the groups of scripts/pytest-groups.sh. Any sanitizer report fails. The interpreter is the tested
# one (scripts/python.sh; TRV_PYTHON overrides).
#   bash scripts/sanitize.sh [pytest arguments]
# TRV_JOBS, TRV_TEST_WORKERS, TRV_TIMED_WORKERS, TRV_TEST_GROUP and TRV_BUILD_ONLY as for scripts/test.sh (the C++
# tests belong to the parallel group).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/python.sh
source scripts/pytest-groups.sh
jobs="${TRV_JOBS:-$(nproc)}"

# Line tables and inlined frames (-g1) are what the reports' stacks need; without the locals' debug information the
# build takes a fifth less time, and the code is the same.
trv_cmake_configure build/asan -DTRV_BUILD_TESTS=ON -DTRV_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
cmake --build build/asan -j "$jobs" >/dev/null

# Reports go to files as well: pytest captures the test's standard error, and an abort loses what it held.
reports="$PWD/build/asan/reports"
rm -rf "$reports" && mkdir -p "$reports"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:halt_on_error=1:detect_stack_use_after_return=0:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
show_reports() { cat "$reports"/* 2>/dev/null || true; }
trap show_reports ERR

# The sanitized extension, importable ahead of the installed one.
site=build/asan/site
rm -rf "$site" && mkdir -p "$site/trelvane_sdk"
cp package/trelvane_sdk/__init__.py "$site/trelvane_sdk/"
suffix="$("$TRV_PY" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')"
cp "build/asan/_core$suffix" "$site/trelvane_sdk/"
preload="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
PYTHONPATH="$PWD/$site" LD_PRELOAD="$preload" PYTHONMALLOC=malloc \
  "$TRV_PY" -c "import trelvane_sdk, sys; assert trelvane_sdk.__file__.startswith('$PWD/$site'), trelvane_sdk.__file__"
trv_build_only && exit 0

if trv_runs_group parallel; then
  ctest --test-dir build/asan --output-on-failure -j "$jobs"
fi
# Output is captured at the Python level only: a sanitizer report written to the process's stderr stays visible
# when it aborts the run.
trv_pytest_groups env TRV_STORM_OPS=10000 TRV_CHURN_OPS=6000 PYTHONPATH="$PWD/$site" LD_PRELOAD="$preload" \
  PYTHONMALLOC=malloc "$TRV_PY" -m pytest -q -p no:cacheprovider --capture=sys -- "$@"
