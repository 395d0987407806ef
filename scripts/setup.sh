#!/usr/bin/env bash
# Installs what the build needs (when missing) and builds one configuration.
#   scripts/setup.sh [app|default|sanitize|fuzz]
#   scripts/setup.sh packages    only the install (of everything the tests need)
# app: only the host and the tools, with only what they need to build and run (scripts/demo.sh); the others
# build the tests and benchmarks too and install what those need.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-default}"

# The host and the tools: the compiler and build tools, Qt, SQLite, xcb (the clipboard reader), Samba's libnetapi
# (Import Server Accounts), libexif (the previews cameras store inside JPEG files, for the host's
# StoredThumbnailUse), xdg-utils (Link Launcher's handler for web addresses, xdg-open, which a fresh machine
# lacks), and the Noto fonts, which draw asset names in every script (Japanese, Korean, Hindi, Thai, ...), where
# DejaVu alone shows boxes.
app_packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev
              libsqlite3-dev libxcb1-dev samba-dev libexif-dev xdg-utils fonts-noto-core fonts-noto-cjk)
# The tests and benchmarks: GoogleTest and Google Benchmark, private X servers and a person's keys (xvfb, xauth,
# xdotool), extended attributes, a private Samba server, clang and its runtime for the libFuzzer target (the fuzz
# preset), the formatter by its version (scripts/check-format.sh calls that one, since another version formats
# the same tree differently), desktop-file-validate for the desktop entries, and bindfs with fuse3 for a user-space
# file system (one without unnamed files) in the move and copy tests.
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev sqlite3 xvfb xauth attr samba passwd util-linux xdotool
               clang libclang-rt-dev clang-format-14 desktop-file-utils bindfs fuse3)
packages=("${app_packages[@]}")
[[ $preset == app ]] || packages+=("${test_packages[@]}")

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done

# Only the package steps need root: as root they run directly (a fresh machine may have no sudo), as another
# user through sudo when there is one. Everything else runs as the caller.
as_root=()
root_ok=1
if [[ $(id -u) -ne 0 ]]; then
    if command -v sudo >/dev/null 2>&1; then as_root=(sudo); else root_ok=0; fi
fi

if ((${#missing[@]})); then
    if ((!root_ok)); then
        echo "setup: missing packages, and no sudo to install them. As root, run:" >&2
        echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    ((${#as_root[@]} == 0)) || echo "setup: installing ${missing[*]} through sudo" >&2
    before="$(dpkg-query -W -f='${Package}\n' | sort)"
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    # Installing a server (samba) must not start it on this machine's addresses: the tests start their own,
    # inside a private network namespace. Debian's maintainer scripts ask policy-rc.d before starting one.
    policy=/usr/sbin/policy-rc.d
    own_policy=
    if [[ ! -e $policy ]]; then
        "${as_root[@]}" sh -c 'printf "#!/bin/sh\nexit 101\n" >"$1" && chmod 755 "$1"' sh "$policy" && own_policy=1
    fi
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    [[ -z $own_policy ]] || "${as_root[@]}" rm -f "$policy"
    new_packages=($(comm -13 <(echo "$before") <(dpkg-query -W -f='${Package}\n' | sort)))
else
    new_packages=()
fi

# Nothing this setup installed may run as a service now or at the next boot (Debian enables samba's smbd, nmbd
# and samba-ad-dc): every systemd unit and init script of the packages installed now (those listed and what they
# pulled in) is disabled, and stopped where systemd runs them; samba's also on a later run, for a machine an
# earlier setup left so. What was there before (util-linux's fstrim.timer, say) is the machine's own and stays.
# Without systemd (a container), nothing starts a service but the maintainer scripts, which policy-rc.d kept
# from it.
servers=()
[[ " ${packages[*]} " == *" samba "* ]] && servers+=(samba)
services=()
for p in "${new_packages[@]}" "${servers[@]}"; do
    installed "$p" || continue
    while IFS= read -r file; do
        [[ -f $file && ! -L $file ]] && services+=("$file")
    done < <(dpkg -L "$p" 2>/dev/null | grep -E '^(/usr)?/lib/systemd/system/[^/@]+\.(service|socket|timer)$|^/etc/init\.d/[^/]+$' || true)
done
systemd_runs=0
[[ -d /run/systemd/system ]] && systemd_runs=1
to_disable=()
for file in "${services[@]}"; do
    unit="$(basename "$file")"
    case "$file" in
        /etc/init.d/*)
            # Enabled for a runlevel when a start link names it.
            if compgen -G "/etc/rc[2-5].d/S??$unit" >/dev/null; then to_disable+=("$file"); fi ;;
        *)
            state="$(systemctl is-enabled "$unit" 2>/dev/null || true)"
            if [[ $state == enabled || $state == enabled-runtime ]] \
                || { ((systemd_runs)) && systemctl is-active --quiet "$unit"; }; then
                to_disable+=("$file")
            fi ;;
    esac
done
if ((${#to_disable[@]})); then
    if ((!root_ok)); then
        echo "setup: these services are enabled and need root to be disabled: ${to_disable[*]}" >&2
    else
        for file in "${to_disable[@]}"; do
            unit="$(basename "$file")"
            case "$file" in
                /etc/init.d/*) "${as_root[@]}" update-rc.d "$unit" disable >/dev/null 2>&1 || true ;;
                *)
                    if ((systemd_runs)); then
                        "${as_root[@]}" systemctl disable --now --quiet "$unit" || true
                    else
                        "${as_root[@]}" systemctl disable --quiet "$unit" 2>/dev/null || true
                    fi ;;
            esac
        done
        echo "setup: disabled the services the packages brought: ${to_disable[*]##*/}" >&2
    fi
fi

# Qt warns on every start when the session has no runtime folder (a login over ssh, CI); the build runs Qt
# programs (the icons), so it gets a private one.
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
    XDG_RUNTIME_DIR="$(mktemp -d "${TMPDIR:-/tmp}/velmora-xdg.XXXXXX")"
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi

[[ $preset != packages ]] || exit 0

# VELMORA_JOBS caps the build on a shared machine.
jobs="${VELMORA_JOBS:-$(nproc)}"
cd "$here"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
