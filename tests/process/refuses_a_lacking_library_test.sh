#!/usr/bin/env bash
# A librd64kv32.so without one of the six entry points: teste32 must not
# start on it (every symbol is bound at load), with the loader's message.
set -u
teste32=$1
lacking=$2

out=$(LD_LIBRARY_PATH=$lacking timeout 5 "$teste32" 2>&1)
status=$?
if [ $status -eq 0 ] || [ $status -eq 124 ] || ! grep -q 'undefined symbol: Le_Variaveis' <<<"$out"; then
    echo "FAIL: on a library without Le_Variaveis teste32 gave status $status and: $out"
    exit 1
fi
