#!/usr/bin/env bash
# bench/player_export.sh [BUILD_DIR]: the mp4 export (and the other player formats) of the
# 999-frame 768 x 576 benchmark sheet beside the sheet movie's export, side by side in one run.
#
#  1. Builds (Release, XKD_BENCH=ON) the tool, the plug-in and the document program in BUILD_DIR
#     (default build-bench), unless they are there.
#  2. Writes the 999-frame document of ten layers at 768 x 576 (bench/tools/sheet_document.cpp).
#  3. Repeats XKD_BENCH_REPEATS times (default 5), in turn so that a drift in the machine's load
#     falls on every figure alike: `xkd export DOC` (mov) and `xkd export DOC --format mp4`, the
#     mp4 before the mov in even rounds and after it in odd ones; then, once per round, each
#     format of XKD_BENCH_FORMATS (default "mkv"; webm takes about ten times the mov export).
#     Every export uses the machine's cores as it would by default.
#  4. Prints the median wall time of each and its ratio to the mov export's median.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
repeats=${XKD_BENCH_REPEATS:-5}
formats=${XKD_BENCH_FORMATS:-"mkv"}

. "$root/bench/prepare.sh"
bench_prepare xkd-player-bench xkd-cli xkd xkd_sheet_document
doc=$("$build/xkd_sheet_document" "$scratch/documents" 999 LONG.KD)

# run NAME COMMAND...: appends "NAME SECONDS" to the results.
run() {
    local name=$1
    shift
    /usr/bin/time -f "%e" -o "$scratch/time" "$@" >/dev/null 2>"$scratch/err" ||
        { cat "$scratch/err" >&2; exit 1; }
    echo "$name $(cat "$scratch/time")" >>"$scratch/results"
}
export_as() {
    run "$1" "$build/xkd" export "$doc" --work "$scratch/work" --format "$1" --overwrite
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
for ((r = 1; r <= repeats; ++r)); do
    echo "round $r of $repeats" >&2
    if ((r % 2 == 0)); then export_as mp4; fi
    run mov "$build/xkd" export "$doc" --work "$scratch/work"
    if ((r % 2 == 1)); then export_as mp4; fi
    for f in $formats; do export_as "$f"; done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

python3 - "$scratch/results" "$(nproc)" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, seconds = line.split()
    runs.setdefault(name, []).append(float(seconds))
mov = statistics.median(runs["mov"])
print(f"999 frames of 768 x 576, {sys.argv[2]} cores; median wall time of the rounds")
print(f"{'format':<8} {'wall s':>8} {'x mov':>7}")
for name, times in runs.items():
    m = statistics.median(times)
    print(f"{name:<8} {m:8.2f} {m / mov:7.2f}")
PY
