#!/usr/bin/env bash
# bench/export.sh [BUILD_DIR]: the whole export of a long sheet against FFmpeg encoding the same
# frames, side by side in one run.
#
#  1. Builds (Release, XKD_BENCH=ON) the tool, the plug-in and the two bench programs in
#     BUILD_DIR (default build-bench), unless they are there.
#  2. Writes, with src/authoring, a document of 999 distinct frames of ten layers at 768 x 576
#     (bench/tools/sheet_document.cpp), one of 100 frames over the same pictures, and one of a
#     walk cycle and holds over them (999 frames, 884 runs, 224 distinct frames).
#  3. Dumps the composed frames of the distinct and the walk sheets as raw ARGB
#     (bench/tools/raw_frames.cpp: the library's own load and composition, one frame per video
#     sample, as the export adds them).
#  4. Repeats, interleaved so that drifts in the machine's load touch every figure alike, each run
#     pinned to the processors that were idlest just before it:
#       - FFmpeg on the raw frames with one thread:
#           ffmpeg -threads 1 -filter_threads 1 -f rawvideo -pix_fmt argb -s 768x576 -r 25
#                  -i FRAMES -sws_flags bicubic+bitexact+accurate_rnd -c:v svq1 -g 1 -q:v 4
#                  -threads 1 OUT.mov
#         (the conversion is the export's, -q:v 4 is the quantiser the export uses for its quality 0x300, -g 1 makes every
#         picture intra as the export's are; FFmpeg's packets are then the export's, which the
#         script checks), and once more with FFmpeg's default threads;
#       - `xkd export` of the 999-frame document with XKD_THREADS=1 beside it (before it in even
#         rounds, after it in odd ones), on two cores (the encoder's and the calling thread's)
#         and on one; with XKD_THREADS=T for each other T of XKD_BENCH_THREADS (default
#         "2 3 8 all"), each on T cores (taskset; "all": every core and the default thread
#         count); and the 100-frame document at 1 thread and at each T, right before and right
#         after the 999-frame export at T;
#       - the walk sheet: FFmpeg with one thread on its samples' frames, `xkd export` of it with
#         XKD_THREADS=1 on two cores beside it, and with the default thread count on 8 cores;
#         the distinct sheet with the default count on 8 cores;
#       - `xkd frames` of the walk sheet, and, when XKD_BENCH_BASELINE names the xkd tool of an
#         earlier build, that tool's `xkd frames` of it beside it.
#     Every command runs under /usr/bin/time, which gives its wall time and peak memory.
#  5. Prints the medians and the ratios: export / FFmpeg, 999 frames / 100 frames (also each
#     round's 999-frame run against the two 100-frame runs beside it), frames / the
#     baseline's frames, and peak memory against the stored pictures + 16 frame buffers + 64 MiB
#     and against the export's budget of 256 MiB.
#
# Settings: XKD_BENCH_REPEATS (default 5), XKD_BENCH_THREADS, XKD_BENCH_BASELINE, XKD_BENCH_PIN=0 to run without
# taskset, XKD_BENCH_JOBS (build jobs, default 4), XKD_BENCH_SCRATCH (default: a folder in
# /dev/shm, so reading the 1.7 GB of raw frames costs FFmpeg no disk).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
repeats=${XKD_BENCH_REPEATS:-5}
threads=${XKD_BENCH_THREADS:-"2 3 8 all"}
pin=${XKD_BENCH_PIN:-1}
cores=$(nproc)

. "$root/bench/prepare.sh"
bench_prepare xkd-export-bench xkd-cli xkd xkd_sheet_document xkd_raw_frames

doc999=$("$build/xkd_sheet_document" "$scratch/documents" 999 LONG.KD)
doc100=$("$build/xkd_sheet_document" "$scratch/documents" 100 SHORT.KD)
docWalk=$("$build/xkd_sheet_document" "$scratch/documents" 999 WALK.KD walk)
read -r samples width height stored < <("$build/xkd_raw_frames" "$doc999" "$scratch/frames.argb")
read -r walkSamples _ < <("$build/xkd_raw_frames" "$docWalk" "$scratch/walk.argb")
baseline=${XKD_BENCH_BASELINE:-}
frameBytes=$((width * height * 4))

