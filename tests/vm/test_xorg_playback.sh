#!/usr/bin/env bash
# Plays a script through /dev/uinput in a guest on a real kernel where Xorg
# reads every input device through udev and its libinput driver, as a desktop
# does: the pointer must land on the script's positions within a pixel and a
# client must receive the typed text.
# Usage: test_xorg_playback.sh PLAYER X_CLIENT CACHE_DIR
set -euo pipefail
player=$1 client=$2 cache=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

modules=/usr/lib/xorg/modules
for file in /usr/lib/xorg/Xorg $modules/drivers/dummy_drv.so $modules/input/libinput_drv.so /usr/bin/xkbcomp \
    /usr/bin/udevadm; do
    if [ ! -e "$file" ]; then
        echo "FAIL: $file is missing; scripts/install-deps.sh installs the display server the test runs"
        exit 1
    fi
done

# Xorg's own screen size, the player's --screen and the fractions below agree.
width=1024 height=768
cat >"$work/xorg.conf" <<CONF
Section "ServerFlags"
    Option "AutoAddDevices" "on"
    Option "AutoEnableDevices" "on"
    Option "AutoAddGPU" "off"
EndSection
Section "Module"
    Disable "glx"
    Load "libinput"
EndSection
Section "Device"
    Identifier "card"
    Driver "dummy"
    VideoRam 16384
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
    Modeline "${width}x${height}" 63.50 1024 1072 1176 1328 768 771 775 798 -hsync +vsync
EndSection
Section "Screen"
    Identifier "screen"
    Device "card"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "${width}x${height}"
        Virtual $width $height
    EndSubSection
EndSection
Section "InputClass"
    Identifier "every device through libinput"
    MatchDevicePath "/dev/input/event*"
    Driver "libinput"
    Option "XkbLayout" "de"
EndSection
CONF

event() { echo "{type: \"event\", delay: ${4:-0}, event_type: \"$1\", action_type: \"$2\", action: $3},"; }
{
    echo '{scripts: ['
    # The player gives a reader half a second to open its new device; in the
    # emulated guest udev and Xorg take over a second, so the script waits more.
    event EM "mouse move" "[100, 200]" 5000
    event EM "mouse move" "['0.5%', '0.25%']"
    event EM "mouse move" "[0, 0]"
    event EM "mouse move" "['1.0%', '1.0%']"
    event EM "mouse left down" "[700, 500]"
    event EM "mouse left up" "[700, 500]"
    event EX "input" "'Grüße, Zoe! @5€?'"  # shifted and AltGr characters of the German layout
    event EK "key down" '[null, "enter", 0]'
    event EK "key up" '[null, "enter", 0]'
    event EM "mouse move" "['0.75%', '0.75%']"
    echo ']}'
} >"$work/play.json5"
# The client sees the moves before Enter ends it; the last one is asked for.
expected_motions="100 200
512 192
0 0
1023 767
700 500"
expected_button="700 500"
expected_text="Grüße, Zoe! @5€?"
expected_pointer="768 576"

cat >"$work/run.sh" <<GUEST
# udev tells libinput and Xorg that a new device is an input device.
mkdir -p /run/udev /etc/udev/rules.d /var/lib/xkb /tmp/.X11-unix
echo 'SUBSYSTEM=="input", ACTION!="remove", IMPORT{builtin}="input_id"' >/etc/udev/rules.d/60-input-id.rules
ln -s /usr/bin/udevadm /bin/systemd-udevd
systemd-udevd --daemon 2>/tmp/udevd.log
/usr/bin/udevadm trigger --action=add --subsystem-match=input
/usr/bin/udevadm settle
/usr/lib/xorg/Xorg :0 -config /test/xorg.conf -logfile /tmp/Xorg.log -nolisten tcp -noreset >/dev/null 2>&1 &
export DISPLAY=:0
tries=0
until x_client pointer >/dev/null 2>&1; do
    tries=\$((tries + 1)); [ \$tries -lt 300 ] || break; usleep 100000
done
if [ \$tries -ge 300 ]; then
    echo "Xorg did not start:"; cat /tmp/Xorg.log; exit 1
fi
x_client watch 20 >/tmp/witness 2>/tmp/witness.log &
witness=\$!
tries=0
until grep -q ready /tmp/witness 2>/dev/null; do
    tries=\$((tries + 1)); [ \$tries -lt 100 ] || break; usleep 100000
done
echo "player-start \$(cat /proc/uptime)"
(unset DISPLAY; exec reprisa --backend uinput --screen ${width}x${height} --layout de /test/play.json5) >/tmp/player.log 2>&1
echo "player-status \$?"
wait \$witness
echo "witness-status \$?"
echo "pointer \$(x_client pointer)"
echo "=== witness"
cat /tmp/witness
echo "=== end"
cat /tmp/witness.log /tmp/player.log /tmp/udevd.log
grep -E '\\((EE|WW)\\)|libinput|Virtual' /tmp/Xorg.log
GUEST

cp "$player" "$work/reprisa"
cp "$client" "$work/x_client"
status=0
output=$(GUEST_DIRS="/usr/share/X11/xkb /usr/share/libinput" \
    GUEST_FILES="/usr/lib/xorg/Xorg $modules/drivers/dummy_drv.so $modules/input/libinput_drv.so /usr/bin/xkbcomp
                 /usr/bin/udevadm" \
    "$here/guest.sh" "$cache" "$work/run.sh" "$work/reprisa" "$work/x_client" "$work/play.json5" "$work/xorg.conf" \
    2>&1 | tr -d '\r') || status=$?
if [ "$status" -eq 77 ]; then
    echo "$output"
    exit 77
fi
witness=$(sed -n '/^=== witness$/,/^=== end$/p' <<<"$output" | sed '1d;$d')
motions=$(sed -n 's/^motion //p' <<<"$witness" | uniq)
failures=()
grep -q "player-status 0$" <<<"$output" || failures+=("the player failed")
# Xorg scales the device's axes to the screen through its own range: a
# position may land one pixel off.
near() {
    awk 'NR == FNR { want[FNR] = $0; n = FNR; next }
         { split(want[FNR], w, " "); if ((($1 - w[1]) ^ 2 > 1) || (($2 - w[2]) ^ 2 > 1)) bad = 1; m = FNR }
         END { exit (bad || m != n) }' <(echo "$1") <(echo "$2")
}
near "$expected_motions" "$motions" || failures+=("the pointer moved to $(echo $motions | tr '\n' ' '), not $(echo $expected_motions)")
button=$(sed -n 's/^button 1 //p' <<<"$witness")
near "$expected_button" "$button" || failures+=("the left button went down at '$button', not '$expected_button'")
text=$(sed -n 's/^text //p' <<<"$witness")
[ "$text" = "$expected_text" ] || failures+=("the client received '$text', not '$expected_text'")
pointer=$(sed -n 's/^pointer //p' <<<"$output")
near "$expected_pointer" "$pointer" || failures+=("the pointer ended at '$pointer', not '$expected_pointer'")
if [ ${#failures[@]} -gt 0 ]; then
    printf 'FAIL: %s\n' "${failures[@]}"
    echo "--- guest output"
    echo "$output"
    exit 1
fi
echo "Xorg put the pointer on the script's $(wc -l <<<"$motions") positions and the last one, and a client received '$text'"
