#!/usr/bin/env bash
# Checks the formatting, then builds and runs every test: once in the normal build, once under AddressSanitizer +
# UBSan, the host's and the transport's tests under ThreadSanitizer, then the fuzz target of the host's request
# path for a bounded time (clang's libFuzzer). Ends with one line: N passed, M failed, K skipped; each skipped
# case is named with its reason before it.
#   scripts/test.sh            all configurations
#   scripts/test.sh default    only the normal one (or: sanitize, tsan, fuzz)
# VELMORA_JOBS caps the build's jobs, VELMORA_TEST_JOBS the tests run side by side (both: the processors).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
presets=("$@")
((${#presets[@]})) || presets=(default sanitize tsan fuzz)

# What one ctest run reports in its JUnit file: "passed failed skipped" on the first line, then one line for each
# skipped case with the reason GoogleTest gave (the lines between "Skipped" and "[  SKIPPED ]").
summarize() {
    awk '
        function unescape(s) {
            gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
            gsub(/&amp;/, "\\&", s)
            return s
        }
        /<testcase / {
            name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
            status = $0; sub(/.*status="/, "", status); sub(/".*/, "", status)
            if (status == "run") passed++
            else if (status == "notrun") { skipped++; reason[skipped] = ""; skippedName[skipped] = unescape(name) }
            else if (status != "disabled") failed++
            inReason = 0
        }
        status == "notrun" && /\[  SKIPPED \]/ { inReason = 0 }
        status == "notrun" && inReason { line = unescape($0); sub(/^[ \t]+/, "", line)
                                         reason[skipped] = reason[skipped] (reason[skipped] == "" ? "" : " ") line }
        status == "notrun" && /: Skipped$/ { inReason = 1 }
        END {
            printf "%d %d %d\n", passed, failed, skipped
            for (i = 1; i <= skipped; ++i)
                printf "skipped: %s: %s\n", skippedName[i], reason[i] == "" ? "(no reason given)" : reason[i]
        }' "$1"
}

# The formatting first, with the one clang-format the set-up installs: a misformatted file costs no build.
scripts/setup.sh packages
echo "== format"
scripts/check-format.sh

# A full disk shows up later as compiler errors on files that are fine: say it first, in words. The figures are
# what each build tree takes from nothing (the build's temporary files go to the same disk here); trees that exist
# already need less, so this only warns.
declare -A tree_gb=([default]=4 [sanitize]=6 [tsan]=2 [fuzz]=1)
need=0
for preset in "${presets[@]}"; do need=$((need + ${tree_gb[$preset]:-4})); done
mkdir -p "$here/build"
free_gb=$(($(df --output=avail -k "$here/build" | tail -1) / 1024 / 1024))
if ((free_gb < need)); then
    echo "warning: $free_gb GB free on the disk of $here/build; building ${presets[*]} from nothing takes about" \
        "$need GB" >&2
fi

passed=0
failed=0
skipped=0
status=0
for preset in "${presets[@]}"; do
    echo "== $preset: build"
    scripts/setup.sh "$preset"
    echo "== $preset: test"
    junit="$here/build/$preset/test-results.xml"
    rm -f "$junit"
    ctest --preset "$preset" -j "${VELMORA_TEST_JOBS:-$(nproc)}" --output-junit "$junit" || status=$?
    if [[ -f $junit ]]; then
        mapfile -t report < <(summarize "$junit")
        read -r p f s <<<"${report[0]}"
        passed=$((passed + p))
        failed=$((failed + f))
        skipped=$((skipped + s))
        printf '%s\n' "${report[@]:1}"
    fi
    # A configuration that failed ends the run; the count says how far it got.
    ((status == 0)) || break
done
echo "$passed passed, $failed failed, $skipped skipped"
exit "$status"
