#!/usr/bin/env bash
# Retakes the window's screenshots under docs/ on a private Xvfb: English,
# Chinese, and one dark theme, each after a short recording so the log view
# and the status line show something.
#   scripts/screenshots.sh [BUILD_FOLDER]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target reprisa_programs grab_screen reprisa_assets >/dev/null

work="$(mktemp -d)"
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Let the server pick a free display.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x640x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"

# shot NAME LOCALE THEME
shot() {
    local name=$1 locale=$2 theme=$3
    local program="$work/$name"
    mkdir -p "$program/scripts"
    cp "$build/src/reprisa" "$build/src/reprisa-window" "$program/"
    printf '[Config]\nStartHotKey=f6\nStopHotKey=f9\nRecordHotKey=f10\nLoopTimes=1\nPrecision=200\nLanguage=zh-cn\nTheme=%s\n' \
        "$theme" >"$program/config.ini"
    printf '{scripts: []}\n' >"$program/scripts/demo.json5"
    (cd "$program" && LC_ALL="$locale" LANG="$locale" REPRISA_DATA_ROOT="$build" QT_QPA_PLATFORM=xcb \
        ./reprisa >/dev/null 2>&1) &
    app_pid=$!
    local window=
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name '^Reprisa' 2>/dev/null | head -n1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$window")"
    # A short recording: click Record, move, type, so the log has lines.
    xdotool mousemove $((X + 60)) $((Y + 190)) click 1
    sleep 0.3
    xdotool mousemove 700 500 sleep 0.25 mousemove 820 560 sleep 0.25 click 1 sleep 0.2 key h sleep 0.1 key i
    sleep 0.3
    xdotool mousemove $((X + 300)) $((Y + 10))
    sleep 0.4
    "$build/tests/grab_screen" "$root/docs/$name.png" "$X" "$Y" "$WIDTH" "$HEIGHT"
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=
    echo "docs/$name.png"
}

shot window-en en_US.UTF-8 Default
shot window-zh zh_CN.UTF-8 Default
shot window-dark-teal en_US.UTF-8 dark_teal
