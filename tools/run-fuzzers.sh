#!/usr/bin/env bash
# Build the libFuzzer targets with clang and run each one for a fixed time from its seed corpus.
#   bash tools/run-fuzzers.sh [SECONDS] [TARGET...]
# SECONDS per target (default 60); the targets run side by side, one process each.
# The seeds under fuzz/corpus stay untouched: every run works on a copy in the build tree, which
# grows from run to run. Crashing inputs land in <build>/fuzz/artifacts/<target>/.
# Environment: ZEL_FUZZ_BUILD_DIR (default build-fuzz; a tree already configured with ZEL_FUZZ=ON,
# such as the sanitizer tree of tools/setup-debian.sh, is built as it is), ZEL_FUZZ_JOBS (build
# jobs, default nproc), ZEL_FUZZ_PARALLEL (targets at a time, default all).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
case "$seconds" in
    '' | *[!0-9]*)
        echo "usage: $0 [SECONDS] [TARGET...]" >&2
        exit 2
        ;;
esac

build_dir="${ZEL_FUZZ_BUILD_DIR:-build-fuzz}"
jobs="${ZEL_FUZZ_JOBS:-$(nproc)}"
source_dir="$(pwd)"

if [ "$#" -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for dir in fuzz/corpus/*/; do
        targets+=("$(basename "$dir")")
    done
fi

if ! grep -qs '^ZEL_FUZZ:BOOL=ON$' "$build_dir/CMakeCache.txt"; then
    cmake -S . -B "$build_dir" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZEL_FUZZ=ON -DZEL_BUILD_TESTS=OFF -DZEL_BUILD_BENCH=OFF -DZEL_BUILD_TOOLS=OFF >/dev/null
fi
cmake --build "$build_dir" -j "$jobs" --target "${targets[@]}"

work="$build_dir/fuzz"
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 TZ=UTC
# The file-based targets write their input to a scratch folder for every run: keep it in memory.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
# Leak checking is off by default: Qt 5.15's JSON parser leaks the value of a repeated key, and
# only the slow unwinder sees deep enough into Qt for fuzz/lsan.supp to match. ZEL_FUZZ_LEAKS=1
# turns it on with that unwinder (an order of magnitude fewer executions).
if [ -n "${ZEL_FUZZ_LEAKS:-}" ]; then
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:fast_unwind_on_malloc=0}"
else
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
fi
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$source_dir/fuzz/lsan.supp}"

parallel="${ZEL_FUZZ_PARALLEL:-${#targets[@]}}"
declare -A results
pids=()
names=()
failed=0
# Waits for the oldest running target: they all run for the same time.
wait_oldest() {
    local name="${names[0]}"
    if wait "${pids[0]}"; then
        results[$name]=ok
    else
        results[$name]="FAILED (see $work/$name.log)"
        failed=1
    fi
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
}
for target in "${targets[@]}"; do
    [ "${#pids[@]}" -ge "$parallel" ] && wait_oldest
    corpus="$work/corpus/$target"
    artifacts="$work/artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    cp -n "fuzz/corpus/$target/"* "$corpus/" 2>/dev/null || true
    "$work/bin/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=30 -rss_limit_mb=4096 \
        -artifact_prefix="$artifacts/" "$corpus" >"$work/$target.log" 2>&1 &
    pids+=("$!")
    names+=("$target")
done
while [ "${#pids[@]}" -gt 0 ]; do
    wait_oldest
done

printf '%-28s %14s %10s  %s\n' target executions exec/s result
for target in "${targets[@]}"; do
    log="$work/$target.log"
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
    printf '%-28s %14s %10s  %s\n' "$target" "${runs:-?}" "${speed:-?}" "${results[$target]}"
done
if [ "$failed" -ne 0 ]; then
    echo "Crashing inputs:" >&2
    find "$work/artifacts" -type f -print >&2 || true
fi
exit "$failed"
