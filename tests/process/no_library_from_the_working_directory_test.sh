#!/usr/bin/env bash
# teste32, in the build tree and installed, never loads a library from the
# directory it is started in: an empty run path entry would make the loader
# look there. A broken copy of every library it needs waits in that directory.
set -u
teste32=$1
build_dir=$2
fail=0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/cwd"
for needed in $(objdump -p "$teste32" | awk '$1 == "NEEDED" { print $2 }'); do
    echo "not a library" >"$work/cwd/$needed"
done

loads_nothing_from_cwd() {
    local program=$1 out
    out=$(cd "$work/cwd" && LD_TRACE_LOADED_OBJECTS=1 "$program" 2>&1)
    if [ $? -ne 0 ] || grep -q "$work/cwd\|=> \./\|not a library\|too short" <<<"$out"; then
        echo "FAIL: $program loads from its working directory:"
        echo "$out"
        return 1
    fi
}

loads_nothing_from_cwd "$teste32" || fail=1
cmake --install "$build_dir" --prefix "$work/installed" >/dev/null || { echo "FAIL: install"; exit 1; }
loads_nothing_from_cwd "$work/installed/bin/teste32" || fail=1
for program in "$teste32" "$work/installed/bin/teste32"; do
    runpath=$(objdump -p "$program" | awk '$1 == "RUNPATH" || $1 == "RPATH" { print $2 }')
    case ":$runpath:" in
    *::*) echo "FAIL: $program has an empty entry in its run path '$runpath'"; fail=1 ;;
    esac
done
exit $fail
