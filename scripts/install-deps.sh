#!/usr/bin/env bash
# Installs from Debian what this machine lacks. Uses sudo when not run as root.
#   install-deps.sh run   what the window, the library and the emulator need to build and run
#   install-deps.sh test  that, plus the tests, sanitizers, fuzzing, format check and packaging (lintian)
set -euo pipefail

run=(
    cmake clang make ninja-build pkgconf lld
    qt6-base-dev libgl-dev fonts-dejavu-core fonts-wine gettext
    nlohmann-json3-dev libtelnet-dev
)
test=(
    libgtest-dev python3
    clang-format libclang-rt-14-dev
    dpkg-dev file locales poppler-utils lintian
    ser2net
)

case ${1:-} in
run) packages=("${run[@]}") ;;
test) packages=("${run[@]}" "${test[@]}") ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${as_root[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The tests read the library's and the emulator's messages in Portuguese
# under LANG=pt_BR.UTF-8.
if [ "$1" = test ] && ! locale -a | grep -qix 'pt_BR.utf8'; then
    echo "Generating the pt_BR.UTF-8 locale"
    "${as_root[@]}" sed -i 's/^# *pt_BR.UTF-8 UTF-8/pt_BR.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^pt_BR.UTF-8 UTF-8' /etc/locale.gen || echo 'pt_BR.UTF-8 UTF-8' | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
    "${as_root[@]}" locale-gen >/dev/null
fi
