#!/usr/bin/env bash
# Builds the data test program with ThreadSanitizer in build-tsan/ and runs the data-set thread
# stress tests under it. Not part of ./test.sh: it needs its own build of the lower libraries.
# Extra arguments go to the test program (for example: --gtest_repeat=5).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${LUMETRA_JOBS:-3}
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DLUMETRA_BUILD_TESTS=ON -DLUMETRA_BUILD_BENCH=OFF \
      -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
      -DCMAKE_C_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
      -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build-tsan --target data_tests --parallel "$jobs"

export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
build-tsan/tests/data_tests --gtest_filter='DataSetStressTest.*' "$@"
