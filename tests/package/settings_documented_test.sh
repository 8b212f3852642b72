#!/usr/bin/env bash
# The library's settings are told in one table, the same in the README,
# rd64kv32(7) and rd64kv32.conf(5): every key the library knows, with the
# default the shipped /etc/rd64kv32.conf holds commented out; every variable
# it reads is told in teste32(1) and the other variables in all four; every
# option of fiscal-emulator in its page.
# Usage: settings_documented_test.sh SOURCE_DIR
set -uo pipefail
source=$1
fail=0

keys=$(grep -oE '\{"[A-Z0-9_]+", apply_' "$source/rd64kv32/settings.cpp" | cut -d'"' -f2 | sort)
[ -n "$keys" ] || { echo "FAIL: found no key in rd64kv32/settings.cpp"; exit 1; }

# "KEY|default" from the shipped file's "# KEY = default" lines; empty is none.
shipped=$(sed -nE 's/^# ([A-Z0-9_]+) =( (.*))?$/\1|\3/p' "$source/packaging/rd64kv32.conf" |
    sed 's/|$/|(none)/' | sort)
diff <(echo "$keys") <(cut -d'|' -f1 <<<"$shipped") >/dev/null ||
    { echo "FAIL: rd64kv32.conf's keys are not the library's:"; diff <(echo "$keys") <(cut -d'|' -f1 <<<"$shipped"); fail=1; }

# "KEY|default|what it sets", from each document's table.
readme=$(sed -nE 's/^\| `([A-Z0-9_]+)` \| `?([^|`]*)`? \| (.*) \|$/\1|\2|\3/p' "$source/README.md" | sort)
man_table() {
    awk '/^\.TS/ {t = 1; next} /^\.TE/ {t = 0}
         t && /@T\{$/ {split($0, f, "@"); row = f[1] "|" f[2]; next}
         t && row != "" {print row "|" $0; row = ""}' "$1" | sed 's/\\-/-/g' | sort
}
for page in rd64kv32.7 rd64kv32.conf.5; do
    table=$(man_table "$source/packaging/$page")
    [ "$table" = "$readme" ] || {
        echo "FAIL: the table in $page is not the README's:"
        diff <(echo "$readme") <(echo "$table")
        fail=1
    }
done
diff <(echo "$shipped") <(cut -d'|' -f1,2 <<<"$readme") >/dev/null || {
    echo "FAIL: the documented defaults are not those rd64kv32.conf holds:"
    diff <(echo "$shipped") <(cut -d'|' -f1,2 <<<"$readme")
    fail=1
}

# Each key is a variable too, told in teste32(1); the variables that are no
# key (which files to read) in every page and the README.
others=$(grep -ohE '"RD64KV32_[A-Z0-9_]+"' "$source"/rd64kv32/*.cpp | tr -d '"' | sort -u |
    grep -vxF -f <(sed 's/^/RD64KV32_/' <<<"$keys"))
for name in $(sed 's/^/RD64KV32_/' <<<"$keys") $others; do
    grep -q "$name" "$source/packaging/teste32.1" || { echo "FAIL: teste32.1 does not tell $name"; fail=1; }
done
for name in $others; do
    for page in packaging/rd64kv32.7 packaging/rd64kv32.conf.5 README.md; do
        grep -q "$name" "$source/$page" || { echo "FAIL: $page does not tell $name"; fail=1; }
    done
done
grep -q 'rd64kv32.conf (5)' "$source/packaging/teste32.1" ||
    { echo "FAIL: teste32.1 does not point to rd64kv32.conf(5)"; fail=1; }

options=$(grep -oE '\{"[a-z-]+", (no|required)_argument' "$source"/emulator/line/options.cpp |
    cut -d'"' -f2)
[ -n "$options" ] || { echo "FAIL: found no option in emulator/line/options.cpp"; exit 1; }
page=$(tr -d '\\' <"$source/packaging/fiscal-emulator.1")
for option in $options; do
    grep -qE -- "--$option( |$)" <<<"$page" ||
        { echo "FAIL: fiscal-emulator.1 does not tell --$option"; fail=1; }
done
[ $fail -eq 0 ] && echo "documented: $(echo $keys | wc -w) keys, $(echo $others | wc -w) more variables, $(echo $options | wc -w) options"
exit $fail
