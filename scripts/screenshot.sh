#!/usr/bin/env bash
# Takes the README's picture of the window with a recorded spectrum: builds the screenshot driver
# in build/ (configured as run.sh does) and runs it under a virtual X display with the simulated
# spectrometer, writing docs/analyze-light.png (or the file given as the argument).
# LUMETRA_JOBS sets the build jobs (all processors by default).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
if ! command -v xvfb-run >/dev/null; then
    if [[ $(id -u) -eq 0 ]]; then apt_get=(apt-get); else apt_get=(sudo apt-get); fi
    export DEBIAN_FRONTEND=noninteractive
    "${apt_get[@]}" update -q
    "${apt_get[@]}" install -y -q --no-install-recommends xvfb xauth
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMETRA_BUILD_TESTS=OFF \
      -DLUMETRA_BUILD_BENCH=ON >/dev/null
cmake --build build --parallel "${LUMETRA_JOBS:-$(nproc)}" --target lumetra_screenshot

target=${1:-docs/analyze-light.png}
mkdir -p "$(dirname "$target")"
LUMETRA_SIMULATED_DEVICES=spectrometer QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x900x24" build/bin/lumetra_screenshot "$target"
echo "Wrote $target"
