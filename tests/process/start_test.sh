#!/usr/bin/env bash
# teste32 keeps running on our library and on another build of it put first on
# LD_LIBRARY_PATH; without any, the loader refuses to start it.
set -u
teste32=$1
other_build=$2
fail=0

runs_for_a_second() {
    timeout 1 "$@" >/dev/null 2>&1
    [ $? -eq 124 ]
}

runs_for_a_second "$teste32" || { echo "FAIL: teste32 did not stay up on its own library"; fail=1; }
LD_LIBRARY_PATH=$other_build runs_for_a_second "$teste32" ||
    { echo "FAIL: teste32 did not stay up on the other build"; fail=1; }
LD_LIBRARY_PATH=$other_build LD_DEBUG=libs timeout 1 "$teste32" 2>&1 | grep -q "$other_build/librd64kv32.so" ||
    { echo "FAIL: LD_LIBRARY_PATH did not put the other build in place"; fail=1; }

alone=$(mktemp -d)
trap 'rm -rf "$alone"' EXIT
cp "$teste32" "$alone/"
out=$(timeout 5 "$alone/teste32" 2>&1)
status=$?
if [ $status -eq 0 ] || [ $status -eq 124 ] || ! grep -q 'librd64kv32.so: cannot open shared object file' <<<"$out"; then
    echo "FAIL: without librd64kv32.so teste32 gave status $status and: $out"
    fail=1
fi
exit $fail
