#!/usr/bin/env bash
# Installs every dependency (Debian packages when missing, Python packages) and builds and installs the module
# for the tested interpreter, CPython 3.12 (scripts/python.sh picks it; TRV_PYTHON overrides).
set -euo pipefail
cd "$(dirname "$0")/.."

DEB_PACKAGES=(build-essential cmake pkg-config python3-dev libcurl4-openssl-dev libnghttp2-dev libssl-dev libicu-dev libgtest-dev nlohmann-json3-dev
              clang libclang-rt-14-dev nginx wrk ninja-build)
missing=()
for p in "${DEB_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# Prints "URIS<tab>SIGNED-BY" of the machine's apt entry for Debian suite $1: the first enabled deb entry that
# lists that suite, from the deb822 files (/etc/apt/sources.list.d/*.sources), else from the one-line entries
# (/etc/apt/sources.list, /etc/apt/sources.list.d/*.list). SIGNED-BY is empty unless the entry names a key file
# or fingerprints on one line. Prints nothing when there is no such entry.
apt_suite_source() {
  local suite="$1" files=() f found=""
  for f in /etc/apt/sources.list.d/*.sources; do [ -r "$f" ] && files+=("$f"); done
  if [ ${#files[@]} -gt 0 ]; then
    found="$(awk -v want="$suite" '
      function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
      function has(list, w,   n, i, a) {
        n = split(list, a, /[ \t]+/); for (i = 1; i <= n; i++) if (a[i] == w) return 1; return 0
      }
      function flush() {
        if (!done && has(types, "deb") && has(suites, want) && tolower(enabled) != "no" && trim(uris) != "") {
          print trim(uris) "\t" signed; done = 1
        }
        types = suites = uris = signed = enabled = field = ""
      }
      FNR == 1 { flush() }
      /^#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ { if (field == "uris") uris = uris " " trim($0)
                 else if (field == "suites") suites = suites " " trim($0)
                 else if (field == "signed-by") signed = ""   # an inline key: leave it to the default
                 next }
      { i = index($0, ":"); field = tolower(trim(substr($0, 1, i - 1))); v = trim(substr($0, i + 1))
        if (field == "types") types = v; else if (field == "uris") uris = v; else if (field == "suites") suites = v
        else if (field == "signed-by") signed = v; else if (field == "enabled") enabled = v }
      END { flush() }' "${files[@]}")"
  fi
  if [ -n "$found" ]; then
    printf '%s\n' "$found"
    return
  fi
  files=()
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do [ -r "$f" ] && files+=("$f"); done
  [ ${#files[@]} -gt 0 ] || return 0
  awk -v want="$suite" '
    { sub(/#.*/, ""); if ($1 != "deb") next
      i = 2; signed = ""
      if ($2 ~ /^\[/) {   # [ option=value ... ]
        for (; i <= NF; i++) {
          if ($i ~ /^\[?signed-by=/) { s = $i; sub(/^\[?signed-by=/, "", s); sub(/\]$/, "", s); signed = s }
          if ($i ~ /\]$/) { i++; break }
        }
      }
      if ($(i + 1) == want) { print $i "\t" signed; exit } }' "${files[@]}"
}

# libcurl 8.14 or newer; Debian 12 has it in bookworm-backports, on the mirror the machine's bookworm entry uses.
CURL_MIN=8.14
curl_dev_version() { dpkg-query -W -f='${Version}' libcurl4-openssl-dev; }
if ! dpkg --compare-versions "$(curl_dev_version)" ge "$CURL_MIN"; then
  if [ "$(. /etc/os-release && echo "${VERSION_CODENAME:-}")" = bookworm ]; then
    source_line="$(apt_suite_source bookworm)"
    [ -n "$source_line" ] ||
      { echo "no apt entry for Debian bookworm found to take bookworm-backports from" >&2; exit 1; }
    mirror_uris="${source_line%%$'\t'*}"
    signed_by="${source_line#*$'\t'}"
    printf '%s\n' "Types: deb" "URIs: $mirror_uris" "Suites: bookworm-backports" "Components: main" \
      "Signed-By: ${signed_by:-/usr/share/keyrings/debian-archive-keyring.gpg}" |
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
