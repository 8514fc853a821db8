#!/usr/bin/env bash
# Runs the Windows backend's test program under Wine: a private Xvfb, a fresh
# Wine prefix in a temporary folder, and answers to the program's "POINTER?"
# questions from the X side. Exits non-zero when a check fails or Wine cannot run.
set -euo pipefail

program=$1
work=$(mktemp -d)
xvfb_pid=

cleanup() {
    set +e
    if [ -n "${WINEPREFIX:-}" ]; then
        wineserver -k >/dev/null 2>&1
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display and tells it on a descriptor.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 display <&"$display_fd" || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
exec {display_fd}>&-
export DISPLAY=":$display"

export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
# No Mono or Gecko: the prefix would otherwise ask to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
start=$(date +%s)
wineboot -i >"$work/wineboot.log" 2>&1 || { echo "wineboot failed"; cat "$work/wineboot.log"; exit 1; }
wineserver -w
echo "figure wine_prefix_seconds $(($(date +%s) - start))"

status=0
coproc TEST { wine "$program" 2>"$work/wine.log"; }
test_pid=$TEST_PID
while IFS= read -r line <&"${TEST[0]}"; do
    line=${line%$'\r'}
    if [ "$line" = "POINTER?" ]; then
        eval "$(xdotool getmouselocation --shell)"
        echo "$X $Y" >&"${TEST[1]}"
    else
        echo "$line"
    fi
done
wait "$test_pid" || status=$?
if [ "$status" -ne 0 ]; then
    echo "The test program ended with status $status; Wine said:"
    tail -20 "$work/wine.log"
fi
echo "figure wine_cycle_seconds $(($(date +%s) - start))"
exit "$status"
