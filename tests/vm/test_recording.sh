#!/usr/bin/env bash
# Records from /dev/input in a guest on a real kernel while two devices of the
# test's own inject keys, buttons, wheel turns and motion, one of them
# unplugged in the middle; then plays the recording through /dev/uinput, where
# the test's evdev reader must see the stream the injected input stands for.
# Then, in the same guest, hostile devices: wheel turns of 2^31-1, -2^31 and
# 100,000 steps, an axis of -2^31..2^31-1, and a flood, stopped once by F9 and
# once by SIGTERM in the middle of the flood: the recording is saved, and small.
# Usage: test_recording.sh RECORDER PLAYER EVDEV_READER INPUT_DEVICE CACHE_DIR
set -euo pipefail
recorder=$1 player=$2 reader=$3 device=$4 cache=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Event codes (linux/input-event-codes.h): EV_SYN 0, EV_KEY 1, EV_REL 2;
# REL_X 0, REL_Y 1, REL_HWHEEL 6, REL_WHEEL 8; KEY_ENTER 28, KEY_A 30,
# KEY_LEFTSHIFT 42, KEY_B 48, KEY_F9 67; BTN_LEFT 272, BTN_RIGHT 273,
# BTN_MIDDLE 274, BTN_SIDE 275. Moves come 300 ms apart, well past the move
# interval of 100 ms that the recorder is given, so that a slow guest's
# delivery does not drop them; the pointer starts at the desktop's centre
# (960, 540).
press() { printf '1 %s 1\n0 0 0\n1 %s 0\n0 0 0\n' "$1" "$1"; }
{
    echo 'await /tmp/go'
    echo 'wait 300'
    press 30
    echo 'wait 300'
    printf '2 0 100\n2 1 50\n0 0 0\n'  # one frame: one move, to (1060, 590)
    echo 'wait 300'
    press 272                           # clicked where the pointer is
    echo 'wait 300'
    printf '2 0 -5000\n0 0 0\n'         # held at the left edge: (0, 590)
    echo 'wait 300'
    printf '2 1 5000\n0 0 0\n'          # and at the bottom: (0, 1079)
    echo 'wait 300'
    press 273
    press 274
    press 275                           # a side button is not recorded
    printf '2 8 1\n0 0 0\n2 8 -1\n0 0 0\n'
    printf '2 6 1\n0 0 0\n'             # sideways counts as up
    echo 'wait 300'                     # keys and the mouse come on two threads
    printf '1 42 1\n0 0 0\n'
    press 28
    printf '1 42 0\n0 0 0\n'
    echo 'wait 300'
    printf '2 0 7\n0 0 0\n2 0 13\n0 0 0\n' # the second too soon after the first: dropped,
    echo 'wait 300'
    printf '2 1 -9\n0 0 0\n'            # but its motion still counts: (20, 1070)
} >"$work/mouse.steps"
{
    echo 'await /tmp/unplugged'
    echo 'wait 300'
    press 48
    echo 'wait 300'
    press 67                            # F9 ends the recording
} >"$work/keyboard.steps"

# Hostile devices, from /tmp/wild-go on: the tablet's frames and the mouse's
# wheel turns 200 ms apart, then the mouse floods for 8 s. The stop comes
# 1.4 s into the flood: SIGTERM, or F9 on a keyboard plugged in then among 30
# other new devices, pressed a second after it appeared.
{
    echo 'await /tmp/wild-go'
    echo 'wait 400'
    printf '2 8 2147483647\n0 0 0\n'
    echo 'wait 400'
    printf '2 8 -2147483648\n0 0 0\n'
    echo 'wait 400'
    printf '2 6 100000\n0 0 0\n'
    echo 'wait 400'
    echo 'flood 8000'
} >"$work/wild_mouse.steps"
{
    echo 'await /tmp/wild-go'
    echo 'wait 200'
    printf '3 0 -2147483648\n3 1 2147483647\n0 0 0\n' # (0, 1079)
    echo 'wait 400'
    printf '3 0 0\n3 1 0\n0 0 0\n'                    # the centre, (960, 540)
    echo 'wait 400'
    printf '3 0 2147483647\n0 0 0\n'                   # (1919, 540)
} >"$work/wild_tablet.steps"
# The keyboard stays plugged in after F9, as a user's does: the kernel drops
# what a device sent once it is gone, read or not.
{
    echo 'mark made'
    echo 'wait 1000'
    echo 'mark F9'
    press 67
    echo 'await /tmp/wild-end'
} >"$work/stop.steps"
echo 'await /tmp/wild-end' >"$work/idle.steps"

