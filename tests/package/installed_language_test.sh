#!/usr/bin/env bash
# Installed under a prefix of one's own (cmake --install --prefix), the
# library reads the catalogues installed beside it: a caller under pt_BR gets
# the library's lines from <prefix>/share/locale, wherever the library's
# folder is below the prefix. The installed catalogue is swapped for one with
# a marker, so no other copy of it can pass for it.
# Usage: installed_language_test.sh BUILD_DIR C_COMPILER [C_FLAGS]
# (C_FLAGS: the build's, so a sanitized library gets a sanitized caller)
set -euo pipefail
build=$1
cc=$2
read -ra flags <<<"${3:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
library=$(find "$work/prefix" -name librd64kv32.so)
catalogue="$work/prefix/share/locale/pt_BR/LC_MESSAGES/rd64kv32.mo"
[ -n "$library" ] && [ -f "$catalogue" ] || { echo "FAIL: library or catalogue not installed"; exit 1; }
cat >"$work/marker.po" <<'PO'
msgid ""
msgstr "Content-Type: text/plain; charset=UTF-8\n"

msgid "cannot open \"%s\": %s"
msgstr "INSTALLED \"%s\": %s"
PO
msgfmt -o "$catalogue" "$work/marker.po"

# A program in the user's locale, as the window is.
cat >"$work/caller.c" <<'C'
#include <rd64kv32.h>
#include <locale.h>
int main(void)
{
    setlocale(LC_ALL, "");
    return IniPortaStr("COM9");
}
C
"$cc" -std=c11 "${flags[@]}" -I"$work/prefix/include" "$work/caller.c" -L"$(dirname "$library")" -lrd64kv32 \
    -o "$work/caller"
err=$(LANG=pt_BR.UTF-8 LC_ALL= LC_MESSAGES= LANGUAGE= LD_LIBRARY_PATH=$(dirname "$library") \
    "$work/caller" 2>&1 >/dev/null)
expected='rd64kv32: INSTALLED "COM9": unknown port name; use COM1 to COM4'
[ "$err" = "$expected" ] ||
    { echo "FAIL: the library under ${library#"$work/prefix/"} said '$err', expected '$expected'"; exit 1; }
echo "ok: $err"
