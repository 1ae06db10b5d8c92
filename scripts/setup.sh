#!/usr/bin/env bash
# Installs every dependency (Debian packages when missing, Python packages) and builds and installs the module
# for the tested interpreter, CPython 3.12 (scripts/python.sh picks it; TRV_PYTHON overrides).
set -euo pipefail
cd "$(dirname "$0")/.."

DEB_PACKAGES=(build-essential cmake pkg-config python3-dev libcurl4-openssl-dev libssl-dev libicu-dev libgtest-dev nlohmann-json3-dev
              clang libclang-rt-14-dev nginx wrk)
missing=()
for p in "${DEB_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

source scripts/python.sh
echo "Setting up for Python $TRV_PY_VERSION ($TRV_PY)"
"$TRV_PY" -m pip install -q -r requirements-dev.txt
"$TRV_PY" -m pip install -q --no-build-isolation .
