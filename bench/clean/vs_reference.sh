#!/usr/bin/env bash
# `tessary clean` against the independent JavaScript reading of the same clean-ups
# (tests/conversion/reference/clean.mjs on node) on the same generated document: both as
# whole processes (read, decode, clean, write the JSON), run one after the other, three
# times (the best time of each is kept), so that a busy machine weighs on both alike.
#
# usage: bench/clean/vs_reference.sh [BUILD_DIR] [KIND] [SIZE_MB]
#        (default: build-bench, word-paste, 20)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-bench}
kind=${2:-word-paste}
size=${3:-20}
pipeline=${kind%%-*}
flag=paste
[ "$kind" = word-import ] && flag=import
if [ "$pipeline" = word ]; then
  mode1="optimizemode:1;opt1vml:1;opt1absolute:1;opt1space:1;opt1eq:1;opt1margin:1;pagewidth:1;pagemargin:1;pageeffect:1;pagescroll:1"
else
  mode1="optimizemode:1;opt1vml:1;opt1space:1;opt1table:1;opt1overflow:1"
fi
input=$(mktemp)
trap 'rm -f "$input"' EXIT
"$build/bench/clean/bench_clean_gen" "$kind" "$size" "$input"

seconds() { # command...
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

printf '%-12s %5s %-6s %9s %9s %7s\n' pipeline size mode tessary node ratio
for mode in mode1 mode2; do
  options=""
  [ "$mode" = mode1 ] && options=$mode1
  ours=
  theirs=
  for run in 1 2 3; do
    ours=$(best "$(seconds "$build/host/tessary" clean "$pipeline" "$flag" "$options" "$input")" "$ours")
    theirs=$(best "$(seconds node "$root/tests/conversion/reference/clean.mjs" "$pipeline" "$flag" \
      "$options" "$input")" "$theirs")
  done
  printf '%-12s %3sMB %-6s %8ss %8ss %7s\n' "$kind" "$size" "$mode" "$ours" "$theirs" \
    "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')"
done
