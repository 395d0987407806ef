#!/usr/bin/env bash
# Adds to the fuzz corpus kept in the tree (tests/fuzz/corpus) the inputs of the last fuzz runs that reach code
# the kept ones do not: libFuzzer's merge takes an input only when it adds coverage, so the corpus stays small.
# Run after scripts/test.sh fuzz (or ctest --preset fuzz), then commit what it added.
#   scripts/fuzz-corpus.sh            merge build/fuzz's corpus and seeds into the kept one
#   scripts/fuzz-corpus.sh --minimise make the kept corpus afresh: the smallest set with the same coverage
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
target=build/fuzz/tests/fuzz/velmora_fuzz_requestpath
kept=tests/fuzz/corpus
found=(build/fuzz/tests/fuzz/corpus build/fuzz/tests/fuzz/seeds)
if [[ ! -x $target ]]; then
    echo "no fuzz target at $target; scripts/setup.sh fuzz builds it" >&2
    exit 1
fi
export QT_NO_GLIB=1 QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1
mkdir -p "$kept"
before=$(find "$kept" -type f | wc -l)
if [[ "${1:-}" == "--minimise" ]]; then
    fresh=$(mktemp -d)
    trap 'rm -rf "$fresh"' EXIT
    "$target" -merge=1 -max_len=65536 -timeout=20 -rss_limit_mb=4096 "$fresh" "$kept" "${found[@]}"
    find "$kept" -type f -delete
    cp "$fresh"/* "$kept"/
else
    "$target" -merge=1 -max_len=65536 -timeout=20 -rss_limit_mb=4096 "$kept" "${found[@]}"
fi
after=$(find "$kept" -type f | wc -l)
echo "fuzz corpus: $before inputs before, $after now in $kept"
