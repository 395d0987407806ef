#!/usr/bin/env bash
# The main job: builds the host and the tools alone (preset app: no tests, no benchmarks, none of their packages),
# makes the demo in a private folder and opens the host's catalog window on its catalog, from which the tools start
# (Tools menu). Without a display, or in CI (CI=true), it serves the catalog without a window instead, lists it with
# the velmora verbs and runs Batch Classifier on a scripted selection. Its first line says which of the two it runs.
#   scripts/demo.sh             the folder is removed at the end
#   scripts/demo.sh --keep      the folder is kept and named at the end
#   scripts/demo.sh --scripted  the scripted run even when there is a display
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
keep=0
scripted=0
window=0
for arg in "$@"; do
    case "$arg" in
        --keep) keep=1 ;;
        --scripted) scripted=1 ;;
        *) echo "usage: scripts/demo.sh [--keep] [--scripted]" >&2; exit 2 ;;
    esac
done

if ((scripted)); then
    mode="the scripted demo (asked for with --scripted)"
elif [[ "${CI:-}" == "true" ]]; then
    mode="the scripted demo (CI=true: nobody is at a screen)"
elif [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    mode="the scripted demo (no display: neither DISPLAY nor WAYLAND_DISPLAY is set)"
else
    mode="the catalog window"
    window=1
fi
echo "demo: runs $mode"

"$here/scripts/setup.sh" app
velmora="$here/build/app/host/velmora"

work="$(mktemp -d "${TMPDIR:-/tmp}/velmora-demo.XXXXXX")"
# Qt's own runtime folder, when the session has none, so that no program warns that XDG_RUNTIME_DIR is unset.
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
    export XDG_RUNTIME_DIR="$work/xdg-runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
fi
host_pid=""
cleanup() {
    local rc=$?
    if [[ -n "$host_pid" ]] && kill -0 "$host_pid" 2>/dev/null; then
        kill -TERM "$host_pid" 2>/dev/null || true
        wait "$host_pid" 2>/dev/null || true
    fi
    exec 3<&- 2>/dev/null || true
    if ((keep)); then
        echo "demo folder: $work"
    else
        rm -rf "$work"
    fi
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

demo="$work/demo"
export VELMORA_DRIVES="$demo/drives"
run=(--runtime-dir "$work/run")

"$velmora" make-demo "$demo"

if ((window)); then
    # A person is there: the window is the demo. The tools it starts find this host through its runtime folder.
    echo "demo: the catalog window shows the demo catalog; close it to end the demo"
    "$velmora" "${run[@]}" window --state-dir "$work/state" "$demo/Demo.vcat"
    exit $?
fi

# The host says when it is ready on its standard output; a fifo lets us wait for exactly that line.
mkfifo "$work/host.out"
"$velmora" "${run[@]}" serve --state-dir "$work/state" "$demo/Demo.vcat" >"$work/host.out" 2>"$work/host.err" &
host_pid=$!
exec 3<"$work/host.out"
if ! read -r -t 60 ready <&3 || [[ "$ready" != "velmora: serving "* ]]; then
    echo "demo: the host did not start:" >&2
    cat "$work/host.err" >&2
    exit 1
fi
echo "$ready"

echo "== catalogs"
"$velmora" "${run[@]}" catalogs
echo "== records"
"$velmora" "${run[@]}" records
echo "== categories"
"$velmora" "${run[@]}" categories
echo "== status values"
"$velmora" "${run[@]}" status-values

# The tools find the host through the same runtime folder. A tool without a window shows a box only
# when something is wrong; without a display nobody could answer it, so it gets a time limit.
export VELMORA_RUNTIME_DIR="$work/run"
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then export QT_QPA_PLATFORM=offscreen; fi
tools="$here/build/app/tools"
id_of() { "$velmora" "${run[@]}" records | awk -v name="$1" '$2 == name { print $1; exit }'; }

echo "== Batch Classifier: Harbor.png and Poster.eps get Seasons\Autumn and Print"
"$velmora" "${run[@]}" select-records "$(id_of Harbor.png)" "$(id_of Poster.eps)"
"$velmora" "${run[@]}" select-categories 'Seasons\Autumn' 'Print'
timeout 60 "$tools/editors/BatchClassifier/BatchClassifier"
"$velmora" "${run[@]}" records

"$velmora" "${run[@]}" quit
wait "$host_pid"
host_pid=""
cat <&3
