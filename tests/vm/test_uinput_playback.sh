#!/usr/bin/env bash
# Plays a script through /dev/uinput in a guest on a real kernel; the test's
# own evdev reader must see exactly the expected events.
# Usage: test_uinput_playback.sh PLAYER EVDEV_READER CACHE_DIR
set -euo pipefail
player=$1 reader=$2 cache=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

event() { echo "{type: \"event\", delay: 0, event_type: \"$1\", action_type: \"$2\", action: $3},"; }
{
    echo '{scripts: ['
    event EM "mouse move" "[100, 200]"
    event EM "mouse move" "['0.5%', '0.25%']"     # fractions of the screen
    event EM "mouse move" "['1.0%', '1.0%']"      # the far corner
    event EM "mouse left down" "[10, 20]"
    event EM "mouse left up" "[10, 20]"
    event EM "mouse right down" "[10, 20]"
    event EM "mouse right up" "[10, 20]"
    event EM "mouse middle down" "[10, 20]"
    event EM "mouse middle up" "[10, 20]"
    event EM "mouse wheel up" "[10, 20]"
    event EM "mouse wheel down" "[10, 20]"
    event EK "key down" '[null, "shift_r", 0]'
    event EK "key down" '[null, "f13", 0]'
    event EK "key up" '[null, "f13", 0]'
    event EK "key up" '[null, "shift_r", 0]'
    event EK "key down" '[null, "enter", 0]'
    event EK "key up" '[null, "enter", 0]'
    event EX "input" "'zä@€'"                      # on a German layout
    echo ']}'
} >"$work/play.json5"

cat >"$work/run.sh" <<'GUEST'
evdev_reader "Reprisa virtual input" 20 >/tmp/events 2>/tmp/reader.log &
reader=$!
reprisa --backend uinput --screen 1920x1080 --layout de /test/play.json5 >/tmp/player.log 2>&1
echo "player-status $?"
wait $reader
echo "reader-status $?"
echo "=== events"
cat /tmp/events
echo "=== end"
cat /tmp/reader.log /tmp/player.log
GUEST

# type code value, as the kernel reports them (linux/input-event-codes.h):
# EV_SYN 0, EV_KEY 1, EV_REL 2, EV_ABS 3; ABS_X 0, ABS_Y 1; REL_WHEEL 8;
# BTN_LEFT 272, BTN_RIGHT 273, BTN_MIDDLE 274; KEY_RIGHTSHIFT 54, KEY_F13 183,
# KEY_ENTER 28. A position the axis already holds is not reported again.
# On a German layout z is KEY_Y 21, ä KEY_APOSTROPHE 40, @ and € are AltGr
# (KEY_RIGHTALT 100) with KEY_Q 16 and KEY_E 18.
expected="3 0 100
3 1 200
0 0 0
3 0 960
3 1 270
0 0 0
3 0 1919
3 1 1079
0 0 0
3 0 10
3 1 20
0 0 0
1 272 1
0 0 0
1 272 0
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
1 54 1
0 0 0
1 183 1
0 0 0
1 183 0
0 0 0
1 54 0
0 0 0
1 28 1
0 0 0
1 28 0
0 0 0
1 21 1
0 0 0
1 21 0
0 0 0
1 40 1
0 0 0
1 40 0
0 0 0
1 100 1
0 0 0
1 16 1
0 0 0
1 16 0
0 0 0
1 100 0
0 0 0
1 100 1
0 0 0
1 18 1
0 0 0
1 18 0
0 0 0
1 100 0
0 0 0"

cp "$player" "$work/reprisa"
cp "$reader" "$work/evdev_reader"
status=0
output=$(GUEST_DIRS=/usr/share/X11/xkb "$here/guest.sh" "$cache" "$work/run.sh" "$work/reprisa" "$work/evdev_reader" "$work/play.json5" 2>&1 | tr -d '\r') || status=$?
if [ "$status" -eq 77 ]; then
    echo "$output"
    exit 77
fi
seen=$(sed -n '/^=== events$/,/^=== end$/p' <<<"$output" | sed '1d;$d')
if ! grep -q "player-status 0$" <<<"$output" || [ "$seen" != "$expected" ]; then
    echo "The guest's events differ from the expected ones (< expected, > seen):"
    diff <(echo "$expected") <(echo "$seen") || true
    echo "--- guest output"
    echo "$output"
    exit 1
fi
echo "The reader saw the $(wc -l <<<"$seen") expected events"
