#!/usr/bin/env bash
# Installs every dependency (Debian packages when missing, Python packages) and builds and installs the module
# for the tested interpreter, CPython 3.12 (scripts/python.sh picks it; TRV_PYTHON overrides).
set -euo pipefail
cd "$(dirname "$0")/.."

DEB_PACKAGES=(build-essential cmake pkg-config python3-dev libcurl4-openssl-dev libnghttp2-dev libssl-dev libicu-dev libgtest-dev nlohmann-json3-dev
              clang libclang-rt-14-dev nginx wrk)
missing=()
for p in "${DEB_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# libcurl 8.14 or newer; Debian 12 has it in bookworm-backports.
CURL_MIN=8.14
curl_dev_version() { dpkg-query -W -f='${Version}' libcurl4-openssl-dev; }
if ! dpkg --compare-versions "$(curl_dev_version)" ge "$CURL_MIN"; then
  if [ "$(. /etc/os-release && echo "${VERSION_CODENAME:-}")" = bookworm ]; then
    printf '%s\n' "Types: deb" "URIs: http://deb.debian.org/debian" "Suites: bookworm-backports" "Components: main" \
      "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
      $SUDO tee /etc/apt/sources.list.d/bookworm-backports.sources >/dev/null
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq -t bookworm-backports libcurl4-openssl-dev libcurl4
  fi
  dpkg --compare-versions "$(curl_dev_version)" ge "$CURL_MIN" ||
    { echo "libcurl $CURL_MIN or newer is needed (Debian's libcurl4-openssl-dev)" >&2; exit 1; }
fi

source scripts/python.sh
echo "Setting up for Python $TRV_PY_VERSION ($TRV_PY)"
"$TRV_PY" -m pip install -q -r requirements-dev.txt
"$TRV_PY" -m pip install -q --no-build-isolation .
