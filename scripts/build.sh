#!/usr/bin/env bash
# Configures and builds the default preset into build/, tests and benchmarks included.
set -euo pipefail
cd "$(dirname "$0")/.."
# A tree another generator configured (make, before Ninja) is started afresh:
# CMake refuses to change a tree's generator.
grep -qs '^CMAKE_GENERATOR:INTERNAL=Ninja$' build/CMakeCache.txt || rm -rf build
cmake --preset default -DBUILD_TESTING=ON >/dev/null
cmake --build --preset default -j "$(nproc)"