# idlest_cores N: the N processors that were idlest over the last half second, as a taskset list.
# On a machine that others share, a run pinned to fixed processors would land on busy ones.
idlest_cores() {
    python3 - "$1" <<'PY'
import sys, time
def idle():
    out = {}
    for line in open("/proc/stat"):
        if line.startswith("cpu") and line[3] != " ":
            f = line.split()
            v = list(map(int, f[1:]))
            out[int(f[0][3:])] = (sum(v), v[3] + v[4])
    return out
a = idle(); time.sleep(0.5); b = idle()
share = {c: (b[c][1] - a[c][1]) / max(1, b[c][0] - a[c][0]) for c in a}
print(",".join(str(c) for c in sorted(sorted(share, key=lambda c: -share[c])[: int(sys.argv[1])])))
PY
}

# run NAME CPUS COMMAND...: runs the command under /usr/bin/time (on CPUS cores when pinning)
# and appends "NAME SECONDS PEAK_KIB USER_SECONDS SYSTEM_SECONDS" to the results.
run() {
    local name=$1 cpus=$2
    shift 2
    local prefix=()
    if [ "$pin" = 1 ] && [ "$cpus" != all ]; then prefix=(taskset -c "$(idlest_cores "$cpus")"); fi
    /usr/bin/time -f "%e %M %U %S" -o "$scratch/time" "${prefix[@]}" "$@" >/dev/null \
        2>"$scratch/err" ||
        { cat "$scratch/err" >&2; exit 1; }
    echo "$name $(cat "$scratch/time")" >>"$scratch/results"
}

# The environment of an export at `count` threads ("all": the default count).
threads_env() {
    if [ "$1" = all ]; then echo "-u XKD_THREADS"; else echo "XKD_THREADS=$1"; fi
}

# The export converts its frames with libswscale's bit-exact bicubic conversion; FFmpeg is asked
# for the same, so that both encode the same pictures.
swsFlags=bicubic+bitexact+accurate_rnd
ffmpeg_one_thread=(ffmpeg -v error -nostdin -y -threads 1 -filter_threads 1 -f rawvideo
    -pix_fmt argb -s "${width}x${height}" -r 25 -i "$scratch/frames.argb" -sws_flags "$swsFlags" -c:v svq1 -g 1 -q:v 4
    -threads 1 "$scratch/ffmpeg.mov")
ffmpeg_walk=(ffmpeg -v error -nostdin -y -threads 1 -filter_threads 1 -f rawvideo -pix_fmt argb
    -s "${width}x${height}" -r 25 -i "$scratch/walk.argb" -sws_flags "$swsFlags" -c:v svq1 -g 1 -q:v 4 -threads 1
    "$scratch/ffmpeg-walk.mov")
