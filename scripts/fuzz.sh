#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each over its corpus.
# FUZZ_SECONDS sets how long each runs (default 20; the command sequences run
# twice that, in two runs); for a long hunt:
#   FUZZ_SECONDS=3600 scripts/fuzz.sh
# New inputs land in build-fuzz/corpus/, the seeds in fuzz/corpus/ stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
# A tree Make configured (before Ninja) is configured afresh; what the runs
# found, in build-fuzz/corpus/, stays.
grep -qs '^CMAKE_GENERATOR:INTERNAL=Ninja$' build-fuzz/CMakeCache.txt ||
    rm -rf build-fuzz/CMakeCache.txt build-fuzz/CMakeFiles
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    >/dev/null
cmake --build build-fuzz -j "$(nproc)"

# fuzz TARGET FOUND SEEDS... [-- ASAN_OPTIONS]: runs build-fuzz/fuzz_TARGET for
# $seconds over build-fuzz/corpus/FOUND, where what it finds lands, and the
# seed folders.
fuzz() {
    local target=$1 found=build-fuzz/corpus/$2 asan=${ASAN_OPTIONS:-}
    shift 2
    local seeds=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        seeds+=("$1")
        shift
    done
    [ $# -gt 1 ] && asan=$2${asan:+:$asan}
    mkdir -p "$found"
    echo "fuzzing $target over ${seeds[*]} for ${seconds}s"
    # -len_control=0: inputs may take their whole length at once instead of
    # growing a few bytes a minute, so a run of seconds reaches sequences as
    # long as a receipt of a thousand items.
    if ! ASAN_OPTIONS=$asan "build-fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=4096 \
        -len_control=0 -print_final_stats=1 -artifact_prefix=build-fuzz/ "$found" "${seeds[@]}" \
        >"build-fuzz/$target.log" 2>&1; then
        tail -n 40 "build-fuzz/$target.log"
        # The input itself, so that a fault found on another machine can be
        # replayed here: base64 -d into a file, then build-fuzz/fuzz_TARGET FILE.
        local unit
        unit=$(sed -n 's/.*Test unit written to //p' "build-fuzz/$target.log" | tail -n 1)
        if [ -f "$unit" ]; then
            echo "fuzz: the input, in base64:"
            base64 "$unit"
        fi
        echo "fuzz: $target found a fault; the input that shows it is above"
        exit 1
    fi
    grep -E '^stat::number_of_executed_units' "build-fuzz/$target.log" || true
}

for target in build-fuzz/fuzz_*; do
    name=${target#build-fuzz/fuzz_}
    if [ "$name" != sequences ]; then
        fuzz "$name" "$name" "fuzz/corpus/${name%%_*}"
        continue
    fi
    # Command sequences first from the long receipts alone: a run that
    # starts among short sequences soon fills its corpus with them and
    # seldom returns to a state a thousand commands deep. Their inputs run a
    # thousand commands each, and with ASan's default 256 MB quarantine (the
    # freed blocks it keeps poisoned) every allocation touches a fresh page.
    fuzz sequences long_receipts fuzz/corpus/long_receipts -- quarantine_size_mb=16
    fuzz sequences sequences fuzz/corpus/sequences fuzz/corpus/long_receipts \
        -- quarantine_size_mb=16
done
echo "fuzz: every target ran clean"
