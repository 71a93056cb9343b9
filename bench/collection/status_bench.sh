#!/usr/bin/env bash
# bench/collection/status_bench.sh [BUILD_DIR]: the time and memory of `xkd collection status`
# over a collection of 100,000 documents whose ledgers hold 100,000 records (about six outputs
# each, with the catalogue), as make_collection.py writes them: four shares of two task
# processes each, one document in 97 failed once and done later, the rest pending. The tool is
# BUILD_DIR's (default build-bench, Release, XKD_BENCH=ON, built unless it is). Prints the
# median wall time of XKD_BENCH_RUNS runs (default 7), each taken hot (the files cached), and
# the peak resident memory; fails when the median exceeds XKD_BENCH_LIMIT_MS (default 1000) or
# the counts are not those written. XKD_BENCH_DOCUMENTS and XKD_BENCH_RECORDS change the sizes.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
runs=${XKD_BENCH_RUNS:-7}
limit=${XKD_BENCH_LIMIT_MS:-1000}
documents=${XKD_BENCH_DOCUMENTS:-100000}
records=${XKD_BENCH_RECORDS:-100000}

. "$root/bench/prepare.sh"
bench_prepare xkd-status-bench xkd-cli
out=$scratch/work/collection
python3 "$root/bench/collection/make_collection.py" "$out" "$documents" "$records"
echo "plan $(du -h "$out/plan.jsonl" | cut -f1), ledgers $(du -sh "$out/ledger" | cut -f1)" \
    "in $(ls "$out/ledger" | wc -l) files, $(cat "$out"/ledger/* | wc -l) records"

"$build/xkd" collection status "$out" --json >"$scratch/status.json" || true
python3 - "$scratch/status.json" "$documents" "$records" <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
documents, records = int(sys.argv[2]), int(sys.argv[3])
failedOnce = sum(1 for i in range(documents) if i % 97 == 7)
print(f"status: {s['done']} done, {s['failed']} failed, {s['pending']} pending, {s['skipped']} skipped")
assert s["documents"] == documents and s["failed"] == 0 and s["skipped"] == documents // 50
assert s["done"] + s["pending"] == documents and records - failedOnce <= s["done"] <= records
PY

times=()
peak=0
for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "%e %M" -o "$scratch/time" "$build/xkd" collection status "$out" >/dev/null ||
        true
    read -r seconds kilobytes < <(tail -n 1 "$scratch/time")
    times+=("$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 1000 }')")
    ((kilobytes > peak)) && peak=$kilobytes
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
echo "xkd collection status: median ${median} ms of $runs runs (${times[*]} ms)," \
    "peak $((peak / 1024)) MiB"
((median <= limit)) || { echo "slower than ${limit} ms" >&2; exit 1; }
