#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a bounded time.
# Usage: scripts/fuzz.sh [seconds-per-target]      TRV_JOBS sets the build's parallel jobs (default: CPUs);
# TRV_BUILD_ONLY=1 builds the targets and runs none.
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-60}"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DTRV_FUZZ=ON -DTRV_BUILD_MODULE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j "${TRV_JOBS:-$(nproc)}" >/dev/null
[ "${TRV_BUILD_ONLY:-0}" = 1 ] && exit 0
mkdir -p build/fuzz/corpus
for bin in build/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name="$(basename "$bin")"
  mkdir -p "build/fuzz/corpus/$name"
  seeds=(); [ -d "tests/fuzz/seeds/$name" ] && seeds=("tests/fuzz/seeds/$name")
  echo "fuzzing $name for ${secs}s"
  "$bin" -max_total_time="$secs" -max_len=4096 -rss_limit_mb=2048 -print_final_stats=0 \
    "build/fuzz/corpus/$name" "${seeds[@]}" 2>&1 | tail -n 3
done
