#!/usr/bin/env bash
# Memory of large uploads: one picture of PICTURE_MIB (1536 by default) through
# `LocalUpload` (`tessary script` page) and one file of FILE_MB (5000 by default, sparse
# with known bytes at its start, around 4 GiB and at its end) through the upload control
# (`bench_chunked_control`) at 8 MiB and 1 GiB blocks, both to `tessary receiver` on
# 127.0.0.1. Reports wall time and maximum resident set size (`/usr/bin/time -v`) of the
# uploading process, and checks every stored copy against its source by SHA-256.
#
#   bench/upload/memory.sh BUILD_DIR
#
# Needs room for the sources and the stored copies in TMPDIR (about 13 GB by default).
set -euo pipefail

build=${1:?usage: bench/upload/memory.sh BUILD_DIR}
picture_mib=${PICTURE_MIB:-1536}
file_mb=${FILE_MB:-5000}
cmake --build "$build" --target tessary bench_chunked_control >/dev/null
tessary=$(realpath "$build/host/tessary")
control=$(realpath "$build/bench/chunked/bench_chunked_control")

work=$(mktemp -d "${TMPDIR:-/tmp}/tessary-upload-memory.XXXXXX")
receiver_pid=
cleanup() {
    if [ -n "$receiver_pid" ]; then
        kill -TERM "$receiver_pid" 2>/dev/null || true
        wait "$receiver_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/store"
"$tessary" receiver --port 0 --folder "$work/store" --max-body-mb $((file_mb + 2048)) \
    >"$work/receiver.out" 2>"$work/receiver.err" &
receiver_pid=$!
for _ in $(seq 200); do
    grep -q '^listening on ' "$work/receiver.out" 2>/dev/null && break
    sleep 0.05
done
base=$(sed -n 's/^listening on \(http:[^ ]*\)$/\1/p' "$work/receiver.out")
[ -n "$base" ] || { echo "receiver did not start" >&2; cat "$work/receiver.err" >&2; exit 1; }

wall() { awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
         for (i = 1; i <= n; i++) s = s * 60 + t[i]; printf "%.1f", s }' "$1"; }
rss_mb() { awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$1"; }

# The one stored file matches the source; the store is emptied for the next run.
check_store() {
    local stored
    stored=$(find "$work/store" -maxdepth 1 -type f ! -name '.*' | head -1)
    [ -n "$stored" ] || { echo "$2: nothing stored" >&2; exit 1; }
    [ "$(sha256sum <"$stored" | cut -d' ' -f1)" = "$1" ] ||
        { echo "$2: the stored copy differs from its source" >&2; exit 1; }
    find "$work/store" -mindepth 1 -delete
}

echo "picture of $picture_mib MiB (random bytes) through LocalUpload"
head -c "$((picture_mib * 1024 * 1024))" /dev/urandom >"$work/big.png"
picture_sum=$(sha256sum <"$work/big.png" | cut -d' ' -f1)
cat >"$work/page.js" <<JS
var o = new ActiveXObject("Orvanta.Tessarex");
o.SendUrl = "${base}upload?bench=1";
o.LocalExt = "png";
o.LocalSize = "$((picture_mib * 1024 + 1))";
o.LocalUpload('<img src="file://$work/big.png">');
var done = waitFor(function () { return o.Status == "ok"; }, 1200000);
print("done=" + done + " error=[" + o.Error + "] saved=[" + o.SavedFiles + "]");
JS
sync
/usr/bin/time -v -o "$work/page.time" "$tessary" script --upload-without-asking "$work" "$work/page.js" >"$work/page.out"
grep -q 'done=true error=\[\] saved=\[.' "$work/page.out" ||
    { echo "LocalUpload failed:" >&2; cat "$work/page.out" >&2; exit 1; }
check_store "$picture_sum" "LocalUpload"
rm -f "$work/big.png"
printf '%-44s %8s s %8s MB\n' "tessary script, LocalUpload of $picture_mib MiB" \
    "$(wall "$work/page.time")" "$(rss_mb "$work/page.time")"

echo "file of $file_mb MB (sparse, marked) through the upload control"
python3 - "$work/big.bin" "$((file_mb * 1000 * 1000))" <<'PY'
import os, sys
path, size = sys.argv[1], int(sys.argv[2])
mark = b"bytes past four gibibytes"
with open(path, "wb") as f:
    f.truncate(size)
    for at in (0, (4 << 30) - 7, (4 << 30) + (8 << 20) - 3, size - len(mark)):
        if 0 <= at <= size - len(mark):
            f.seek(at)
            f.write(mark)
PY
file_sum=$(sha256sum <"$work/big.bin" | cut -d' ' -f1)
for kb in 8192 1048576; do
    sync
    /usr/bin/time -v -o "$work/control.time" "$control" "$work/big.bin" "${base}upload?bench=1" \
        "$kb" >"$work/control.out"
    check_store "$file_sum" "control, $kb KB blocks"
    printf '%-44s %8s s %8s MB\n' "upload control, $file_mb MB, $kb KB blocks" \
        "$(wall "$work/control.time")" "$(rss_mb "$work/control.time")"
done
