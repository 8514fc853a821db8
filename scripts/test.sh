#!/usr/bin/env bash
# Installs what is missing, builds Reprisa with its tests, and runs the whole
# suite: first a plain build, then the unit tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer, and the threaded ones under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)

build_and_test() {
    local dir=$1 label=$2
    shift 2
    cmake -S . -B "$dir" -G Ninja -DREPRISA_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" ${label:+-L "$label"}
}

echo "== plain build, all tests"
build_and_test build "" -DREPRISA_BENCH=ON

if [ "${REPRISA_SKIP_SANITIZERS:-0}" != 1 ]; then
    echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        build_and_test build-asan "" -DREPRISA_SANITIZE="address;undefined" -DREPRISA_BENCH=OFF
    echo "== ThreadSanitizer, threaded tests"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        build_and_test build-tsan "threads" -DREPRISA_SANITIZE=thread -DREPRISA_BENCH=OFF
fi
