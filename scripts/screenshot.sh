#!/usr/bin/env bash
# Takes the README's pictures of the window: builds the screenshot driver in build/ (configured as
# run.sh does) and runs it under a virtual X display with a simulated spectrometer, writing
# docs/<page>.png for the page given (analyze-light, analyze-solution, time or concentration;
# all four by default). "Analyze Light" records the hydrogen lamp of the simulated "spectrometer"; the
# solution pages calibrate and record a dye, then follow it as concentration, on the program's
# simulated "solution-bench", whose cuvette the driver fills through the bench's file.
# LUMETRA_JOBS sets the build jobs (all processors by default).
set -euo pipefail
cd "$(dirname "$0")/.."

pages=("$@")
if [[ ${#pages[@]} -eq 0 ]]; then pages=(analyze-light analyze-solution time concentration); fi
for page in "${pages[@]}"; do
    case $page in
    analyze-light | analyze-solution | time | concentration) ;;
    *) echo "usage: $0 [analyze-light|analyze-solution|time|concentration]..." >&2; exit 2 ;;
    esac
done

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

mkdir -p docs
for page in "${pages[@]}"; do
    device=solution-bench
    if [[ $page == analyze-light ]]; then device=spectrometer; fi
    LUMETRA_SIMULATED_DEVICES=$device QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1280x900x24" build/bin/lumetra_screenshot "$page" \
        "docs/$page.png"
    echo "Wrote docs/$page.png"
done
