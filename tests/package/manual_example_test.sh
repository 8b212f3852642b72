#!/usr/bin/env bash
# The example of rd64kv32(3), taken from the installed manual page itself,
# built with nothing but pkg-config and run twice: on a port whose device is
# missing it says why and ends with 1; on the installed fiscal-emulator it
# prints the printer's ACK and counters and ends with 0.
# Usage: manual_example_test.sh BUILD_DIR C_COMPILER "C_FLAGS"
set -uo pipefail
build=$1
cc=$2
cflags=$3
work=$(mktemp -d)
emulator_pid=
stop() {
    [ -n "$emulator_pid" ] && kill "$emulator_pid" 2>/dev/null && wait "$emulator_pid" 2>/dev/null
    exec 3>&- 2>/dev/null
    rm -rf "$work"
}
trap stop EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: the install failed"; exit 1; }
page=$prefix/share/man/man3/rd64kv32.3.gz
[ -f "$page" ] || { echo "FAIL: no man3/rd64kv32.3.gz installed"; exit 1; }
# The first example block after EXAMPLES, its troff escapes for \ and - undone.
gzip -dc "$page" | awk '/^\.SH EXAMPLES/ {in_examples = 1} in_examples && /^\.EE/ {exit}
    in_examples && taking {print} in_examples && /^\.EX/ {taking = 1}' |
    sed 's/\\e/\\/g; s/\\-/-/g' >"$work/example.c"
grep -q 'FormataTX' "$work/example.c" || { echo "FAIL: no example found in the page"; exit 1; }
pc=$(find "$prefix" -name rd64kv32.pc)
export PKG_CONFIG_PATH=$(dirname "$pc")
# shellcheck disable=SC2046,SC2086
"$cc" $cflags -std=c11 -Wall -Wextra -Werror "$work/example.c" $(pkg-config --cflags --libs rd64kv32) \
    -o "$work/example" || { echo "FAIL: the example does not build"; exit 1; }
export LD_LIBRARY_PATH=$(pkg-config --variable=libdir rd64kv32)
fail=0

RD64KV32_COM1=$work/no-such-device "$work/example" >"$work/out" 2>"$work/err"
status=$?
if [ $status -ne 1 ] || [ -s "$work/out" ] ||
    ! grep -q "^COM1 did not open: cannot open COM1 ($work/no-such-device): " "$work/err"; then
    echo "FAIL: without a printer the example ended with $status and said:"
    cat "$work/out" "$work/err"
    fail=1
fi

# The installed emulator, held up by a pipe that stays open until the end.
mkfifo "$work/triggers"
"$prefix/bin/fiscal-emulator" --link "$work/COM1" <"$work/triggers" >/dev/null 2>"$work/emulator.log" &
emulator_pid=$!
exec 3>"$work/triggers"
# The link appears once the line is served; 10 s at most, on a loaded machine.
for _ in $(seq 100); do
    [ -L "$work/COM1" ] && break
    sleep 0.1
done
[ -L "$work/COM1" ] || { cat "$work/emulator.log"; echo "FAIL: the emulator did not start"; exit 1; }
RD64KV32_COM1=$work/COM1 "$work/example" >"$work/out" 2>"$work/err"
status=$?
if [ $status -ne 0 ] || [ "$(head -1 "$work/out")" != "ACK ST1=0 ST2=0" ] ||
    ! grep -q '^COO=' "$work/out" || [ -s "$work/err" ]; then
    echo "FAIL: on the emulator the example ended with $status and said:"
    cat "$work/out" "$work/err"
    fail=1
fi
[ $fail -eq 0 ] && echo "the manual's example builds, says why without a printer and reads the emulator"
exit $fail
