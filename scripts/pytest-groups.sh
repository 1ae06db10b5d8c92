# Runs the Python tests in two groups: the tests not marked serial on several workers side by side (pytest-xdist),
# then the tests marked serial (their verdict depends on time or speed, or they need the whole machine) one at a
# time with nothing beside them; prints the two groups' counts together.
#   source scripts/pytest-groups.sh
#   trv_pytest_groups COMMAND... -- [pytest arguments]    COMMAND runs pytest ("$TRV_PY" -m pytest -q, maybe behind env)
# TRV_TEST_GROUP=parallel or serial runs that group only (default: both). TRV_TEST_WORKERS sets the workers of the
# parallel group (default: the CPUs this process may use, at most 16); 1 runs it in pytest's own process.

trv_test_workers() {
  local n="${TRV_TEST_WORKERS:-$(nproc)}"
  [ "$n" -ge 1 ] 2>/dev/null || n=1
  [ "$n" -le 16 ] || n=16
  echo "$n"
}

# Prints "N passed, M skipped, ..." from pytest's summary line in file $1 (without the deselected count).
trv_pytest_counts() {
  grep -E '(passed|failed|error|skipped|no tests ran).* in [0-9.]+s' "$1" | tail -n 1 |
    grep -oE '[0-9]+ (passed|failed|errors?|skipped|xfailed|xpassed)' || true
}

trv_pytest_groups() {
  local -
  set -o pipefail
  local cmd=() args=() group="${TRV_TEST_GROUP:-all}" workers out rc=0 r counts=""
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do cmd+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  args=("$@")
  workers="$(trv_test_workers)"
  out="$(mktemp -d)"
  if [ "$group" = all ] || [ "$group" = parallel ]; then
    local spread=()
    [ "$workers" -gt 1 ] && spread=(-n "$workers" --dist worksteal)
    echo "Tests not marked serial, $workers side by side:"
    r=0; "${cmd[@]}" "${args[@]}" "${spread[@]}" -m "not serial" | tee "$out/parallel" || r=$?
    [ "$r" -eq 5 ] && r=0  # a selection with no such test
    [ "$r" -eq 0 ] || rc="$r"
  fi
  if [ "$group" = all ] || [ "$group" = serial ]; then
    echo "Tests marked serial, one at a time:"
    r=0; "${cmd[@]}" "${args[@]}" -m serial | tee "$out/serial" || r=$?
    [ "$r" -eq 5 ] && r=0
    [ "$r" -eq 0 ] || rc="$r"
  fi
  if [ "$group" = all ]; then
    # the two groups' counts summed by kind
    counts="$(for f in "$out/parallel" "$out/serial"; do trv_pytest_counts "$f"; done | sed 's/errors/error/' |
              awk '{n[$2] += $1} END {split("passed failed error skipped xfailed xpassed", order, " ")
                                      for (i = 1; i <= 6; i++) if (order[i] in n)
                                        printf "%s%d %s", (s++ ? ", " : ""), n[order[i]], order[i]}')"
    echo "Python tests, both groups: ${counts:-none}"
  fi
  rm -rf "$out"
  return "$rc"
}
