#!/usr/bin/env bash
# The two lines that put the emulated printer behind ser2net, taken from the
# README and from fiscal-emulator(1), which must say the same, and run as
# written there: the printer's link and ser2net's port made this test's own,
# and a reading on COM1 where they start teste32.
# Usage: documented_lines_test.sh SOURCE_DIR EMULATOR READER
set -uo pipefail
src=$1
emulator=$2
reader=$3
work=$(mktemp -d)
emulator_pid=
server_pid=
# Asked to stop, then killed if it has not within 5 s.
end() {
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}
stop() {
    end "$server_pid"
    end "$emulator_pid"
    exec 3>&- 2>/dev/null
    rm -rf "$work"
}
trap stop EXIT

readme_server=$(grep -E '^    /usr/sbin/ser2net ' "$src/README.md" | sed 's/^    //')
readme_setting=$(grep -E '^    RD64KV32_COM1=rfc2217://' "$src/README.md" | sed 's/^    //')
examples=$(sed -n '/^\.SH EXAMPLES/,/^\.SH /p' "$src/packaging/fiscal-emulator.1" |
    sed 's/\\-/-/g; s/\\(aq/'"'"'/g')
man_server=$(grep -E '^/usr/sbin/ser2net ' <<<"$examples")
man_setting=$(grep -E '^RD64KV32_COM1=rfc2217://' <<<"$examples")
for line in readme_server readme_setting man_server man_setting; do
    [ "$(grep -c . <<<"${!line}")" -eq 1 ] || { echo "FAIL: not one $line: '${!line}'"; exit 1; }
done
[ "$readme_server" = "$man_server" ] && [ "$readme_setting" = "$man_setting" ] ||
    { printf 'FAIL: the README and the manual differ:\n%s\n%s\n%s\n%s\n' "$readme_server" \
        "$man_server" "$readme_setting" "$man_setting"; exit 1; }

# A port the kernel just gave out and took back, in place of 2000.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
own() { sed "s|/tmp/COM1|$work/COM1|g; s|127\.0\.0\.1,2000\([:#]\)|127.0.0.1,$port\1|; s|127\.0\.0\.1:2000|127.0.0.1:$port|"; }
server=$(own <<<"$readme_server")
setting=$(own <<<"$readme_setting" | sed "s|teste32\$|$reader|")

mkfifo "$work/triggers"
"$emulator" --link "$work/COM1" <"$work/triggers" >/dev/null 2>"$work/emulator.log" &
emulator_pid=$!
exec 3>"$work/triggers"
eval "exec $server" >"$work/ser2net.log" 2>&1 &
server_pid=$!
# Both ready within 10 s, on a loaded machine: the link, and ser2net
# listening (the kernel's table, port in hex, state 0A).
hex=$(printf '%04X' "$port")
for _ in $(seq 100); do
    [ -L "$work/COM1" ] && grep -q "0100007F:$hex 00000000:0000 0A" /proc/net/tcp && break
    sleep 0.1
done
[ -L "$work/COM1" ] || { cat "$work/emulator.log"; echo "FAIL: the emulator did not start"; exit 1; }
grep -q "0100007F:$hex 00000000:0000 0A" /proc/net/tcp ||
    { cat "$work/ser2net.log"; echo "FAIL: ser2net did not listen: $server"; exit 1; }

out=$(eval "$setting")
status=$?
if [ $status -ne 0 ] || [ "$(head -1 <<<"$out")" != "ACK=6 ST1=0 ST2=0" ] || ! grep -q '^COO=' <<<"$out"; then
    echo "FAIL: '$setting' ended with $status and said:"
    echo "$out"
    cat "$work/ser2net.log"
    exit 1
fi
# After a hang-up ser2net opens the link anew, and finds the printer's new
# line: the exchange that meets the hang-up fails, the next one is read.
echo hang-up >&3
eval "$setting" >"$work/hung" 2>&1 && { echo "FAIL: the hang-up went unseen"; cat "$work/hung"; exit 1; }
grep -q 'closed the connection' "$work/hung" || { echo "FAIL: the hang-up's reason:"; cat "$work/hung"; exit 1; }
for _ in $(seq 100); do
    grep -q 'a new line takes its place' "$work/emulator.log" && break
    sleep 0.1
done
out=$(eval "$setting") || { echo "FAIL: no reading after the hang-up:"; echo "$out"; exit 1; }
# The README's YAML form, for a socket without Nagle's delay: the same reading.
yaml=$(grep -E '^      /usr/sbin/ser2net -n -u -Y ' "$src/README.md" | sed 's/^ *//')
[ "$(grep -c . <<<"$yaml")" -eq 1 ] || { echo "FAIL: not one YAML line: '$yaml'"; exit 1; }
end "$server_pid"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
hex=$(printf '%04X' "$port")
server=$(own <<<"$yaml")
setting=$(own <<<"$readme_setting" | sed "s|teste32\$|$reader|")
eval "exec $server" >"$work/ser2net.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
    grep -q "0100007F:$hex 00000000:0000 0A" /proc/net/tcp && break
    sleep 0.1
done
out=$(eval "$setting") || { echo "FAIL: '$server' then '$setting' said:"; echo "$out"; cat "$work/ser2net.log"; exit 1; }
echo "the documented ser2net lines and setting read the emulator through RFC 2217, a hang-up too"