cat >"$work/run.sh" <<'GUEST'
# With no device to read (an empty folder over /dev/input), recording fails at
# once and says what to do, rather than hear nothing.
mkdir -p /dev/input /tmp/empty-input
mount -o bind /tmp/empty-input /dev/input
reprisa-record --backend uinput --screen 1920x1080 -o /tmp/never.json5 >/tmp/empty.out 2>&1
echo "empty-input-status $?"
umount /dev/input
[ -e /tmp/never.json5 ] && echo "empty-input-saved"
echo "=== empty"
cat /tmp/empty.out
echo "=== end"
# The mouse is there before the recording starts; the keyboard is plugged in
# during it, after the mouse went away.
input_device "Reprisa test mouse" /test/mouse.steps 2>/tmp/mouse.log &
mouse=$!
for i in $(seq 200); do grep -qx "Reprisa test mouse" /sys/class/input/event*/device/name 2>/dev/null && break; sleep 0.05; done
reprisa-record --backend uinput --screen 1920x1080 --move-interval 100 -o /tmp/recorded.json5 >/tmp/record.out 2>/tmp/record.err &
recorder=$!
for i in $(seq 300); do grep -q "^Recording" /tmp/record.out && break; sleep 0.1; done
input_device "Reprisa test keyboard" /test/keyboard.steps 2>/tmp/keyboard.log &
keyboard=$!
sleep 1.5    # the new keyboard is picked up
touch /tmp/go
wait $mouse
echo "mouse-status $?"
sleep 1      # the unplug is seen
touch /tmp/unplugged
wait $keyboard
echo "keyboard-status $?"
(sleep 20; kill -TERM $recorder 2>/dev/null) &
wait $recorder
echo "recorder-status $?"

evdev_reader "Reprisa virtual input" 5 >/tmp/events 2>/tmp/reader.log &
reader=$!
reprisa --backend uinput --screen 1920x1080 /tmp/recorded.json5 >/tmp/player.log 2>&1
echo "player-status $?"
wait $reader
echo "=== events"
cat /tmp/events
echo "=== end"
echo "=== recorder"
cat /tmp/record.out /tmp/record.err
echo "=== end"
cat /tmp/recorded.json5 /tmp/mouse.log /tmp/keyboard.log /tmp/reader.log /tmp/player.log

named() { for i in $(seq 200); do grep -qx "$1" /sys/class/input/event*/device/name 2>/dev/null && return; sleep 0.05; done; }
for stop in f9 term; do
    rm -f /tmp/wild-go /tmp/wild-end
    input_device "Reprisa wild mouse" /test/wild_mouse.steps 2>/tmp/wild-mouse.log &
    wild_mouse=$!
    input_device "Reprisa wild tablet" /test/wild_tablet.steps -2147483648:2147483647 2>/tmp/wild-tablet.log &
    wild_tablet=$!
    named "Reprisa wild mouse"
    named "Reprisa wild tablet"
    reprisa-record --backend uinput --screen 1920x1080 --move-interval 100 -o /tmp/wild-$stop.json5 \
        >/tmp/wild.out 2>/tmp/wild.err &
    recorder=$!
    for i in $(seq 300); do grep -q "^Recording" /tmp/wild.out && break; sleep 0.1; done
    touch /tmp/wild-go
    sleep 3
    if [ $stop = term ]; then
        kill -TERM $recorder
    else
        for i in $(seq 30); do
            input_device "Reprisa idle device $i" /test/idle.steps 2>/dev/null &
            [ $i = 15 ] && input_device "Reprisa test keyboard" /test/stop.steps 2>/tmp/keyboard.log &
        done
    fi
    # A recorder that a stop does not end fails here, not at the test's timeout.
    (sleep 60; kill -KILL $recorder 2>/dev/null) &
    watchdog=$!
    wait $recorder
    echo "wild-$stop-status $?"
    kill $watchdog 2>/dev/null
    touch /tmp/wild-end
    wait $wild_mouse $wild_tablet
    echo "=== wild-$stop"
    echo "bytes $(wc -c </tmp/wild-$stop.json5)"
    echo "wheel-down $(grep -c '"mouse wheel down"' /tmp/wild-$stop.json5)"
    tr -d ' \n' </tmp/wild-$stop.json5 | grep -o '"action_type":"mousemove","action":\["[^]]*\]' |
        sed 's/.*"action":/move /'
    cat /tmp/wild.out /tmp/wild.err
    echo "=== end"
    # When the stop keyboard was made and pressed F9, for a failure's reading.
    [ $stop = f9 ] && cat /tmp/keyboard.log
done
GUEST

