#!/usr/bin/env bash
# Fails when a C or C++ file of the tree differs from what clang-format makes
# of it: the files git tracks, or in an unpacked archive every one outside
# the build trees.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z '*.c' '*.cpp' '*.h'
else
    find . -path './build*' -prune -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0
fi | xargs -0 clang-format --dry-run --Werror
echo "clang-format: all files formatted"
