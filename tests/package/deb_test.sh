#!/usr/bin/env bash
# Builds the .deb with CPack, checks its dependencies and what it holds, and
# starts the unpacked teste32 offscreen on the library it carries.
# Usage: deb_test.sh BUILD_DIR SOURCE_DIR BUILD_TYPE
set -uo pipefail
build=$1
source=$2
build_type=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack did not build the package"
    exit 1
fi
deb=$(ls "$work"/out/*.deb)
echo "package: $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for package in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libtelnet2 fonts-wine; do
    grep -qxF "$package" <<<"$names" || { echo "FAIL: Depends lacks $package"; fail=1; }
done

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in \
    ./usr/bin/teste32 \
    ./usr/bin/fiscal-emulator \
    ./usr/bin/fiscal-printer \
    ./usr/bin/fiscal-printer-ctl \
    ./usr/share/man/man1/fiscal-printer-ctl.1.gz \
    ./usr/share/man/man1/fiscal-printer.1.gz \
    ./usr/share/icons/hicolor/64x64/apps/fiscal-printer.png \
    ./usr/share/applications/fiscal-printer.desktop \
    ./usr/lib/x86_64-linux-gnu/librd64kv32.so \
    ./usr/include/rd64kv32.h \
    ./usr/lib/x86_64-linux-gnu/pkgconfig/rd64kv32.pc \
    ./usr/share/man/man1/teste32.1.gz \
    ./usr/share/man/man1/fiscal-emulator.1.gz \
    ./usr/share/man/man3/rd64kv32.3.gz \
    ./usr/share/man/man7/rd64kv32.7.gz \
    ./usr/share/man/man5/rd64kv32.conf.5.gz \
    ./etc/rd64kv32.conf \
    ./usr/share/icons/hicolor/32x32/apps/teste32.png \
    ./usr/share/icons/hicolor/64x64/apps/teste32.png \
    ./usr/share/icons/hicolor/128x128/apps/teste32.png \
    ./usr/share/applications/teste32.desktop \
    ./usr/share/metainfo/teste32.metainfo.xml \
    ./usr/share/doc/fiscal-bench/README.md \
    ./usr/share/doc/fiscal-bench/protocol.md \
    ./usr/share/doc/fiscal-bench/printer.md \
    ./usr/share/doc/fiscal-bench/control.md \
    ./usr/share/doc/fiscal-bench/copyright \
    ./usr/share/doc/fiscal-bench/changelog.gz \
    ./usr/share/locale/pt_BR/LC_MESSAGES/rd64kv32.mo \
    ./usr/share/locale/pt_BR/LC_MESSAGES/fiscal-emulator.mo \
    ./usr/share/locale/pt_BR/LC_MESSAGES/teste32.mo; do
    grep -qxF "$path" <<<"$contents" || { echo "FAIL: the package lacks $path"; fail=1; }
done
# Nothing of the build tree or the tests rides along.
if grep -E '_test|_tests|_bench|fuzz|double|/build/|gtest' <<<"$contents"; then
    echo "FAIL: the package holds the files above, which are not the product's"
    fail=1
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"
# dpkg keeps an admin's changes to the settings file across upgrades.
grep -qxF /etc/rd64kv32.conf "$work/control/conffiles" 2>/dev/null ||
    { echo "FAIL: /etc/rd64kv32.conf is not a conffile"; fail=1; }
# The source's file, whose commented defaults settings_test holds to the
# library's built-in ones (ShippedFile.HoldsTheDefaults).
cmp -s "$root/etc/rd64kv32.conf" "$source/packaging/rd64kv32.conf" ||
    { echo "FAIL: the packaged /etc/rd64kv32.conf is not packaging/rd64kv32.conf"; fail=1; }
# Whatever modes the tree's files had (an archive unpacked as root keeps
# 0664): the library refuses a settings file others may change.
mode=$(stat -c %a "$root/etc/rd64kv32.conf")
[ "$mode" = 644 ] || { echo "FAIL: the packaged /etc/rd64kv32.conf has mode $mode, not 644"; fail=1; }
# Each menu entry in English, with its Portuguese beside it.
for entry in teste32 fiscal-printer; do
    for key in Comment Keywords; do
        grep -q "^$key=" "$root/usr/share/applications/$entry.desktop" &&
            grep -q "^$key\[pt_BR\]=" "$root/usr/share/applications/$entry.desktop" ||
            { echo "FAIL: $entry.desktop lacks $key in English or in Portuguese"; fail=1; }
    done
done
# Every program and the library bind all symbols at start and keep their
# relocations read-only after. In an optimised build the emulator and the
# library, which format text and read ports through libc, call its fortified
# functions (teste32 calls none that has one; a Debug build cannot fortify).
optimised=0
case $build_type in Release | RelWithDebInfo | MinSizeRel) optimised=1 ;; esac
for elf in usr/bin/teste32 usr/bin/fiscal-emulator usr/bin/fiscal-printer usr/lib/x86_64-linux-gnu/librd64kv32.so; do
    grep -q 'FLAGS.*BIND_NOW' <<<"$(readelf -d "$root/$elf")" || { echo "FAIL: $elf lacks BIND_NOW"; fail=1; }
    grep -q GNU_RELRO <<<"$(readelf -lW "$root/$elf")" || { echo "FAIL: $elf lacks RELRO"; fail=1; }
done
for elf in usr/bin/fiscal-emulator usr/lib/x86_64-linux-gnu/librd64kv32.so; do
    if [ $optimised -eq 1 ] && ! grep -q '__[a-z_]*_chk@' <<<"$(readelf -W --dyn-syms "$root/$elf")"; then
        echo "FAIL: $elf calls no fortified libc function"
        fail=1
    fi
done

# Debian's own checks: no finding down to the informational ones, but for the
# placeholder maintainer address the owners replace, and in a Debug build the
# fortification it cannot have.
if command -v lintian >/dev/null; then
    tolerated=()
    [[ $(dpkg-deb -f "$deb" Maintainer) == *@localhost\> ]] &&
        tolerated+=(bogus-mail-host bogus-mail-host-in-debian-changelog)
    [ $optimised -eq 1 ] || tolerated+=(hardening-no-fortify-functions)
    suppress=()
    [ ${#tolerated[@]} -eq 0 ] || suppress=(--suppress-tags "$(IFS=,; echo "${tolerated[*]}")")
    lintian --info --no-tag-display-limit "${suppress[@]}" "$deb" >"$work/lintian.log" 2>&1
    if grep -E '^(E|W|I):' "$work/lintian.log"; then
        echo "FAIL: lintian finds the above in the package"
        fail=1
    fi
else
    echo "SKIP: lintian is not installed (scripts/install-deps.sh test installs it); the package went unchecked by it"
fi
teste32=$root/usr/bin/teste32
found=$(realpath -m "$(ldd "$teste32" | awk '$1 == "librd64kv32.so" {print $3}')")
if [ "$found" != "$root/usr/lib/x86_64-linux-gnu/librd64kv32.so" ]; then
    echo "FAIL: the unpacked teste32 finds librd64kv32.so at '$found'"
    readelf -d "$teste32" | grep -E 'RUNPATH|RPATH'
    fail=1
fi
if ldd "$teste32" | grep -q 'not found'; then
    ldd "$teste32" | grep 'not found'
    echo "FAIL: the unpacked teste32 misses a library"
    fail=1
fi
QT_QPA_PLATFORM=offscreen timeout 2 "$teste32" >"$work/teste32.log" 2>&1
status=$?
[ $status -eq 124 ] || { cat "$work/teste32.log"; echo "FAIL: the unpacked teste32 ended with $status"; fail=1; }
"$root/usr/bin/fiscal-emulator" --help >/dev/null 2>&1 ||
    { echo "FAIL: the unpacked fiscal-emulator --help failed"; fail=1; }

[ $fail -eq 0 ] && echo "package: dependencies, contents and start-up as expected"
exit $fail
