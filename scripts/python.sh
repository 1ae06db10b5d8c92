#!/usr/bin/env bash
# Picks the Python interpreter the module is built and tested for: $TRV_PYTHON when set, else a CPython 3.12
# (pyenv's newest 3.12, or python3.12 on PATH), else python3 with a notice that no 3.12 was found.
#   source scripts/python.sh      sets TRV_PY (the interpreter's own executable, absolute) and TRV_PY_VERSION
#   bash scripts/python.sh        prints that interpreter
#   bash scripts/python.sh 3.11   prints an interpreter of that version, or fails when there is none
# Sourced, it also defines trv_cmake_configure (a build directory configured for TRV_PY) and has new build
# directories use Ninja where it runs.

TRV_PY_TESTED=3.12

# Prints the executable and "major.minor" of interpreter $1 (a path or a command), one per line; fails when it
# does not run.
trv_python_info() {
  "$1" -c 'import sys; print(sys.executable); print("%d.%d" % sys.version_info[:2])' 2>/dev/null
}

# Prints the executable of a CPython $1 ("3.12"), or fails when none is found.
trv_find_python() {
  local want="$1" candidates=() v info
  if command -v pyenv >/dev/null 2>&1; then
    for v in $(pyenv versions --bare 2>/dev/null | grep -E "^${want//./\\.}(\.[0-9]+)?$" | sort -V -r); do
      candidates+=("$(pyenv root)/versions/$v/bin/python$want")
    done
  fi
  candidates+=("python$want" python3)
  for v in "${candidates[@]}"; do
    info="$(trv_python_info "$v")" || continue
    if [ "$(sed -n 2p <<<"$info")" = "$want" ]; then
      sed -n 1p <<<"$info"
      return 0
    fi
  done
  return 1
}

# Sets TRV_PY and TRV_PY_VERSION for this run.
trv_pick_python() {
  local info
  if [ -n "${TRV_PYTHON:-}" ]; then
    info="$(trv_python_info "$TRV_PYTHON")" || { echo "TRV_PYTHON=$TRV_PYTHON does not run" >&2; return 1; }
  elif TRV_PY="$(trv_find_python "$TRV_PY_TESTED")"; then
    info="$(trv_python_info "$TRV_PY")"
  else
    info="$(trv_python_info python3)" || { echo "no python3 found" >&2; return 1; }
    echo "No CPython $TRV_PY_TESTED found (pyenv, python$TRV_PY_TESTED); using python3 ($(sed -n 2p <<<"$info"))," \
      "which is not the tested interpreter." >&2
  fi
  TRV_PY="$(sed -n 1p <<<"$info")"
  TRV_PY_VERSION="$(sed -n 2p <<<"$info")"
}

# Configures CMake build directory $1 (further arguments passed on) for TRV_PY. A directory configured for another
# interpreter forgets what it found for that one first (FindPython keeps it otherwise).
trv_cmake_configure() {
  local dir="$1" forget=()
  shift
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -qxF "_Python_EXECUTABLE:INTERNAL=$TRV_PY" "$dir/CMakeCache.txt"; then
    forget=(-U 'Python_*' -U '_Python_*')
  fi
  cmake -S . -B "$dir" "${forget[@]}" -DPython_EXECUTABLE="$TRV_PY" "$@"
}

# New build directories use Ninja where it runs (it compiles the test files beside the library, not after it); a
# configured directory keeps its generator, and CMAKE_GENERATOR set by the caller wins.
if [ -z "${CMAKE_GENERATOR:-}" ] && ninja --version >/dev/null 2>&1; then
  export CMAKE_GENERATOR=Ninja
fi

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  if [ $# -gt 0 ]; then
    trv_find_python "$1" || { echo "no CPython $1 found" >&2; exit 1; }
  else
    trv_pick_python
    echo "$TRV_PY"
  fi
else
  trv_pick_python
fi
