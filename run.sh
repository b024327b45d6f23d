#!/usr/bin/env bash
# Installs what is missing, builds the program in build/ (configured as scripts/bench.sh does)
# and starts it, passing on any arguments. Unless LUMETRA_SIMULATED_DEVICES is set, the program
# gets a simulated spectrometer; set but empty (LUMETRA_SIMULATED_DEVICES= ./run.sh), it uses the
# real USB bus. LUMETRA_JOBS sets the build jobs (all processors by default).
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMETRA_BUILD_TESTS=OFF \
      -DLUMETRA_BUILD_BENCH=ON >/dev/null
cmake --build build --parallel "${LUMETRA_JOBS:-$(nproc)}" --target lumetra

if [[ -z "${LUMETRA_SIMULATED_DEVICES+set}" ]]; then
    export LUMETRA_SIMULATED_DEVICES=spectrometer
fi
exec build/bin/lumetra "$@"
