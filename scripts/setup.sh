#!/usr/bin/env bash
# Installs what the build needs (when missing) and builds one configuration.
#   scripts/setup.sh [default|sanitize]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-default}"

packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev
          libsqlite3-dev sqlite3 libxcb1-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth attr
          samba-dev samba passwd util-linux xdotool)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    if [[ $(id -u) -eq 0 ]]; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q
        # Installing samba must not start a server on this machine's addresses: the tests start their own,
        # inside a private network namespace. Debian's maintainer scripts ask policy-rc.d before starting one.
        policy=/usr/sbin/policy-rc.d
        own_policy=
        if [[ ! -e $policy ]]; then
            printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod 755 "$policy" && own_policy=1
        fi
        apt-get install -y -q --no-install-recommends "${missing[@]}"
        [[ -z $own_policy ]] || rm -f "$policy"
    else
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
fi

jobs="$(nproc)"
cd "$here"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
