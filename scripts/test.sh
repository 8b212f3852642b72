#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, runs every test
# under clang's address, leak and undefined-behaviour sanitizers, then every
# test on the optimised build, while the fuzz targets run briefly beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/check-format.sh
scripts/build.sh --no-benchmarks
# A sanitizer tree that another compiler configured is started afresh: CMake
# keeps a tree across a change of compiler only by dropping its cache, the
# preset's flags with it.
# So is one another generator configured.
grep -qs '^CMAKE_CXX_COMPILER:.*clang++$' build-sanitize/CMakeCache.txt &&
    grep -qs '^CMAKE_GENERATOR:INTERNAL=Ninja$' build-sanitize/CMakeCache.txt || rm -rf build-sanitize
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$(nproc)"
# The fuzz runs take one core for a set time; the test runs spend much of
# theirs waiting on lines and timers, so the two share the machine.
mkdir -p build-fuzz
FUZZ_SECONDS=${FUZZ_SECONDS:-10} setsid scripts/fuzz.sh >build-fuzz/fuzz.out 2>&1 &
fuzz=$!
trap 'kill -- -"$fuzz" 2>/dev/null || true' EXIT
# The tests spend much of their time waiting on lines and timers: three at
# a time per core.
jobs=$(($(nproc) * 3))
ctest --preset sanitize -j "$jobs"
ctest --preset default -j "$jobs"
status=0
wait "$fuzz" || status=$?
trap - EXIT
cat build-fuzz/fuzz.out
exit "$status"