# What the player writes for the recording: each position on the absolute
# axes (a value the axis already holds is not written again), then the
# button, wheel or key.
expected="1 30 1
0 0 0
1 30 0
0 0 0
3 0 1060
3 1 590
0 0 0
1 272 1
0 0 0
1 272 0
0 0 0
3 0 0
0 0 0
3 1 1079
0 0 0
1 273 1
0 0 0
1 273 0
0 0 0
1 274 1
0 0 0
1 274 0
0 0 0
2 8 1
0 0 0
2 8 -1
0 0 0
2 8 1
0 0 0
1 42 1
0 0 0
1 28 1
0 0 0
1 28 0
0 0 0
1 42 0
0 0 0
3 0 7
0 0 0
3 0 20
3 1 1070
0 0 0
1 48 1
0 0 0
1 48 0
0 0 0"

for program in "$recorder:reprisa-record" "$player:reprisa" "$reader:evdev_reader" "$device:input_device"; do
    cp "${program%%:*}" "$work/${program##*:}"
done
status=0
output=$(GUEST_TIMEOUT=${GUEST_TIMEOUT:-240} GUEST_DIRS=/usr/share/X11/xkb "$here/guest.sh" "$cache" "$work/run.sh" \
    "$work/reprisa-record" "$work/reprisa" "$work/evdev_reader" "$work/input_device" "$work/mouse.steps" \
    "$work/keyboard.steps" "$work/wild_mouse.steps" "$work/wild_tablet.steps" "$work/stop.steps" \
    "$work/idle.steps" 2>&1 |
    tr -d '\r') || status=$?
if [ "$status" -eq 77 ]; then
    echo "$output"
    exit 77
fi
section() { sed -n "/^=== $1\$/,/^=== end\$/p" <<<"$output" | sed '1d;$d'; }
seen=$(section events)
recorder_said=$(section recorder)
problems=()
grep -q "empty-input-status 1$" <<<"$output" && ! grep -q "empty-input-saved" <<<"$output" &&
    grep -q "No keyboard or mouse to record from: looked for one that can be read among /dev/input/event\*" \
        <<<"$(section empty)" && grep -q "sudo usermod -aG input" <<<"$(section empty)" ||
    problems+=("with an empty /dev/input the recorder did not fail at once naming the fix")
grep -q "recorder-status 0$" <<<"$output" || problems+=("the recorder did not end by F9 with status 0")
grep -q "player-status 0$" <<<"$output" || problems+=("the player failed")
[ "$seen" = "$expected" ] || problems+=("the replayed events differ from the expected ones")
grep -q "Reprisa test mouse" <<<"$recorder_said" || problems+=("the recorder did not report the mouse's unplug")
grep -q "positions are approximate" <<<"$recorder_said" ||
    problems+=("the recorder did not say that positions are approximate")
# Hostile devices: each stop ends the recording with its events saved; the
# wheel's extremes are cut, -2^31 included, the flood kept to a hand's pace,
# and the full-range axis puts its zero at the centre.
for stop in f9 term; do
    wild=$(section "wild-$stop")
    grep -q "wild-$stop-status 0$" <<<"$output" || problems+=("$stop did not end the hostile recording with status 0")
    bytes=$(sed -n 's/^bytes //p' <<<"$wild")
    # At the budget's pace (600 clicks or steps and 100 presses of A a second,
    # some 220 kB a second) the whole 8 s flood stays under 2 MB; unbounded,
    # the first wheel turn alone never ends.
    [ -n "$bytes" ] && [ "$bytes" -gt 0 ] && [ "$bytes" -lt 2000000 ] ||
        problems+=("$stop: the hostile recording is not saved or not small (${bytes:-no} bytes)")
    grep -qx "wheel-down 32" <<<"$wild" || problems+=("$stop: the wheel turn of -2^31 did not give 32 steps down")
    grep -qx 'move \["0.5%","0.5%"\]' <<<"$wild" || problems+=("$stop: the axis's zero was not the centre")
    grep -q "sent a wheel turn of 2147483647 steps" <<<"$wild" || problems+=("$stop: the cut wheel turn was not told")
    grep -q "faster than a hand can" <<<"$wild" || problems+=("$stop: the flood was not told")
    echo "$stop: $bytes bytes after the hostile devices"
done
if [ ${#problems[@]} -gt 0 ]; then
    printf '%s\n' "${problems[@]}"
    echo "(< expected, > seen)"
    diff <(echo "$expected") <(echo "$seen") || true
    echo "--- guest output"
    echo "$output"
    exit 1
fi
echo "The replayed recording gave the $(wc -l <<<"$seen") expected events"
echo "The stop keyboard among the new devices: $(grep -E "input_device: (made|F9) at" <<<"$output" | tr '\n' ' ')"
