#!/usr/bin/env bash
# Set up a fresh Debian 12 machine, build Zel and either run it or run every test.
#   bash tools/setup-debian.sh run    build the portable folder and start Zel
#   bash tools/setup-debian.sh test   build everything and run all tests through CTest
#   bash tools/setup-debian.sh asan   the same tests in a second tree (build-asan) built by clang with
#                                     AddressSanitizer and UndefinedBehaviorSanitizer; the tree
#                                     also holds the libFuzzer targets
#   bash tools/setup-debian.sh fuzz [SECONDS]  every libFuzzer target on its corpus for SECONDS
#                                     (default 10), built in that same tree (tools/run-fuzzers.sh)
#   bash tools/setup-debian.sh format-check   fail when a source file differs from .clang-format
# ZEL_JOBS sets the build and test jobs (default: every core).
set -euo pipefail
mode="${1:-run}"
case "$mode" in
    run | test | asan | format-check | fuzz) ;;
    *)
        echo "usage: $0 run|test|asan|format-check|fuzz [SECONDS]" >&2
        exit 2
        ;;
esac
cd "$(dirname "$0")/.."

# dpkg-dev: dpkg-shlibdeps, which the package test's cpack run needs for the package's dependencies;
# appstream and desktop-file-utils: the validators the package test runs on the installed metainfo and menu entry.
packages=(build-essential cmake qtbase5-dev qtbase5-dev-tools libqt5network5 zlib1g-dev curl ffmpeg
          ca-certificates fonts-dejavu-core openssl xvfb xauth dpkg-dev appstream desktop-file-utils)
case "$mode" in
    format-check) packages+=(clang-format) ;;
    # libclang-rt-dev holds libFuzzer and clang's sanitizer runtimes.
    asan | fuzz) packages+=(clang libclang-rt-dev) ;;
esac
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi

jobs="${ZEL_JOBS:-$(nproc)}"
case "$mode" in
    format-check)
        build_dir="${ZEL_BUILD_DIR:-build}"
        cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
        exec cmake --build "$build_dir" --target format-check
        ;;
    fuzz)
        ZEL_FUZZ_BUILD_DIR="${ZEL_FUZZ_BUILD_DIR:-${ZEL_ASAN_BUILD_DIR:-build-asan}}" ZEL_FUZZ_JOBS="$jobs" \
            ZEL_FUZZ_PARALLEL="${ZEL_FUZZ_PARALLEL:-$jobs}" exec bash tools/run-fuzzers.sh "${2:-10}"
        ;;
esac
werror=OFF
[ -n "${ZEL_CI:-}" ] && werror=ON
if [ "$mode" = asan ]; then
    build_dir="${ZEL_ASAN_BUILD_DIR:-build-asan}"
    # The warning gate is the ordinary tree; sanitizer code generation can add warnings of its own.
    # clang, so that the same tree carries libFuzzer's coverage feedback and the fuzz targets.
    cmake -S . -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_WERROR=OFF \
        -DZEL_SANITIZE=ON -DZEL_FUZZ=ON -DZEL_BUILD_BENCH=OFF
else
    build_dir="${ZEL_BUILD_DIR:-build}"
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_WERROR="$werror"
fi
cmake --build "$build_dir" -j "$jobs"

case "$mode" in
    run)
        exec "$build_dir/portable/zel"
        ;;
    test)
        QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
        ;;
    asan)
        # Leak checking is off: Qt's offscreen platform leaves its screen objects behind at exit,
        # which would fail every GUI test. Memory errors and undefined behaviour still stop a test.
        ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" \
            UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
            QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" \
            ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
        ;;
esac
