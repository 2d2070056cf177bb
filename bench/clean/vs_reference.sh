#!/usr/bin/env bash
# `tessary clean` against the independent JavaScript reading of the same clean-ups
# (tests/conversion/reference/clean.mjs on node) on the same generated document: both as
# whole processes (read, decode, clean, write the JSON), run one after the other, three
# times (the best time of each is kept), so that a busy machine weighs on both alike.
# Prints wall and processor times and the two ratios.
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
"$build/bench/clean/bench_clean_gen" "$kind" "$size" "$input"

# Wall time and processor time (user + system) of one run: on a busy machine the
# processor time varies less.
run_timed() { # command...
  /usr/bin/time -f '%e %U %S' -o "$timing" "$@" >/dev/null
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$timing"
}
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
timing=$(mktemp)
trap 'rm -f "$input" "$timing"' EXIT

printf '%-12s %5s %-6s %15s %15s %11s\n' pipeline size mode "tessary wall/cpu" "node wall/cpu" \
  "ratio w/c"
for mode in mode1 mode2; do
  options=""
  [ "$mode" = mode1 ] && options=$mode1
  ours_wall= ours_cpu= theirs_wall= theirs_cpu=
  for run in 1 2 3; do
    read -r wall cpu < <(run_timed "$build/host/tessary" clean "$pipeline" "$flag" "$options" \
      "$input")
    ours_wall=$(best "$wall" "$ours_wall")
    ours_cpu=$(best "$cpu" "$ours_cpu")
    # The JavaScript reading takes the time stamp that names Excel's tables as an argument.
    read -r wall cpu < <(run_timed node "$root/tests/conversion/reference/clean.mjs" "$pipeline" \
      "$flag" "$options" "$input" 20260101123456789)
    theirs_wall=$(best "$wall" "$theirs_wall")
    theirs_cpu=$(best "$cpu" "$theirs_cpu")
  done
  printf '%-12s %3sMB %-6s %7ss/%5ss %7ss/%5ss %5s/%5s\n' "$kind" "$size" "$mode" \
    "$ours_wall" "$ours_cpu" "$theirs_wall" "$theirs_cpu" \
    "$(awk -v a="$ours_wall" -v b="$theirs_wall" 'BEGIN { printf "%.2f", a / b }')" \
    "$(awk -v a="$ours_cpu" -v b="$theirs_cpu" 'BEGIN { printf "%.2f", a / b }')"
done
