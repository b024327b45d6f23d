#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer test configuration in build-test/ and runs
# every test. Extra arguments go to ctest (for example: ./test.sh -R Events).
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

jobs=$(nproc)
start=$(date +%s)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Sanitize -DLUMETRA_BUILD_TESTS=ON \
      -DLUMETRA_BUILD_BENCH=OFF >/dev/null
cmake --build build-test --parallel "$jobs"
built=$(date +%s)

status=0
(cd build-test && ctest --output-on-failure --parallel "$jobs" "$@") || status=$?
finished=$(date +%s)

echo "build: $((built - start)) s, tests: $((finished - built)) s"
exit "$status"
