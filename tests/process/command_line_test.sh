#!/usr/bin/env bash
# teste32's command line, with no display to open a window on: --help and
# --version answer on standard output with 0; anything else, Qt's own options
# among them, is refused on standard error with 2, and no window is tried.
# Usage: command_line_test.sh TESTE32 VERSION
set -u
teste32=$1
version=$2
fail=0
# English, but for the case that asks for Portuguese.
export LC_ALL=C.UTF-8
unset LANGUAGE
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# args; status; what standard output starts with; what standard error holds
while IFS=';' read -r args status stdout stderr; do
    # shellcheck disable=SC2086
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 10 "$teste32" $args >"$out" 2>"$err"
    got=$?
    if [ -n "$stderr" ]; then said_right() { grep -qF -- "$stderr" "$err"; }; else said_right() { [ ! -s "$err" ]; }; fi
    if [ $got -ne "$status" ] || [ "$(head -c ${#stdout} "$out")" != "$stdout" ] || ! said_right; then
        echo "FAIL: teste32 $args: status $got (expected $status)"
        echo "stdout:"; cat "$out"; echo "stderr:"; cat "$err"
        fail=1
    fi
done <<CASES
--help;0;usage: teste32 [--help | --version];
-h;0;usage: teste32 [--help | --version];
--version;0;teste32 $version;
--nope;2;;teste32: unknown option or argument: --nope
COM1;2;;teste32: unknown option or argument: COM1
--help --nope;2;;teste32: unknown option or argument: --nope
-platform none -reverse;2;;teste32: unknown option or argument: -platform
CASES
LC_ALL=pt_BR.UTF-8 env -u DISPLAY "$teste32" --help >"$out"
[ "$(head -1 "$out")" = "uso: teste32 [--help | --version]" ] ||
    { echo "FAIL: under pt_BR the usage begins: $(head -1 "$out")"; fail=1; }
# The usage says what the window does and where its settings come from.
env -u DISPLAY "$teste32" --help >"$out"
for said in "fiscal receipt printer" RD64KV32_COM1 rd64kv32.conf; do
    grep -qF "$said" "$out" || { echo "FAIL: the usage does not name $said"; fail=1; }
done
[ $fail -eq 0 ] && echo "teste32's command line answered without a display"
exit $fail
