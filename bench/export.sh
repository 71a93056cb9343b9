#!/usr/bin/env bash
# bench/export.sh [BUILD_DIR]: the whole export of a long sheet against FFmpeg encoding the same
# frames, side by side in one run.
#
#  1. Builds (Release, XKD_BENCH=ON) the tool, the plug-in and the two bench programs in
#     BUILD_DIR (default build-bench), unless they are there.
#  2. Writes, with src/authoring, a document of 999 distinct frames of ten layers at 768 x 576
#     (bench/tools/sheet_document.cpp) and one of 100 frames over the same pictures.
#  3. Dumps the 999 composed frames as raw ARGB (bench/tools/raw_frames.cpp: the library's own
#     load and composition, one frame per video sample, as the export compresses them).
#  4. Repeats, interleaved so that drifts in the machine's load touch every figure alike:
#       - FFmpeg on the raw frames with one thread:
#           ffmpeg -threads 1 -filter_threads 1 -f rawvideo -pix_fmt argb -s 768x576 -r 25
#                  -i FRAMES -c:v svq1 -g 1 -q:v 4 -threads 1 OUT.mov
#         (-q:v 4 is the quantiser the export uses for its quality 0x300, -g 1 makes every
#         picture intra as the export's are; FFmpeg's packets are then the export's, which the
#         script checks), and once more with FFmpeg's default threads;
#       - `xkd export` of the 999-frame document with XKD_THREADS=1 beside it (before it in even
#         rounds, after it in odd ones), on two cores (the encoder's and the calling thread's)
#         and on one; with XKD_THREADS=T for each other T of XKD_BENCH_THREADS (default
#         "2 3 8 all"), each on T cores (taskset; "all": every core and the default thread
#         count); and the 100-frame document at 1 thread and at each T.
#     Every command runs under /usr/bin/time, which gives its wall time and peak memory.
#  5. Prints the medians and the ratios: export / FFmpeg, 999 frames / 100 frames, and peak
#     memory against the stored pictures + 16 frame buffers + 64 MiB.
#
# Settings: XKD_BENCH_REPEATS (default 5), XKD_BENCH_THREADS, XKD_BENCH_PIN=0 to run without
# taskset, XKD_BENCH_JOBS (build jobs, default 4), XKD_BENCH_SCRATCH (default: a folder in
# /dev/shm, so reading the 1.7 GB of raw frames costs FFmpeg no disk).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
repeats=${XKD_BENCH_REPEATS:-5}
threads=${XKD_BENCH_THREADS:-"2 3 8 all"}
pin=${XKD_BENCH_PIN:-1}
cores=$(nproc)

command -v ffmpeg >/dev/null && [ -x /usr/bin/time ] || "$root/scripts/setup"

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXKD_BENCH=ON >/dev/null
fi
built=$(cmake --build "$build" -j "${XKD_BENCH_JOBS:-4}" --target xkd-cli xkd xkd_sheet_document \
    xkd_raw_frames 2>&1) || { echo "$built" >&2; exit 1; }

base=${XKD_BENCH_SCRATCH:-/dev/shm}
[ -d "$base" ] || base=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$base/xkd-export-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/documents" "$scratch/work"

doc999=$("$build/xkd_sheet_document" "$scratch/documents" 999 LONG.KD)
doc100=$("$build/xkd_sheet_document" "$scratch/documents" 100 SHORT.KD)
read -r samples width height stored < <("$build/xkd_raw_frames" "$doc999" "$scratch/frames.argb")
frameBytes=$((width * height * 4))

# run NAME CPUS COMMAND...: runs the command under /usr/bin/time (on CPUS cores when pinning)
# and appends "NAME SECONDS PEAK_KIB USER_SECONDS SYSTEM_SECONDS" to the results.
run() {
    local name=$1 cpus=$2
    shift 2
    local prefix=()
    if [ "$pin" = 1 ] && [ "$cpus" != all ]; then prefix=(taskset -c "0-$((cpus - 1))"); fi
    /usr/bin/time -f "%e %M %U %S" -o "$scratch/time" "${prefix[@]}" "$@" >/dev/null \
        2>"$scratch/err" ||
        { cat "$scratch/err" >&2; exit 1; }
    echo "$name $(cat "$scratch/time")" >>"$scratch/results"
}

# The environment of an export at `count` threads ("all": the default count).
threads_env() {
    if [ "$1" = all ]; then echo "-u XKD_THREADS"; else echo "XKD_THREADS=$1"; fi
}

ffmpeg_one_thread=(ffmpeg -v error -nostdin -y -threads 1 -filter_threads 1 -f rawvideo
    -pix_fmt argb -s "${width}x${height}" -r 25 -i "$scratch/frames.argb" -c:v svq1 -g 1 -q:v 4
    -threads 1 "$scratch/ffmpeg.mov")
