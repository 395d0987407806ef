#!/usr/bin/env bash
# Builds and runs every test: once in the normal build, once under AddressSanitizer + UBSan.
#   scripts/test.sh            both configurations
#   scripts/test.sh default    only the normal one (or: sanitize)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
presets=("$@")
((${#presets[@]})) || presets=(default sanitize)
for preset in "${presets[@]}"; do
    echo "== $preset: build"
    scripts/setup.sh "$preset"
    echo "== $preset: test"
    ctest --preset "$preset" -j "$(nproc)"
done
