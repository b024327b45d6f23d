#!/usr/bin/env bash
# Checks that the compiler cache serves a second clone of the project: clones the current commit
# twice into temporary folders, builds the test configuration in each with one fresh cache, and
# prints the hit rate of the second build. Fails below 95 %.
#
#   scripts/check-cache-reuse.sh [jobs]
set -euo pipefail
cd "$(dirname "$0")/.."

command -v ccache >/dev/null || { echo "ccache is not installed (scripts/install-deps.sh)"; exit 1; }
jobs=${1:-$(nproc)}
commit=$(git rev-parse HEAD)
work=$(mktemp -d "${TMPDIR:-/tmp}/lumetra-cache-check.XXXXXX")
trap 'rm -rf "$work"' EXIT

export CCACHE_DIR="$work/cache"
ccache --max-size=20G >/dev/null

build() {
    local clone=$1
    git clone --quiet --no-checkout "$PWD" "$clone"
    git -C "$clone" checkout --quiet "$commit"
    cmake -S "$clone" -B "$clone/build-test" -G Ninja -DCMAKE_BUILD_TYPE=Sanitize \
          -DLUMETRA_BUILD_TESTS=ON -DLUMETRA_BUILD_BENCH=OFF >/dev/null
    cmake --build "$clone/build-test" --parallel "$jobs" >/dev/null
}

echo "Building $commit in a first clone ..."
build "$work/first"
ccache --zero-stats >/dev/null
echo "Building it again in a second clone ..."
build "$work/second"

read -r hits misses < <(ccache --print-stats | awk '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
    $1 == "cache_miss" { misses += $2 }
    END { print hits + 0, misses + 0 }')
total=$((hits + misses))
if ((total == 0)); then
    echo "The second build compiled nothing."
    exit 1
fi
rate=$((100 * hits / total))
echo "Second clone: $hits of $total compilations from the cache ($rate %)"
if ((rate < 95)); then
    echo "Below 95 %: run a compilation with CCACHE_DEBUG=1 in both clones and compare the"
    echo "*.ccache-input-text files to see what differs."
    exit 1
fi
