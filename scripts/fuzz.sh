#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs one of them or all, each for the given
# seconds (60 by default):
#
#   scripts/fuzz.sh [target|all] [seconds]
#
# A target starts from its seeds and reproducers and keeps the inputs that reach new code in
# build-fuzz/corpus/<target>, so a later run goes on from there. An input that crashes, fails a
# check, hangs or runs out of memory is kept as fuzz/crashes/<target>-crash-<hash> (-timeout-,
# -oom-); that target's run ends there, the others go on, and the script fails at the end.
# Each run's log is build-fuzz/logs/<target>.log; a line per target sums it up.
#
# LUMETRA_FUZZ_PARALLEL: targets run at the same time (1). LUMETRA_JOBS: build jobs (4).
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(compact_datasheet catalogue data_set foundation_readers spectrometer document_container
             ble_delta ble_sample_stream ble_packets experiment_restore calculator
             graph_elements macro_equation timer_test bgapi serial_link
             sensor_calibration measurement_sources ble_burst ble_faux_usb usb_ble_bridge
             ble_accessory_replies video_sources calculator_tree bridge_frames hardware_settings
             typed_numbers snapshot_journal workspace_element rich_text_paste
             calculated_measurement analysis_bundles sensor_bus_stream pasted_text
             small_device_replies mathml firmware_images versions_file logged_runs digital_timing magnetic_coefficients wireless_log wireless_storage legacy_stream dalen_blocks bootloader_replies stapl_player bootloader_replies_sensor bcsp_receiver iwrap_text)
# Longest input per target, where the target's own seeds or reproducers are huge: without a
# limit libFuzzer takes the longest seed or reproducer as its own, and such a target then spends
# its run on a few inputs of that size. The reproducers themselves are replayed whole by the
# tests; the document-shaped targets start from small seeds of each element kind.
declare -A max_len=([stapl_player]=16384 [pasted_text]=16384 [experiment_restore]=16384
                    [workspace_element]=16384 [graph_elements]=16384 [rich_text_paste]=16384
                    [document_container]=16384 [macro_equation]=16384)
# Targets that run the whole program keep what an input restored (the experiment, the pages'
# graphs) until the next input resets it, so an input that is accepted ends with more memory
# allocated than freed; libFuzzer then runs it a second time and scans the whole heap of some
# 600 MB for leaks, four fifths of such a target's time, and finds none. These targets leave the
# leak check to LeakSanitizer at the process's end and to their replays in the test build.
declare -A held_state=([experiment_restore]=1 [workspace_element]=1)
# The same targets run the whole program for the inputs that reach it, a few a second, and each
# such input hits some 30,000 features. libFuzzer's entropic schedule keeps every feature seen
# fewer than 255 times as "rare" and looks each hit up in that list: at this speed hardly a
# feature reaches 255 within a run, the list keeps growing, and the look-ups took a fifth of
# the target's time. Counting a feature as rare only until it has been seen 4 times keeps the
# list at its hundred rarest and the schedule as it is.
declare -A slow_inputs=([experiment_restore]=1 [workspace_element]=1)
choice=${1:-all}
seconds=${2:-60}
parallel=${LUMETRA_FUZZ_PARALLEL:-1}
jobs=${LUMETRA_JOBS:-4}

if [[ "$choice" == all ]]; then
    targets=("${all_targets[@]}")
elif [[ " ${all_targets[*]} " == *" $choice "* ]]; then
    targets=("$choice")
else
    echo "unknown target: $choice (one of: ${all_targets[*]}, all)" >&2
    exit 2
fi

scripts/install-deps.sh fuzz

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Fuzz -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DLUMETRA_BUILD_TESTS=OFF -DLUMETRA_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --parallel "$jobs" --target "${targets[@]/#/fuzz_}"

mkdir -p fuzz/crashes build-fuzz/logs
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
# What system libraries keep for the life of the process (fontconfig, once a target runs the
# application's widgets) is no finding; the tests ignore the same.
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"

# Runs one target; its exit status goes to build-fuzz/logs/<target>.status.
run_target() {
    local target=$1 status=0 dictionary=() limit=() leaks=() schedule=()
    mkdir -p "build-fuzz/corpus/$target" "fuzz/reproducers/$target"
    # libFuzzer refuses to start on a dictionary that is not there; not every target has one.
    [[ -f "fuzz/dictionaries/$target.dict" ]] && dictionary=(-dict="fuzz/dictionaries/$target.dict")
    [[ -n "${max_len[$target]:-}" ]] && limit=(-max_len="${max_len[$target]}")
    [[ -n "${held_state[$target]:-}" ]] && leaks=(-detect_leaks=0)
    [[ -n "${slow_inputs[$target]:-}" ]] && schedule=(-entropic_feature_frequency_threshold=4)
    build-fuzz/fuzz/"fuzz_$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 \
        -print_final_stats=1 "${dictionary[@]}" "${limit[@]}" "${leaks[@]}" "${schedule[@]}" \
        -artifact_prefix="fuzz/crashes/$target-" \
        "build-fuzz/corpus/$target" "fuzz/corpus/$target" "fuzz/reproducers/$target" \
        >"build-fuzz/logs/$target.log" 2>&1 || status=$?
    echo "$status" >"build-fuzz/logs/$target.status"
}

# One line per target from its log: executions, edges covered, corpus, peak memory, result.
summarise() {
    local target=$1 status=$2 log="build-fuzz/logs/$target.log"
    local runs cov corpus rss
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$( (grep -oE 'cov: [0-9]+' "$log" || true) | tail -1 | cut -d' ' -f2)
    corpus=$( (grep -oE 'corp: [0-9]+' "$log" || true) | tail -1 | cut -d' ' -f2)
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
    local result="no findings"
    ((status == 0)) || result="FINDING, see $log and fuzz/crashes/"
    printf '%-20s executions %-10s coverage %-6s corpus %-6s peak %4s MB  %s\n' "$target" \
        "${runs:-?}" "${cov:-?}" "${corpus:-?}" "${rss:-?}" "$result"
}

for target in "${targets[@]}"; do
    while (($(jobs -rp | wc -l) >= parallel)); do
        wait -n || true
    done
    echo "fuzzing $target for $seconds s"
    run_target "$target" &
done
wait

failed=0
for target in "${targets[@]}"; do
    status=$(cat "build-fuzz/logs/$target.status")
    ((status == 0)) || failed=1
    summarise "$target" "$status"
done
exit "$failed"