# The same with FFmpeg's own thread defaults, for comparison (its SVQ1 encoder has no threads).
ffmpeg_default=(ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt argb -s "${width}x${height}"
    -r 25 -i "$scratch/frames.argb" -sws_flags "$swsFlags" -c:v svq1 -g 1 -q:v 4 "$scratch/ffmpeg-default.mov")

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
walk_one_thread() {
    run xkd-walk-T1 2 env XKD_THREADS=1 "$build/xkd" export "$docWalk" --work "$scratch/work" -y
}
# xkd frames of the walk sheet, and the baseline's beside it, in turn first.
walk_frames() {
    local tools=("$build/xkd")
    [ -n "$baseline" ] && tools+=("$baseline")
    if ((r % 2 == 0)) && [ -n "$baseline" ]; then tools=("$baseline" "$build/xkd"); fi
    for tool in "${tools[@]}"; do
        local name=xkd-frames-walk
        [ "$tool" = "$baseline" ] && name=baseline-frames-walk
        rm -rf "$scratch/frames-out"
        run "$name" all "$tool" frames "$docWalk" --out "$scratch/frames-out"
    done
}
for ((r = 1; r <= repeats; ++r)); do
    echo "round $r of $repeats" >&2
    if ((r % 2 == 0)); then export_one_thread; fi
    run ffmpeg-1-thread 1 "${ffmpeg_one_thread[@]}"
    if ((r % 2 == 1)); then export_one_thread; fi
    if ((r % 2 == 0)); then walk_one_thread; fi
    run ffmpeg-walk-1-thread 1 "${ffmpeg_walk[@]}"
    if ((r % 2 == 1)); then walk_one_thread; fi
    run xkd-walk-8cores 8 env -u XKD_THREADS "$build/xkd" export "$docWalk" --work "$scratch/work" -y
    run xkd-999-8cores 8 env -u XKD_THREADS "$build/xkd" export "$doc999" --work "$scratch/work" -y
    walk_frames
    run ffmpeg-default all "${ffmpeg_default[@]}"
    run xkd-100-T1 2 env XKD_THREADS=1 "$build/xkd" export "$doc100" --work "$scratch/work" -y
    # The 999-frame export at T threads between two 100-frame ones at T, so that each round's
    # ratio compares runs made seconds apart, whatever the machine's speed did meanwhile.
    for t in $threads; do
        [ "$t" = 1 ] && continue
        # shellcheck disable=SC2046 # the environment setting is meant to split
        run "xkd-100-T$t" "$t" env $(threads_env "$t") "$build/xkd" export "$doc100" \
            --work "$scratch/work" -y
        # shellcheck disable=SC2046
        run "xkd-999-T$t" "$t" env $(threads_env "$t") "$build/xkd" export "$doc999" \
            --work "$scratch/work" -y
        # shellcheck disable=SC2046
        run "xkd-100-T$t" "$t" env $(threads_env "$t") "$build/xkd" export "$doc100" \
            --work "$scratch/work" -y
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
# The walk sheet's, each distinct frame compressed once, against FFmpeg encoding every sample.
XKD_THREADS=1 "$build/xkd" export "$docWalk" --work "$scratch/work" -y >"$scratch/movie-path"
if cmp -s <(packets "$(cat "$scratch/movie-path")") <(packets "$scratch/ffmpeg-walk.mov"); then
    same="$same; walk sheet: the same bytes"
else
    same="$same; walk sheet: DIFFERENT bytes"
fi

python3 - "$scratch/results" "$samples" "$stored" "$frameBytes" "$cores" "$same" "$walkSamples" <<'EOF'
import statistics, sys
results, samples, stored, frame_bytes, cores, same, walk_samples = sys.argv[1:]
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
print(f"walk sheet: 999 frames, {walk_samples} samples")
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
def ratio(name, against, goal):
    if name in runs and against in runs:
        print(f"{name} / {against}: {seconds(name) / seconds(against):.3f} (goal {goal}), "
              f"peak {peak(name) / 1024:.1f} MiB")
ratio("xkd-walk-T1", "ffmpeg-walk-1-thread", "0.35 at most")
ratio("xkd-walk-8cores", "ffmpeg-walk-1-thread", "0.08 at most")
ratio("xkd-999-8cores", ffmpeg, "0.25 at most, within 256 MiB")
ratio("xkd-frames-walk", "baseline-frames-walk", "0.5 at most")
for name in runs:
    if name.startswith("xkd-") and "frames" not in name and peak(name) > 256 * 1024:
        print(f"{name}: peak {peak(name) / 1024:.1f} MiB, beyond the 256 MiB budget")
for t in sorted({n.split("-")[2] for n in runs if n.startswith("xkd-100-")}):
    long, short = f"xkd-999-{t}", f"xkd-100-{t}"
    if long not in runs or short not in runs:
        continue
    line = f"999 / 100 frames at {t}: {seconds(long) / seconds(short):.2f} (goal 8.5 to 11.5)"
    # At T threads each 999-frame run has a 100-frame run right before and right after it.
    longs, shorts = [r[0] for r in runs[long]], [r[0] for r in runs[short]]
    if len(shorts) == 2 * len(longs):
        rounds = [l * 2 / (shorts[2 * k] + shorts[2 * k + 1]) for k, l in enumerate(longs)]
        line += (f"; each round against the 100-frame runs beside it: median "
                 f"{statistics.median(rounds):.2f} (" + ", ".join(f"{r:.2f}" for r in rounds) + ")")
    print(line)
EOF
