#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds a C caller there with
# nothing but `pkg-config --cflags --libs rd64kv32`, then runs it.
# Usage: pkg_config_test.sh BUILD_DIR C_COMPILER "C_FLAGS"
set -euo pipefail
build=$1
cc=$2
cflags=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
# The settings file stays in the prefix too, off this machine's /etc.
[ -f "$work/prefix/etc/rd64kv32.conf" ] ||
    { echo "FAIL: no etc/rd64kv32.conf installed under the prefix"; exit 1; }
pc=$(find "$work/prefix" -name rd64kv32.pc)
[ -n "$pc" ] || { echo "FAIL: no rd64kv32.pc installed"; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
flags=$(pkg-config --cflags --libs rd64kv32)
echo "pkg-config: $flags"
include=$(realpath "$(pkg-config --variable=includedir rd64kv32)")
[ "$include" = "$work/prefix/include" ] ||
    { echo "FAIL: the include folder is $include, not under the prefix"; exit 1; }
# shellcheck disable=SC2086
"$cc" $cflags -std=c11 -Wall -Werror "$here/caller.c" $flags -o "$work/caller"

# The library under the prefix, not the build tree's, answers.
out=$(LD_LIBRARY_PATH=$(pkg-config --variable=libdir rd64kv32) LD_DEBUG=libs "$work/caller" 2>"$work/ld")
grep -q "calling init: $work/prefix/.*/librd64kv32.so" "$work/ld" ||
    { echo "FAIL: the caller did not load the installed library"; exit 1; }
# No COM9: nothing opens, nothing is sent, nothing to read.
expected="flag 1 opened 0 sent 1 read 8"
[ "$out" = "$expected" ] || { echo "FAIL: caller printed '$out', expected '$expected'"; exit 1; }
echo "caller: $out"
