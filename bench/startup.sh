#!/usr/bin/env bash
# bench/startup.sh BASELINE_BUILD [BUILD_DIR]: the part of a process's time that its libraries
# cost at start, as whole runs of two builds side by side: the tool of BUILD_DIR (default
# build-bench, Release, XKD_BENCH=ON, built unless it is) against the tool of BASELINE_BUILD (for
# instance the same tree configured with -DXKD_SYSTEM_FFMPEG=ON). Interleaved pairs, the baseline
# first in odd pairs and second in even ones, all on processors XKD_BENCH_CPUS (default 6-13):
#   - `xkd --version` and `xkd info` of the 100-frame document (bench/tools/sheet_document.cpp);
#   - `xkd export` of it with XKD_THREADS=8;
#   - `xkd export` of the 999-frame document with XKD_THREADS=1 (XKD_BENCH_LONG_PAIRS pairs,
#     default 3; 0 leaves it out), where the SVQ1 encoder is nearly all of the time.
# Prints for each the medians, the median of the pairs' differences and how many pairs the new
# build won, and checks that both builds wrote the same movie bytes (SOURCE_DATE_EPOCH fixed).
# Settings: XKD_BENCH_PAIRS (default 12), XKD_BENCH_CPUS, XKD_BENCH_LONG_PAIRS,
# XKD_BENCH_SHOW_PAIRS=1 to print every pair.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
baseline=${1:?usage: bench/startup.sh BASELINE_BUILD [BUILD_DIR]}
build=${2:-$root/build-bench}
pairs=${XKD_BENCH_PAIRS:-12}
longPairs=${XKD_BENCH_LONG_PAIRS:-3}
cpus=${XKD_BENCH_CPUS:-6-13}
export SOURCE_DATE_EPOCH=1700000000

. "$root/bench/prepare.sh"
bench_prepare xkd-startup-bench xkd-cli xkd xkd-share xkd_sheet_document
doc100=$("$build/xkd_sheet_document" "$scratch/documents" 100 SHORT.KD)
doc999=$("$build/xkd_sheet_document" "$scratch/documents" 999 LONG.KD)

# run_ms TOOL ARGS...: the wall time of one pinned run, in milliseconds.
run_ms() {
    local start end
    start=$(date +%s%N)
    taskset -c "$cpus" "$@" >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

# measure NAME PAIRS THREADS ARGS... ({} stands for the tool): NAME's interleaved pairs.
measure() {
    local name=$1 n=$2 threads=$3 i old new
    shift 3
    : >"$scratch/$name"
    for ((i = 1; i <= n; i++)); do
        if ((i % 2)); then
            old=$(XKD_THREADS=$threads run_ms "$baseline/xkd" "${@//\{\}/old}")
            new=$(XKD_THREADS=$threads run_ms "$build/xkd" "${@//\{\}/new}")
        else
            new=$(XKD_THREADS=$threads run_ms "$build/xkd" "${@//\{\}/new}")
            old=$(XKD_THREADS=$threads run_ms "$baseline/xkd" "${@//\{\}/old}")
        fi
        echo "$old $new" >>"$scratch/$name"
    done
    awk -v name="$name" '
        function median(a, n,   i, j, t) {
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        { o[NR] = $1 / 1000; w[NR] = $2 / 1000; d[NR] = ($1 - $2) / 1000; won += $2 < $1
          pairs = pairs sprintf(" %.0f/%.0f", $1 / 1000, $2 / 1000) }
        END {
            if (ENVIRON["XKD_BENCH_SHOW_PAIRS"] == 1) print name ", baseline/new ms:" pairs
            printf "%-26s baseline %9.1f ms  new %9.1f ms  new faster by %8.1f ms (median of %d pairs; %d won)  new/baseline %.3f\n",
                name, median(o, NR), median(w, NR), median(d, NR), NR, won, median(w, NR) / median(o, NR)
        }' "$scratch/$name"
}

echo "load before: $(uptime)"
measure version "$pairs" 8 --version
measure info "$pairs" 8 info "$doc100"
measure "export 100, 8 threads" "$pairs" 8 export "$doc100" -o "$scratch/work/short-{}.mov" -y -q
if [ "$longPairs" -gt 0 ]; then
    measure "export 999, 1 thread" "$longPairs" 1 export "$doc999" -o "$scratch/work/long-{}.mov" -y -q
fi
echo "load after: $(uptime)"
for movie in "$scratch"/work/*-old.mov; do
    if cmp -s "$movie" "${movie%-old.mov}-new.mov"; then
        echo "$(basename "${movie%-old.mov}"): the same bytes ($(stat -c %s "$movie") bytes)"
    else
        echo "$(basename "${movie%-old.mov}"): the movies differ" >&2
        exit 1
    fi
done
