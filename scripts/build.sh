#!/usr/bin/env bash
# Configures and builds the default preset into build/, tests and benchmarks included.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default -DBUILD_TESTING=ON >/dev/null
cmake --build --preset default -j "$(nproc)"
