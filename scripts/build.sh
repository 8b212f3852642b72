#!/usr/bin/env bash
# Configures and builds the default preset into build/, tests and benchmarks
# included; with --no-benchmarks, the benchmarks are left out (the test
# command runs none, and they took a tenth of its build).
set -euo pipefail
cd "$(dirname "$0")/.."
benchmarks=ON
[ "${1:-}" = --no-benchmarks ] && benchmarks=OFF
# A tree another generator configured (make, before Ninja) is started afresh:
# CMake refuses to change a tree's generator. So is one g++ configured, as
# every tree did before clang, which builds this tree in half the time: CMake
# keeps a tree across a change of compiler only by dropping its cache.
grep -qs '^CMAKE_GENERATOR:INTERNAL=Ninja$' build/CMakeCache.txt &&
    grep -qs '^CMAKE_CXX_COMPILER:.*clang++$' build/CMakeCache.txt || rm -rf build
cmake --preset default -DBUILD_TESTING=ON -DBUILD_BENCHMARKS="$benchmarks" >/dev/null
cmake --build --preset default -j "$(nproc)"
