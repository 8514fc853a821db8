#!/usr/bin/env bash
# Installs what is missing, builds Reprisa with its tests, and runs the whole
# suite three times: a Release build with every test (and the benchmarks
# built), then every test again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the threaded tests under ThreadSanitizer.
# The sanitizer builds compile only what they run, with line tables only,
# which is enough for their reports and keeps the whole command short.
# Clang builds the AddressSanitizer one in half GCC's time, and without
# optimisation in half its own time at -O1 (its tests then take a few seconds
# longer); ThreadSanitizer stays with GCC at -O1, as Clang 14's runtime fails
# when QProcess starts a program.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
started=$SECONDS

# build_and_test DIR TARGET LABEL CMAKE-ARGS...
build_and_test() {
    local dir=$1 target=$2 label=$3
    shift 3
    cmake -S . -B "$dir" -G Ninja -DREPRISA_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" ${target:+--target "$target"}
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" ${label:+-L "$label"}
    echo "== $dir done after $((SECONDS - started)) s"
}

sanitizer_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DREPRISA_BENCH=OFF)

echo "== Release build, all tests"
build_and_test build "" "" -DCMAKE_BUILD_TYPE=Release -DREPRISA_BENCH=ON

if [ "${REPRISA_SKIP_SANITIZERS:-0}" != 1 ]; then
    echo "== AddressSanitizer and UndefinedBehaviorSanitizer, all tests"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        build_and_test build-asan "" "" -DREPRISA_SANITIZE="address;undefined" -DCMAKE_CXX_COMPILER=clang++ \
        "${sanitizer_flags[@]}" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g1 -DNDEBUG"
    echo "== ThreadSanitizer, threaded tests"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        build_and_test build-tsan reprisa_threads_tests threads -DREPRISA_SANITIZE=thread \
        "${sanitizer_flags[@]}" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
fi
