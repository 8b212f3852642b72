#!/usr/bin/env bash
# Installs what is missing, builds the window, the library and the emulator
# with all that `cmake --install` lays out (no tests: scripts/test.sh adds
# them) and starts the bench on the printer
# emulator: the window's COM1 is the emulator. On a desktop the printer has a
# window of its own (fiscal-printer) with its paper, state and a button per
# trigger; without a display its paper roll shows in this terminal, and a
# trigger name (docs/printer.md) typed here with Enter makes it fail on
# purpose. Closing either window ends both. Arguments go to the printer
# (--roll 200, say; --fresh starts over with a new printer, the old state
# moved aside). Tests and scripts drive the printer through its control
# socket (docs/control.md), announced as FISCAL_PRINTER_CONTROL=.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
# A tree configured before, by test.sh say, keeps its tests.
[ -f build/CMakeCache.txt ] || cmake --preset default -DBUILD_TESTING=OFF >/dev/null
cmake --build --preset default -j "$(nproc)" --target installable

run_dir=$(mktemp -d)
emulator_pid=
window_pid=
stop() {
    for pid in $window_pid $emulator_pid; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$run_dir"
}
trap stop EXIT

link=$run_dir/COM1
# The bench's printer remembers its day across runs, as a real one would.
state_dir=${XDG_STATE_HOME:-$HOME/.local/state}/fiscal-bench
mkdir -p "$state_dir"
state=(--state "$state_dir/printer.state")
# The control socket, in a folder of this user's alone.
if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
    control_dir=$XDG_RUNTIME_DIR/fiscal-bench
else
    control_dir=/tmp/fiscal-bench-$(id -u)
fi
mkdir -p -m 0700 "$control_dir"
control=(--control "$control_dir/printer.sock")
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    # teste32 opens at 132,98, about 560 by 380 with its frame: the printer
    # stands beside it, so Enviar, Sair and the ports stay in sight.
    FISCAL_PRINTER_BESIDE=132,98,580,400 build/bin/fiscal-printer --link "$link" "${state[@]}" "${control[@]}" "$@" &
    emulator_pid=$!
elif [ -t 0 ]; then
    # Given explicitly: a background job would otherwise read /dev/null.
    build/bin/fiscal-emulator --link "$link" "${state[@]}" "${control[@]}" "$@" <&0 &
    emulator_pid=$!
else
    # No terminal to type on: a pipe held open here keeps the emulator up
    # until the window closes, and takes trigger names from anyone who writes to it.
    mkfifo "$run_dir/triggers"
    build/bin/fiscal-emulator --link "$link" "${state[@]}" "${control[@]}" "$@" <"$run_dir/triggers" &
    emulator_pid=$!
    exec 3>"$run_dir/triggers"
    echo "run.sh: trigger names go to $run_dir/triggers" >&2
fi

# The link appears once the emulator serves its line; 5 s at most.
for _ in $(seq 50); do
    [ -L "$link" ] && break
    kill -0 "$emulator_pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -L "$link" ]; then
    echo "run.sh: the printer emulator did not start" >&2
    exit 1
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    RD64KV32_COM1=$link build/bin/teste32
    exit
fi
# Whichever window closes first ends the other.
RD64KV32_COM1=$link build/bin/teste32 &
window_pid=$!
wait -n "$window_pid" "$emulator_pid" || true
