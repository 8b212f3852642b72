#!/usr/bin/env bash
# Installs from Debian what this machine lacks. Uses sudo when not run as root.
#   install-deps.sh run   what the window, the library and the emulator need to build and run
#   install-deps.sh test  that, plus the tests, sanitizers, fuzzing, format check and packaging
set -euo pipefail

run=(
    cmake g++ make pkgconf
    qt6-base-dev libgl-dev fonts-dejavu-core
)
test=(
    libgtest-dev
    clang-format clang libclang-rt-14-dev
    dpkg-dev file
)

case ${1:-} in
run) packages=("${run[@]}") ;;
test) packages=("${run[@]}" "${test[@]}") ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
