# Sourced by the whole-process benchmarks, with root (the repository) and build (the build
# folder) set. bench_prepare NAME TARGET...: installs what is missing, configures BUILD_DIR
# (Release, XKD_BENCH=ON) unless it is, builds the TARGETs, and makes the scratch folder
# $scratch (in XKD_BENCH_SCRATCH, default /dev/shm) with documents/ and work/ in it, removed on
# exit.
bench_prepare() {
    local name=$1
    shift
    command -v ffmpeg >/dev/null && [ -x /usr/bin/time ] || "$root/scripts/setup"
    if [ ! -f "$build/build.ninja" ]; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXKD_BENCH=ON >/dev/null
    fi
    local built
    built=$(cmake --build "$build" -j "${XKD_BENCH_JOBS:-4}" --target "$@" 2>&1) ||
        { echo "$built" >&2; exit 1; }
    local base=${XKD_BENCH_SCRATCH:-/dev/shm}
    [ -d "$base" ] || base=${TMPDIR:-/tmp}
    scratch=$(mktemp -d "$base/$name.XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
    mkdir -p "$scratch/documents" "$scratch/work"
}
