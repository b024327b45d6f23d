#!/usr/bin/env bash
# Writes tests/test_costs.txt from the times ctest kept of the last runs in a build folder
# (default build-test, after a whole ./test.sh): every test of a second or more, longest first.
# ctest gives them to the tests as their COST (cmake/TestCosts.cmake), so a new build folder
# starts the longest tests first.
#
#   scripts/test-costs.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
data=${1:-build-test}/Testing/Temporary/CTestCostData.txt
[[ -f $data ]] || { echo "$data: no test times (run the tests there first)"; exit 1; }
{
    echo "# Seconds each test took in a whole test run (scripts/test-costs.sh); ctest starts the"
    echo "# longest first in a build folder that has no times of its own yet."
    # CTestCostData.txt: "<test> <runs> <average seconds>" a line, then "---" and the failed tests.
    awk '/^---$/ { exit } NF == 3 && $3 >= 1 { printf "%s %.1f\n", $1, $3 }' "$data" |
        sort -k2,2nr -k1,1
} > tests/test_costs.txt
echo "tests/test_costs.txt: $(grep -vc '^#' tests/test_costs.txt) tests"
