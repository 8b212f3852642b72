#!/usr/bin/env bash
# Installs what is missing, builds, checks the formatting, fuzzes briefly, runs
# every test under clang's address and undefined-behaviour sanitizers, then runs
# every test on the optimised build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/build.sh
scripts/check-format.sh
FUZZ_SECONDS=${FUZZ_SECONDS:-15} scripts/fuzz.sh
# A sanitizer tree that another compiler configured is started afresh: CMake
# keeps a tree across a change of compiler only by dropping its cache, the
# preset's flags with it.
grep -qs '^CMAKE_CXX_COMPILER:.*clang++$' build-sanitize/CMakeCache.txt || rm -rf build-sanitize
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$(nproc)"
ctest --preset sanitize -j "$(nproc)"
ctest --preset default -j "$(nproc)"
