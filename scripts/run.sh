#!/usr/bin/env bash
# Installs what is missing, builds Reprisa and starts it: the window without
# arguments, the command-line player with script paths (and -rt N). Works from
# any folder; every argument goes to the program, and its exit status is ours.
# REPRISA_BUILD_DIR picks the build folder (default: build-run in the checkout).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${REPRISA_BUILD_DIR:-$root/build-run}"

bash "$root/scripts/install-deps.sh" program
# Configure once; a folder that is already configured keeps its options, and
# the build step below reconfigures it when the CMake files change.
if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "run.sh: configuring the build in $build" >&2
    if ! output=$(cmake -S "$root" -B "$build" -G Ninja -DBUILD_TESTING=OFF -DREPRISA_BENCH=OFF 2>&1); then
        printf '%s\n' "$output" >&2
        echo "run.sh: configuring the build failed" >&2
        exit 1
    fi
fi
program="$build/reprisa-program"
if [ ! -f "$program" ] || [ ! -x "$(cat "$program")" ]; then
    # The first build (or one that was cut short) shows CMake's progress, on
    # standard error so that the program's own output stays alone on standard
    # output.
    echo "run.sh: building Reprisa in $build (the first build takes a few minutes)" >&2
    if ! cmake --build "$build" --target reprisa_programs >&2; then
        echo "run.sh: the build failed" >&2
        exit 1
    fi
# Later builds only rebuild what changed, and say nothing unless they fail.
elif ! output=$(cmake --build "$build" --target reprisa_programs 2>&1); then
    printf '%s\n' "$output" >&2
    echo "run.sh: the build failed" >&2
    exit 1
fi
# The build gathers the window's translations and sounds in <build>/assets.
export REPRISA_DATA_ROOT="${REPRISA_DATA_ROOT:-$build}"
# CMake writes where it put the program, wherever the sources move.
exec "$(cat "$program")" "$@"
