#!/usr/bin/env bash
# Set up a fresh Debian 12 machine, build Zel and either run it or run every test.
#   bash tools/setup-debian.sh run    build the portable folder and start Zel
#   bash tools/setup-debian.sh test   build everything and run all tests through CTest
set -euo pipefail
mode="${1:-run}"
cd "$(dirname "$0")/.."

packages=(build-essential cmake qtbase5-dev qtbase5-dev-tools libqt5network5 curl ffmpeg
          ca-certificates fonts-dejavu-core openssl xvfb xauth)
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

build_dir="${ZEL_BUILD_DIR:-build}"
jobs="$(nproc)"
werror=OFF
[ -n "${ZEL_CI:-}" ] && werror=ON
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_WERROR="$werror"
cmake --build "$build_dir" -j "$jobs"

case "$mode" in
    run)
        exec "$build_dir/portable/zel"
        ;;
    test)
        QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
        ;;
    *)
        echo "usage: $0 run|test" >&2
        exit 2
        ;;
esac
