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
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$(nproc)"
ctest --preset sanitize -j "$(nproc)"
ctest --preset default -j "$(nproc)"
