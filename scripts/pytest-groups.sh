# Runs the Python tests in three groups, one after another: the tests marked neither timed nor serial on several
# workers side by side (pytest-xdist); then the tests marked timed (their verdict depends on time while they mostly
# wait) on a few workers, with nothing busy beside them; then the tests marked serial (their verdict depends on time
# or speed while they keep CPUs busy, or they need the whole machine) one at a time with nothing beside them.
# Prints the groups' counts together.
#   source scripts/pytest-groups.sh
#   trv_pytest_groups COMMAND... -- [pytest arguments]    COMMAND runs pytest ("$TRV_PY" -m pytest -q, maybe behind env)
# TRV_TEST_GROUP=parallel, timed or serial runs that group only (default: all three). TRV_TEST_WORKERS sets the
# workers of the parallel group (default: the CPUs this process may use, at most 16), TRV_TIMED_WORKERS those of
# the timed group (default: half the CPUs, at most 4); 1 runs a group in pytest's own process.

# Prints $1 (a worker count, or empty for the default $2) as a count of 1 to $3.
trv_worker_count() {
  local n="${1:-$2}"
  [ "$n" -ge 1 ] 2>/dev/null || n=1
  [ "$n" -le "$3" ] || n="$3"
  echo "$n"
}

trv_test_workers() { trv_worker_count "${TRV_TEST_WORKERS:-}" "$(nproc)" 16; }
trv_timed_workers() { trv_worker_count "${TRV_TIMED_WORKERS:-}" "$(( $(nproc) / 2 ))" 4; }

# Whether TRV_TEST_GROUP selects group $1 (parallel, timed or serial; unset or "all" selects every group).
trv_runs_group() { [ "${TRV_TEST_GROUP:-all}" = all ] || [ "${TRV_TEST_GROUP:-all}" = "$1" ]; }

# Whether TRV_BUILD_ONLY=1 asks for the builds alone.
trv_build_only() { [ "${TRV_BUILD_ONLY:-0}" = 1 ]; }

# Prints "N passed, M skipped, ..." from pytest's summary line in file $1 (without the deselected count).
trv_pytest_counts() {
  grep -E '(passed|failed|error|skipped|no tests ran).* in [0-9.]+s' "$1" | tail -n 1 |
    grep -oE '[0-9]+ (passed|failed|errors?|skipped|xfailed|xpassed)' || true
}

trv_pytest_groups() {
  local -
  set -o pipefail
  local cmd=() args=() group="${TRV_TEST_GROUP:-all}" out rc=0 r counts="" name workers marks spread how
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do cmd+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  args=("$@")
  out="$(mktemp -d)"
  # name, workers, marker expression, heading
  local groups=(
    "parallel|$(trv_test_workers)|not timed and not serial|Tests marked neither timed nor serial"
    "timed|$(trv_timed_workers)|timed|Tests marked timed"
    "serial|1|serial|Tests marked serial"
  )
  local g
  for g in "${groups[@]}"; do
    IFS='|' read -r name workers marks heading <<<"$g"
    trv_runs_group "$name" || continue
    spread=() how="one at a time"
    [ "$workers" -gt 1 ] && spread=(-n "$workers" --dist worksteal) how="$workers side by side"
    echo "$heading, $how:"
    r=0; "${cmd[@]}" "${args[@]}" "${spread[@]}" -m "$marks" | tee "$out/$name" || r=$?
    [ "$r" -eq 5 ] && r=0  # a selection with no such test
    [ "$r" -eq 0 ] || rc="$r"
  done
  if [ "$group" = all ]; then
    # the groups' counts summed by kind
    counts="$(for f in "$out"/*; do trv_pytest_counts "$f"; done | sed 's/errors/error/' |
              awk '{n[$2] += $1} END {split("passed failed error skipped xfailed xpassed", order, " ")
                                      for (i = 1; i <= 6; i++) if (order[i] in n)
                                        printf "%s%d %s", (s++ ? ", " : ""), n[order[i]], order[i]}')"
    echo "Python tests, all groups: ${counts:-none}"
  fi
  rm -rf "$out"
  return "$rc"
}
