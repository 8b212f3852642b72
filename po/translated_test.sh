#!/usr/bin/env bash
# Every message in the sources has a translation in each language's .po.
# Usage: translated_test.sh SOURCE_DIR
set -uo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() {
    local domain=$1
    shift
    xgettext --keyword=tr --from-code=UTF-8 --language=C++ --no-location -o "$work/$domain.pot" "$@"
    for po in "$source/po/$domain"/*.po; do
        msgcmp "$po" "$work/$domain.pot" || { echo "FAIL: $po lacks the messages above"; fail=1; }
    done
}
check rd64kv32 "$source"/rd64kv32/*.cpp
check fiscal-emulator "$source"/emulator/*.cpp "$source"/emulator/*/*.cpp "$source"/emulator/*/*.h
check teste32 "$source"/app/command_line.cpp
[ $fail -eq 0 ] && echo "every message translated"
exit $fail
