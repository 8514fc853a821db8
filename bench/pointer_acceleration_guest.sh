#!/usr/bin/env bash
# How far a desktop's pointer runs from the raw sum of a mouse's motion, the
# sum that recording through /dev/input follows. In a QEMU guest on Debian's
# kernel (tests/vm/guest.sh) the test's own device (tests/vm/input_device.cpp)
# moves a relative mouse in strokes of four speeds; libinput, which GNOME, KDE
# Plasma, sway and Xorg's libinput driver read devices through, reports each
# motion with its default acceleration beside the raw counts (`libinput
# debug-events`, with udev running so that libinput takes the device). The
# speeds come from the kernel's timestamps of the frames, so the guest's slow
# clock does not skew them. Needs Debian's libinput-tools and udev on the host.
#
#   bench/pointer_acceleration_guest.sh [BUILD_DIR]          (default: build)
set -euo pipefail

build_dir=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
debug_events=/usr/libexec/libinput/libinput-debug-events
for needed in "$debug_events" /usr/bin/udevadm; do
    [ -x "$needed" ] || { echo "$needed is missing: run scripts/install-deps.sh" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/reprisa-acceleration-XXXXXX")
trap 'rm -rf "$work"' EXIT

cp "$build_dir/tests/vm_input_device" "$work/input_device"
cp "$debug_events" "$work/libinput-debug-events"
cp /usr/bin/udevadm "$work/udevadm"
cp /usr/bin/udevadm "$work/systemd-udevd" # the daemon by the name it is called by
# A press of A before each stroke marks where it begins: frames of dx counts
# written 8 ms apart (a 125 Hz mouse).
{
    echo 'await /tmp/go'
    for stroke in "100 1" "50 5" "25 20" "10 60"; do
        read -r frames dx <<<"$stroke"
        printf '1 30 1\n0 0 0\n1 30 0\n0 0 0\nwait 300\n'
        for ((i = 0; i < frames; i++)); do printf '2 0 %d\n0 0 0\nwait 8\n' "$dx"; done
        echo 'wait 500'
    done
} >"$work/strokes"
cat >"$work/run.sh" <<'GUEST'
mkdir -p /run /etc/udev && mount -t tmpfs tmpfs /run && mkdir -p /run/udev
systemd-udevd --daemon 2>/dev/null
input_device "Acceleration test mouse" /test/strokes 2>/dev/null &
injector=$!
sleep 1
udevadm trigger --action=add && udevadm settle -t 10
for node in /sys/class/input/event*; do
    [ "$(cat "$node/device/name")" = "Acceleration test mouse" ] && device=/dev/input/${node##*/}
done
libinput-debug-events --device "$device" >/tmp/events 2>&1 &
sleep 3
touch /tmp/go
wait $injector
sleep 1
echo "=== events"
cat /tmp/events
echo "=== end"
GUEST

output=$(GUEST_DIRS="/lib/udev /usr/share/libinput" "$here/../tests/vm/guest.sh" "$build_dir/vm-cache" \
    "$work/run.sh" "$work/input_device" "$work/libinput-debug-events" "$work/udevadm" "$work/systemd-udevd" \
    "$work/strokes" 2>&1 | tr -d '\r')
events=$(sed -n '/=== events$/,/^=== end$/p' <<<"$output")
grep -q POINTER_MOTION <<<"$events" || { echo "$output"; exit 1; }
# "POINTER_MOTION  +0.788s  0.30/ 0.00 ( +1.00/ +0.00)": time, accelerated, raw.
awk '
    /KEYBOARD_KEY/ && /pressed/ { stroke++ }
    /POINTER_MOTION/ {
        line = $0; gsub(/[()+s\/]/, " ", line); split(line, f, " ")
        if (!first[stroke]) first[stroke] = f[3]
        last[stroke] = f[3]; moved[stroke] += f[4]; raw[stroke] += f[6]; frames[stroke]++
    }
    END {
        printf "%-8s %8s %8s %10s %10s %8s\n", "stroke", "counts", "mm/s", "raw px", "moved px", "ratio"
        for (i = 1; i <= stroke; i++) if (frames[i] > 1) {
            speed = raw[i] / (last[i] - first[i])
            printf "%-8d %8d %8.0f %10.0f %10.0f %8.2f\n", i, speed, speed * 0.0254, raw[i], moved[i], moved[i] / raw[i]
        }
        print "(mm/s as libinput counts them, at its 1000 dpi default; px: the pointer with default acceleration)"
    }' <<<"$events"
