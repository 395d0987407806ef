#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format makes of it (the project's .clang-format).
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    format the files in place
# One version, called by its name: versions format the same file differently, so "whatever clang-format is on
# PATH" fails an untouched tree on another machine. scripts/setup.sh installs it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
format=clang-format-14
if ! command -v "$format" >/dev/null 2>&1; then
    echo "$format is not installed; scripts/setup.sh packages installs it." >&2
    exit 1
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t files < <(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
if [[ "${1:-}" == "--fix" ]]; then
    "$format" -i "${files[@]}"
    exit 0
fi
if ! "$format" --dry-run -Werror "${files[@]}"; then
    echo "Some files are not formatted; scripts/check-format.sh --fix formats them." >&2
    exit 1
fi
echo "format: ${#files[@]} files as $format has them"
