#!/usr/bin/env bash
# Plays moves and key pairs with the built player through /dev/uinput in a
# QEMU guest on Debian's kernel (tests/vm/guest.sh) while a reader drains the
# device, and reports events per second from the player's own log: from its
# first pass starting to its run's end, so boot and the device's pick-up time
# are left out. The guest runs without KVM, emulated: compare runs on one
# machine, not with a real kernel. Beside it, the same script played through
# XTest on a private Xvfb on this machine, measured the same way.
#
#   bench/uinput_guest.sh [BUILD_DIR]          (default: build)
#   MOVES=5000 PAIRS=5000 X11_RUNS=20 bench/uinput_guest.sh
set -euo pipefail

build_dir=${1:-build}
moves=${MOVES:-5000}
pairs=${PAIRS:-5000}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=support/private_xvfb.sh
source "$(dirname "$0")/support/private_xvfb.sh"
work_folder uinput

cp "$build_dir/src/reprisa" "$work/reprisa"
cp "$build_dir/tests/vm_evdev_reader" "$work/evdev_reader"
{
    echo '{scripts: ['
    for ((i = 0; i < moves; i++)); do
        echo "{type: \"event\", delay: 0, event_type: \"EM\", action_type: \"mouse move\", action: [$((i % 1900)), $((i % 1000))]},"
    done
    for ((i = 0; i < pairs; i++)); do
        echo '{type: "event", delay: 0, event_type: "EK", action_type: "key down", action: [null, "f13", 0]},'
        echo '{type: "event", delay: 0, event_type: "EK", action_type: "key up", action: [null, "f13", 0]},'
    done
    echo ']}'
} >"$work/bench.json5"
cat >"$work/run.sh" <<'GUEST'
evdev_reader "Reprisa virtual input" 20 >/dev/null 2>&1 &
reprisa --backend uinput --screen 1920x1080 /test/bench.json5 >/tmp/player.log 2>&1
echo "player-status $?"
grep -E '===========0|run finish' /tmp/player.log
GUEST

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
output=$("$here/../tests/vm/guest.sh" "$build_dir/vm-cache" "$work/run.sh" "$work/reprisa" "$work/evdev_reader" \
    "$work/bench.json5" 2>&1 | tr -d '\r')
grep -q "player-status 0$" <<<"$output" || { echo "$output"; exit 1; }

# Log lines begin "YYYY-MM-DD HH:MM:SS.mmm".
seconds() { sed -n "/$2/{s/^[^ ]* \([0-9:.]*\) .*/\1/p;q}" <<<"$1" | awk -F: '{ printf "%.3f\n", $1 * 3600 + $2 * 60 + $3 }'; }
events=$((moves + 2 * pairs))
report() {
    awk -v name="$1" -v n="$(($3 * events))" -v s="$(seconds "$2" '===========0')" -v e="$(seconds "$2" 'run finish')" \
        'BEGIN { printf "%-24s %d events in %.3f s, %.0f events/s\n", name ":", n, e - s, n / (e - s) }'
}

start_private_xvfb +extension XTEST
# The log goes to a file, as in the guest. XTest is much faster: the script
# plays several times so that the log's milliseconds measure it well.
x11_runs=${X11_RUNS:-20}
timeout -k 5 120 "$build_dir/src/reprisa" --backend x11 -rt "$x11_runs" "$work/bench.json5" \
    >"$work/x11.log" 2>&1 ||
    { tail -20 "$work/x11.log"; exit 1; }
x11_output=$(grep -E '===========0|run finish' "$work/x11.log")

echo "load before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
report "uinput in the guest" "$output" 1
report "XTest on Xvfb (host)" "$x11_output" "$x11_runs"
