#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each over its corpus.
# FUZZ_SECONDS sets how long each runs (default 20; the command sequences get
# twice that); for a long hunt:
#   FUZZ_SECONDS=3600 scripts/fuzz.sh
# New inputs land in build-fuzz/corpus/, the seeds in fuzz/corpus/ stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)"
for target in build-fuzz/fuzz_*; do
    name=${target#build-fuzz/fuzz_}
    run_seconds=$seconds
    asan=${ASAN_OPTIONS:-}
    # Command sequences reach a receipt of a thousand items at only about a
    # hundred inputs a second, so they get twice the time and a smaller
    # quarantine (the freed blocks ASan keeps poisoned): the default 256 MB
    # has every allocation touch a fresh page.
    if [ "$name" = sequences ]; then
        run_seconds=$((seconds * 2))
        asan=quarantine_size_mb=16${asan:+:$asan}
    fi
    seeds=fuzz/corpus/${name%%_*}
    found=build-fuzz/corpus/$name
    mkdir -p "$found"
    echo "fuzzing $name for ${run_seconds}s"
    # -len_control=0: inputs may take their whole length at once instead of
    # growing a few bytes a minute, so a run of seconds reaches sequences as
    # long as a receipt of a thousand items.
    if ! ASAN_OPTIONS=$asan \
        "$target" -max_total_time="$run_seconds" -max_len=4096 -len_control=0 -print_final_stats=1 \
        -artifact_prefix=build-fuzz/ "$found" "$seeds" \
        >"build-fuzz/$name.log" 2>&1; then
        tail -n 40 "build-fuzz/$name.log"
        echo "fuzz: $name found a fault; the input that shows it is in the log above"
        exit 1
    fi
    grep -E '^stat::number_of_executed_units' "build-fuzz/$name.log" || true
done
echo "fuzz: every target ran clean"
