#!/usr/bin/env bash
# Checks the formatting, then builds and runs every test: once in the normal build, once under AddressSanitizer +
# UBSan, then the fuzz target of the host's request path for a bounded time (clang's libFuzzer).
#   scripts/test.sh            all three configurations
#   scripts/test.sh default    only the normal one (or: sanitize, fuzz)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
presets=("$@")
((${#presets[@]})) || presets=(default sanitize fuzz)
formatted=0
for preset in "${presets[@]}"; do
    echo "== $preset: build"
    scripts/setup.sh "$preset"
    # After the first set-up, which installs clang-format.
    if ((!formatted)); then
        echo "== format"
        scripts/check-format.sh
        formatted=1
    fi
    echo "== $preset: test"
    ctest --preset "$preset" -j "${VELMORA_TEST_JOBS:-$(nproc)}"
done
