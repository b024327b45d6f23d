#!/usr/bin/env bash
# Builds the release configuration in build/ and runs every benchmark program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh bench
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMETRA_BUILD_TESTS=OFF \
      -DLUMETRA_BUILD_BENCH=ON >/dev/null
cmake --build build --parallel "$(nproc)"
for program in build/bench/*_bench; do
    [[ -x "$program" ]] || continue
    echo "== $program"
    "$program" "$@"
done
