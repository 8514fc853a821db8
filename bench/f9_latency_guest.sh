#!/usr/bin/env bash
# F9 latency through evdev: in a QEMU guest on Debian's kernel, a second
# virtual keyboard presses F9 during a uinput playback, ROUNDS times, and the
# time from the press to the player's last release on its own device is taken
# on the guest's CLOCK_MONOTONIC (tests/vm/test_stopping.sh); SIGTERM beside it.
# Prints the median and maximum of each, with the host's load. The guest runs
# without KVM, emulated: compare runs on one machine, not with a real kernel.
#
#   bench/f9_latency_guest.sh [BUILD_DIR]      (default: build)
#   ROUNDS=10 bench/f9_latency_guest.sh
set -euo pipefail

build_dir=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
before=$(uptime)
stops=$(GUEST_TIMEOUT=900 ROUNDS=${ROUNDS:-8} LIMIT_MS=100000 "$here/../tests/vm/test_stopping.sh" "$build_dir/src/reprisa" \
    "$build_dir/tests/vm_evdev_reader" "$build_dir/tests/vm_evdev_injector" "$build_dir/vm-cache")
for kind in f9 term; do
    awk -v kind="$kind" '$1 == "stop" && $2 == kind { print $3 }' <<<"$stops" | sort -n | awk -v kind="$kind" '
        { v[NR] = $1 }
        END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
              printf "%-4s stop in the guest: %d stops, median %.1f ms, max %.1f ms\n", kind, NR, m, v[NR] }'
done
echo "load before: ${before##*load average: }"
echo "load after:  $(uptime | sed 's/.*load average: //')"
