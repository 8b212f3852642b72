#!/usr/bin/env bash
# Installs from Debian whatever the bench needs to build, run and test that
# this machine lacks. Uses sudo when not run as root.
set -euo pipefail

packages=(
    cmake g++ make pkgconf
    qt6-base-dev libgl-dev fonts-dejavu-core fonts-wine
    libgtest-dev
    clang-format clang libclang-rt-14-dev
)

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
