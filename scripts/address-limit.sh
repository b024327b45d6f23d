#!/usr/bin/env bash
# Runs the release program (build/bin/lumetra, or $LUMETRA_PROGRAM) under an address-space
# limit, as `ulimit -v` sets one, offscreen, with the simulated spectrometer and a home folder of
# its own; opens the document given, if any; and once the program has used no processor time for
# two seconds says whether it still runs, with its peak address space and resident memory. The
# sanitizer builds hold terabytes of shadow memory, so a real limit is tried here rather than in
# the tests.
#   scripts/address-limit.sh [LIMIT_BYTES (3000000000)] [document.lmx]
# Exit status: 0 while the program runs at the end, 1 when it ended by itself.
set -euo pipefail
cd "$(dirname "$0")/.."

limit=${1:-3000000000}
document=${2:-}
program=${LUMETRA_PROGRAM:-build/bin/lumetra}
[[ -x $program ]] || { echo "build the release program first ($program)" >&2; exit 2; }
[[ -z $document || -f $document ]] || { echo "no document $document" >&2; exit 2; }
[[ -n $document ]] && document=$(realpath "$document")

home=$(mktemp -d)
pid=
end() {
    if [[ -n $pid ]] && kill "$pid" 2>/dev/null; then wait "$pid" 2>/dev/null || true; fi
    rm -rf "$home" || true
}
trap end EXIT
mkdir -m 700 "$home/run"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
       XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run QT_QPA_PLATFORM=offscreen \
       LUMETRA_SIMULATED_DEVICES=${LUMETRA_SIMULATED_DEVICES:-spectrometer}
prlimit --as="$limit" "$program" ${document:+"$document"} >"$home/output" 2>&1 &
pid=$!

ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo -1; }
status() { awk -v key="$1:" '$1 == key { printf "%d MiB", $2 / 1024 }' "/proc/$pid/status"; }
last=-1; quiet=0
for ((second = 0; second < 600 && quiet < 4; ++second)); do
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || break
    now=$(ticks)
    if [[ $now == "$last" ]]; then quiet=$((quiet + 1)); else quiet=0; last=$now; fi
done
if kill -0 "$pid" 2>/dev/null; then
    echo "running under $limit bytes: peak address space $(status VmPeak)," \
         "resident $(status VmRSS) (peak $(status VmHWM))"
    exit 0
fi
wait "$pid" || true
echo "ended by itself under $limit bytes; the last words of its log:"
cat "$home/output"
tail -n 5 "$home"/.local/share/*/*.log 2>/dev/null || true
exit 1
