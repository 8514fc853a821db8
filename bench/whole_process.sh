#!/usr/bin/env bash
# Plays the same input with the built player, xte and xdotool, each as a whole
# process from start to exit, on a private Xvfb, and reports events per second
# for each from the same run. The programs take turns (reprisa, xte, xdotool,
# reprisa, ...) so that a machine whose speed drifts slows all of them alike;
# the ratio to xte is taken run by run.
#
#   bench/whole_process.sh [BUILD_DIR]     (default: build)
#   RUNS=9 MOVES=10000 PAIRS=10000 bench/whole_process.sh
#
# Needs Xvfb, xte (xautomation) and xdotool: scripts/install-deps.sh.
set -euo pipefail

build_dir=${1:-build}
runs=${RUNS:-7}
moves=${MOVES:-10000}
pairs=${PAIRS:-10000}
player=$(realpath "$build_dir/src/reprisa" 2>/dev/null || realpath "$build_dir/src/app/reprisa")
for tool in Xvfb xte xdotool; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done

# shellcheck source=support/private_xvfb.sh
source "$(dirname "$0")/support/private_xvfb.sh"
work_folder whole

start_private_xvfb +extension RECORD +extension XTEST

# The same input in each program's own form. Every move goes to a point other
# than the one before, so each makes a motion event.
{
    echo "{scripts: ["
    for ((i = 0; i < moves; i++)); do
        echo "{type: 'event', delay: 0, event_type: 'EM', action_type: 'mouse move', action: [$((i % 1000)), $((100 + i / 1000 % 2))]},"
    done
    echo "]}"
} >"$work/moves.json5"
for ((i = 0; i < moves; i++)); do echo "mousemove $((i % 1000)) $((100 + i / 1000 % 2))"; done >"$work/moves.xte"
cp "$work/moves.xte" "$work/moves.xdo"
{
    echo "{scripts: ["
    for ((i = 0; i < pairs; i++)); do
        echo "{type: 'event', delay: 0, event_type: 'EK', action_type: 'key down', action: [null, 'a', 0]},"
        echo "{type: 'event', delay: 0, event_type: 'EK', action_type: 'key up', action: [null, 'a', 0]},"
    done
    echo "]}"
} >"$work/keys.json5"
for ((i = 0; i < pairs; i++)); do printf 'keydown a\nkeyup a\n'; done >"$work/keys.xte"
for ((i = 0; i < pairs; i++)); do printf 'keydown --delay 0 a\nkeyup --delay 0 a\n'; done >"$work/keys.xdo"

# Wall seconds of one whole run; the log goes to a file, as when a user keeps it.
TIMEFORMAT='%3R %3U %3S'
timed() {
    local out=$1
    shift
    # A bounded run: a stuck X server must end the benchmark, not hang it.
    { time timeout -k 5 120 "$@" >"$work/stdout" 2>&1; } 2>>"$out" || { echo "failed: $*" >&2; cat "$work/stdout" >&2; exit 1; }
}

# Every program must have played everything: the moves end at one spot.
check_moves() {
    local where
    where=$(xdotool getmouselocation)
    [[ $where == "x:$(((moves - 1) % 1000)) y:$((100 + (moves - 1) / 1000 % 2)) "* ]] ||
        { echo "$1 left the pointer at $where" >&2; exit 1; }
}

run_case() {
    local name=$1 events=$2
    : >"$work/times.reprisa" >"$work/times.xte" >"$work/times.xdotool"
    # One warm-up each, not counted.
    timeout -k 5 120 "$player" "$work/$name.json5" >/dev/null 2>&1
    timeout -k 5 120 xte <"$work/$name.xte"
    timeout -k 5 120 xdotool "$work/$name.xdo"
    for ((run = 0; run < runs; run++)); do
        timed "$work/times.reprisa" "$player" "$work/$name.json5"
        [ "$name" = moves ] && check_moves reprisa
        timed "$work/times.xte" sh -c "exec xte <'$work/$name.xte'"
        [ "$name" = moves ] && check_moves xte
        timed "$work/times.xdotool" xdotool "$work/$name.xdo"
        [ "$name" = moves ] && check_moves xdotool
    done
    paste -d' ' "$work/times.reprisa" "$work/times.xte" "$work/times.xdotool" | awk -v name="$name" -v events="$events" '
        function median(a, n,   i, j, t) {
            for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t }
            return n % 2 ? a[(n+1)/2] : (a[n/2] + a[n/2+1]) / 2
        }
        { n++; r[n] = $1; rc[n] = $2 + $3; x[n] = $4; xc[n] = $5 + $6; d[n] = $7; dc[n] = $8 + $9; q[n] = $4 / $1 }
        END {
            mr = median(r, n); mx = median(x, n); md = median(d, n)
            printf "%-6s %6d events   reprisa %7.3f s %8.0f/s cpu %.3f s | xte %7.3f s %8.0f/s cpu %.3f s | xdotool %7.3f s %8.0f/s cpu %.3f s | reprisa/xte %.2fx\n",
                name, events, mr, events / mr, median(rc, n), mx, events / mx, median(xc, n), md, events / md, median(dc, n), median(q, n)
        }'
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg); $runs runs each, medians of wall time (cpu: user+system)"
run_case moves "$moves"
run_case keys $((2 * pairs))
