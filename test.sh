#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer test configuration in build-test/ and runs
# every test. Extra arguments go to ctest (for example: ./test.sh -R Events). Ends with what the
# run cost: build time, test time and the compiler cache's hits in this build.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

# Compilations served from the cache and compiled, so far, from the cache's own counters.
cache_counts() {
    command -v ccache >/dev/null || { echo "0 0"; return; }
    ccache --print-stats 2>/dev/null | awk '
        $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
        $1 == "cache_miss" { misses += $2 }
        END { print hits + 0, misses + 0 }'
}

jobs=$(nproc)
read -r hits_before misses_before < <(cache_counts)
start=$(date +%s)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Sanitize -DLUMETRA_BUILD_TESTS=ON \
      -DLUMETRA_BUILD_BENCH=OFF >/dev/null
cmake --build build-test --parallel "$jobs"
built=$(date +%s)
read -r hits_after misses_after < <(cache_counts)

# Most suites spend most of their time waiting for the simulated devices, which deliver in real
# time, asleep in their event loops: twice as many run at once as there are cores, so that one
# suite's waiting overlaps another's work, as far as memory allows (a program suite under the
# sanitizers holds up to about 1.3 GB): never fewer than one per core, as before.
slots=$((2 * jobs))
available_kb=$(awk '$1 == "MemAvailable:" { print $2 }' /proc/meminfo 2>/dev/null || echo 0)
if ((available_kb > 0)); then
    by_memory=$((available_kb / 1500000))
    if ((by_memory < slots)); then slots=$by_memory; fi
    if ((slots < jobs)); then slots=$jobs; fi
fi
log=build-test/last-test-run.log
status=0
(cd build-test && ctest --output-on-failure --parallel "$slots" "$@") 2>&1 | tee "$log" \
    || status=${PIPESTATUS[0]}
finished=$(date +%s)

# Each ctest test is one suite; name the failing cases again where the summary can see them.
failed_cases=$(grep -E '^\[  FAILED  \] [^ ]+\.[^ ]+' "$log" | sed -E 's/ \([0-9]+ ms\)$//' | sort -u || true)
if [[ -n "$failed_cases" ]]; then
    echo
    echo "Failing cases:"
    echo "$failed_cases"
fi

hits=$((hits_after - hits_before))
compiled=$((hits + misses_after - misses_before))
if ((compiled > 0)); then
    cache="compiler cache: $hits of $compiled compilations hit ($((100 * hits / compiled)) %)"
else
    cache="compiler cache: nothing compiled"
fi
echo "build: $((built - start)) s, tests: $((finished - built)) s, $cache"
exit "$status"
