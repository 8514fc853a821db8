#!/usr/bin/env bash
# Installs what is missing, builds Reprisa and starts it: the window without
# arguments, the command-line player with script paths (and -rt N).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-run" -G Ninja -DBUILD_TESTING=OFF -DREPRISA_BENCH=OFF >/dev/null
cmake --build "$root/build-run" --target reprisa reprisa-check -j "$(nproc)" >/dev/null
exec "$root/build/src/reprisa" "$@"
