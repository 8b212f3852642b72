#!/usr/bin/env bash
# A tree configured without the preset (prefix /usr/local) and not built yet:
# `cmake --install` and `cpack` both refuse before copying anything, each
# saying what to run instead.
# Usage: unbuilt_tree_test.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

cmake -S "$source" -B "$work/tree" -DCMAKE_INSTALL_PREFIX=/usr/local -DBUILD_TESTING=OFF >/dev/null

if cmake --install "$work/tree" --prefix "$work/prefix" >"$work/install.log" 2>&1; then
    echo "FAIL: an unbuilt tree installed"
    fail=1
fi
grep -q "cmake --build $work/tree --target installable" "$work/install.log" ||
    { echo "FAIL: the refused install does not say what to build:"; cat "$work/install.log"; fail=1; }
if [ -e "$work/prefix" ]; then
    echo "FAIL: the refused install left files:"
    find "$work/prefix" -type f
    fail=1
fi

if cpack --config "$work/tree/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
    echo "FAIL: cpack packed a tree configured for /usr/local"
    fail=1
fi
grep -q "Nothing packed: this tree installs under /usr/local" "$work/cpack.log" &&
    grep -q "cmake --preset default" "$work/cpack.log" ||
    { echo "FAIL: the refused cpack does not say why and what to run:"; cat "$work/cpack.log"; fail=1; }
if [ -n "$(find "$work/package" -type f 2>/dev/null)" ]; then
    echo "FAIL: the refused cpack left files:"
    find "$work/package" -type f
    fail=1
fi
exit $fail
