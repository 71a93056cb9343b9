#!/usr/bin/env bash
# `xkd collection plan` over N tiny documents (default 10,000): one small document made with
# `xkd make` and copied N times into folders of 100, with a non-document beside every tenth, then
# planned; prints the time in all and per document.
# Usage: bench/collection/plan_bench.sh [XKD] [N]   (XKD default build/xkd)
set -euo pipefail
cd "$(dirname "$0")/../.."
xkd=$(realpath "${1:-build/xkd}")
count=${2:-10000}
work=$(mktemp -d "${TMPDIR:-/tmp}/xkd-plan-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cat > "$work/tiny.json" <<JSON
{"header": {"date": "2026-12-26", "time": "12:00"},
 "pictures": [{"name": "a", "file": "$PWD/examples/ball1.png"}],
 "sheets": [{"frames": [["a"], ["a"]]}]}
JSON
"$xkd" make "$work/tiny.json" -o "$work/tiny.kd" >/dev/null
for ((i = 0; i < count; ++i)); do
  folder="$work/coll/f$((i / 100))"
  [ -d "$folder" ] || mkdir -p "$folder"
  cp "$work/tiny.kd" "$folder/d$i.kd"
  if ((i % 10 == 0)); then echo "notes $i" > "$folder/n$i.txt"; fi
done
size=$(stat -c %s "$work/tiny.kd")
start=$(date +%s.%N)
"$xkd" collection plan "$work/coll" -o "$work/plan.jsonl" -q >/dev/null
end=$(date +%s.%N)
documents=$(grep -c '"kind":"document"' "$work/plan.jsonl")
python3 - "$start" "$end" "$documents" "$size" <<'PY'
import sys
start, end, documents, size = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
took = end - start
print(f"plan of {documents} documents of {size} bytes: {took:.2f} s, {1000 * took / documents:.3f} ms a document")
PY
