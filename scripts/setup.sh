#!/usr/bin/env bash
# Installs what the build needs (when missing) and builds one configuration.
#   scripts/setup.sh [default|sanitize|fuzz]
#   scripts/setup.sh packages    only the install
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-default}"

# clang and its runtime build the libFuzzer target (the fuzz preset); the Noto fonts draw asset names in
# every script (Japanese, Korean, Hindi, Thai, ...), where DejaVu alone shows boxes. clang-format by its version:
# scripts/check-format.sh calls that one, since another version formats the same tree differently.
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev
          libsqlite3-dev sqlite3 libxcb1-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth attr
          samba-dev samba passwd util-linux xdotool clang libclang-rt-dev clang-format-14 fonts-noto-core fonts-noto-cjk)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    # Only the package install needs root: as root it runs directly (a fresh machine may have no sudo),
    # as another user through sudo when there is one. Everything else runs as the caller.
    if [[ $(id -u) -eq 0 ]]; then
        as_root=()
    elif command -v sudo >/dev/null 2>&1; then
        as_root=(sudo)
        echo "setup: installing ${missing[*]} through sudo" >&2
    else
        echo "setup: missing packages, and no sudo to install them. As root, run:" >&2
        echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    # Installing samba must not start a server on this machine's addresses: the tests start their own,
    # inside a private network namespace. Debian's maintainer scripts ask policy-rc.d before starting one.
    policy=/usr/sbin/policy-rc.d
    own_policy=
    if [[ ! -e $policy ]]; then
        "${as_root[@]}" sh -c 'printf "#!/bin/sh\nexit 101\n" >"$1" && chmod 755 "$1"' sh "$policy" && own_policy=1
    fi
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    [[ -z $own_policy ]] || "${as_root[@]}" rm -f "$policy"
fi

[[ $preset != packages ]] || exit 0

# VELMORA_JOBS caps the build on a shared machine.
jobs="${VELMORA_JOBS:-$(nproc)}"
cd "$here"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
