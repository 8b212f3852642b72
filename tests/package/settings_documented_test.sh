#!/usr/bin/env bash
# Every environment variable the library reads is told in teste32(1),
# rd64kv32(7) and the README; every option of fiscal-emulator in its page.
# Usage: settings_documented_test.sh SOURCE_DIR
set -uo pipefail
source=$1
names=$(grep -ohE '"RD64KV32_[A-Z0-9_]+"' "$source"/rd64kv32/*.cpp | tr -d '"' | sort -u)
[ -n "$names" ] || { echo "FAIL: found no setting in rd64kv32/"; exit 1; }
# The four ports are named by joining "RD64KV32_" and the port.
names="$names RD64KV32_COM1 RD64KV32_COM2 RD64KV32_COM3 RD64KV32_COM4"
fail=0
for name in $names; do
    for page in packaging/teste32.1 packaging/rd64kv32.7 README.md; do
        grep -q "$name" "$source/$page" || { echo "FAIL: $page does not tell $name"; fail=1; }
    done
done
options=$(grep -oE '\{"[a-z-]+", (no|required)_argument' "$source"/emulator/line/options.cpp |
    cut -d'"' -f2)
[ -n "$options" ] || { echo "FAIL: found no option in emulator/line/options.cpp"; exit 1; }
page=$(tr -d '\\' <"$source/packaging/fiscal-emulator.1")
for option in $options; do
    grep -qE -- "--$option( |$)" <<<"$page" ||
        { echo "FAIL: fiscal-emulator.1 does not tell --$option"; fail=1; }
done
[ $fail -eq 0 ] && echo "documented: $(echo $names | wc -w) settings, $(echo $options | wc -w) options"
exit $fail
