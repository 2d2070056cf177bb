#!/usr/bin/env bash
# Hostile clipboard owners against the components' reader (bench_clipboard_read, one
# GetClipboardHtml): an owner that lists N made-up targets before its HTML, for each N
# given, and one that sends zeros without end while announcing 1000 bytes. Prints the wall
# time, the maximum resident memory and what the reader said.
#
#   bench/clipboard/hostile.sh BUILD_DIR [N...]      (default 100000 200000)
#
# BUILD_DIR is a configured build folder with tests on; only `cmake --build` is run on it.
set -euo pipefail

build=${1:?usage: bench/clipboard/hostile.sh BUILD_DIR [N...]}
shift
counts=("${@:-100000}")
[ $# -gt 0 ] || counts=(100000 200000)
cmake --build "$build" --target clipboard_owner bench_clipboard_read >/dev/null
owner=$(realpath "$build/tests/clipboard/clipboard_owner")
reader=$(realpath "$build/bench/clipboard/bench_clipboard_read")

work=$(mktemp -d "${TMPDIR:-/tmp}/tessary-clipboard-hostile.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 number <&3
export DISPLAY=":$number"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
echo '<p>after the junk</p>' >"$work/page.html"

run() { # LABEL OWNER-FLAGS...
    local label=$1 owner_pid
    shift
    "$owner" "$@" text/html="$work/page.html" >"$work/owner.out" &
    owner_pid=$!
    for _ in $(seq 600); do grep -q ready "$work/owner.out" 2>/dev/null && break; sleep 0.05; done
    /usr/bin/time -v -o "$work/time" "$reader" >"$work/out" 2>&1 || true
    kill "$owner_pid" 2>/dev/null || true
    wait "$owner_pid" 2>/dev/null || true
    awk -F': ' -v label="$label" -v said="$(head -c 120 "$work/out")" '
        /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
        /Maximum resident set size/ { rss = $2 }
        END { printf "%-34s %7.2f s  %8d KB  %s\n", label, s, rss, said }' "$work/time"
}
for n in "${counts[@]}"; do
    run "$n made-up targets" --junk "$n"
done
run "endless zeros, 1000 announced" --endless --announce 1000 --chunk 4194304