# The same with FFmpeg's own thread defaults, for comparison (its SVQ1 encoder has no threads).
ffmpeg_default=(ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt argb -s "${width}x${height}"
    -r 25 -i "$scratch/frames.argb" -c:v svq1 -g 1 -q:v 4 "$scratch/ffmpeg-default.mov")

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
# The one-thread export runs right beside FFmpeg's one thread, before it in even rounds and after
# it in odd ones, so that a drift in the machine's load falls on both alike.
# XKD_THREADS=1 is one encoder thread, with the calling thread composing, converting and writing
# beside it: on two cores, and once more on a single core, where nothing can run beside the
# encoder.
export_one_thread() {
    run xkd-999-T1 2 env XKD_THREADS=1 "$build/xkd" export "$doc999" --work "$scratch/work" -y
    run xkd-999-T1-1core 1 env XKD_THREADS=1 "$build/xkd" export "$doc999" --work "$scratch/work" -y
}
for ((r = 1; r <= repeats; ++r)); do
    echo "round $r of $repeats" >&2
    if ((r % 2 == 0)); then export_one_thread; fi
    run ffmpeg-1-thread 1 "${ffmpeg_one_thread[@]}"
    if ((r % 2 == 1)); then export_one_thread; fi
    run ffmpeg-default all "${ffmpeg_default[@]}"
    for t in $threads; do
        [ "$t" = 1 ] && continue
        # shellcheck disable=SC2046 # the environment setting is meant to split
        run "xkd-999-T$t" "$t" env $(threads_env "$t") "$build/xkd" export "$doc999" \
            --work "$scratch/work" -y
    done
    for t in 1 $threads; do
        # shellcheck disable=SC2046
        run "xkd-100-T$t" "$([ "$t" = 1 ] && echo 2 || echo "$t")" env $(threads_env "$t") \
            "$build/xkd" export "$doc100" --work "$scratch/work" -y
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

# The two movies' video packets, compared byte for byte (FFmpeg's muxer stores them unchanged).
XKD_THREADS=1 "$build/xkd" export "$doc999" --work "$scratch/work" -y >"$scratch/movie-path"
packets() { ffmpeg -v error -i "$1" -map 0:0 -c copy -f data -; }
if cmp -s <(packets "$(cat "$scratch/movie-path")") <(packets "$scratch/ffmpeg.mov"); then
    same="the same bytes"
else
    same="DIFFERENT bytes"
fi

python3 - "$scratch/results" "$samples" "$stored" "$frameBytes" "$cores" "$same" <<'EOF'
import statistics, sys
results, samples, stored, frame_bytes, cores, same = sys.argv[1:]
samples, stored, frame_bytes = int(samples), int(stored), int(frame_bytes)
runs = {}
for line in open(results):
    name, seconds, peak, user, system = line.split()
    runs.setdefault(name, []).append((float(seconds), int(peak), float(user) + float(system)))
def seconds(name): return statistics.median(r[0] for r in runs[name])
def fastest(name): return min(r[0] for r in runs[name])
def cpu(name): return statistics.median(r[2] for r in runs[name])
def peak(name): return max(r[1] for r in runs[name])
ffmpeg = "ffmpeg-1-thread"
budget = stored + 16 * frame_bytes + 64 * 1024 * 1024
print(f"{samples} distinct frames, stored pictures {stored / 2**20:.1f} MiB, "
      f"frame {frame_bytes} bytes, {cores} cores")
print(f"video packets of xkd export and of FFmpeg: {same}")
print("wall time: median (fastest) of the rounds; x FFmpeg: against FFmpeg's one-thread median")
print(f"{'run':<16} {'wall s':>14} {'x FFmpeg':>9} {'CPU s':>7} {'peak MiB':>9} {'of budget':>10}")
for name in runs:
    print(f"{name:<16} {seconds(name):6.2f} ({fastest(name):5.2f}) "
          f"{seconds(name) / seconds(ffmpeg):9.3f} {cpu(name):7.2f} {peak(name) / 1024:9.1f} "
          f"{peak(name) * 1024 / budget:10.2f}")
print(f"memory budget (stored + 16 frames + 64 MiB): {budget / 2**20:.1f} MiB")
if "xkd-999-T1" in runs:
    print("one thread against FFmpeg's one thread (goal 1.0 at most): "
          f"wall {seconds('xkd-999-T1') / seconds(ffmpeg):.3f}, "
          f"fastest {fastest('xkd-999-T1') / fastest(ffmpeg):.3f}, "
          f"CPU time {cpu('xkd-999-T1') / cpu(ffmpeg):.3f}")
for t in sorted({n.split("-")[2] for n in runs if n.startswith("xkd-100-")}):
    long, short = f"xkd-999-{t}", f"xkd-100-{t}"
    if long in runs and short in runs:
        print(f"999 / 100 frames at {t}: {seconds(long) / seconds(short):.2f} (goal 8.5 to 11.5)")
EOF
