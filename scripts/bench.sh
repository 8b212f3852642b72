#!/usr/bin/env bash
# Builds the optimised tree and prints every benchmark figure as one table.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
echo "| figure                                                     |          value | unit     |"
echo "|------------------------------------------------------------|---------------:|----------|"
build/bin/window_bench
build/bin/startup_bench build/lib/libshown_probe.so build/bin/teste32 build/bin/bare_window_caption \
    build/bin/bare_window
build/bin/exchange_bench
build/bin/control_bench
build/bin/state_bench build /dev/shm
build/bin/paper_bench
build/bin/network_bench
