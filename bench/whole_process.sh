#!/usr/bin/env bash
# Plays the same input with the built player, xte, a bare XTest client (the
# floor: bench/bare_xtest.c) and xdotool, each as a whole process from start to
# exit, on a private Xvfb, and reports the time and events per second of each
# from the same run: one move, 10,000 moves and 10,000 key pairs. The programs
# take turns (reprisa, xte, bare, xdotool, reprisa, ...) so that a machine
# whose speed drifts slows all of them alike; the ratios are taken run by run.
#
#   bench/whole_process.sh [BUILD_DIR]     (default: build; its benchmarks built)
#   RUNS=9 MOVES=10000 PAIRS=10000 bench/whole_process.sh
#
# Needs Xvfb, xte (xautomation) and xdotool: scripts/install-deps.sh.
set -euo pipefail

build_dir=${1:-build}
runs=${RUNS:-7}
moves=${MOVES:-10000}
pairs=${PAIRS:-10000}
player=$(realpath "$build_dir/src/reprisa" 2>/dev/null || realpath "$build_dir/src/app/reprisa")
bare=$(realpath "$build_dir/bench/bare_xtest" 2>/dev/null) ||
    { echo "missing $build_dir/bench/bare_xtest: build with -DREPRISA_BENCH=ON" >&2; exit 1; }
for tool in Xvfb xte xdotool; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done

# shellcheck source=support/private_xvfb.sh
source "$(dirname "$0")/support/private_xvfb.sh"
work_folder whole

start_private_xvfb +extension RECORD +extension XTEST

# The same input in each program's own form. Every move goes to a point other
# than the one before, so each makes a motion event.
echo "{scripts: [{type: 'event', delay: 0, event_type: 'EM', action_type: 'mouse move', action: [7, 9]}]}" >"$work/one.json5"
echo "mousemove 7 9" >"$work/one.xte"
cp "$work/one.xte" "$work/one.xdo"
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
    local out=$1 input=$2
    shift 2
    # A bounded run: a stuck X server must end the benchmark, not hang it.
    { time timeout -k 5 120 "$@" <"$input" >"$work/stdout" 2>&1; } 2>>"$out" || { echo "failed: $*" >&2; cat "$work/stdout" >&2; exit 1; }
}

# Every program must have played everything: the moves end at one spot.
check_moves() {
    local where x y
    case $2 in
    one) x=7 y=9 ;;
    moves) x=$(((moves - 1) % 1000)) y=$((100 + (moves - 1) / 1000 % 2)) ;;
    *) return 0 ;;
    esac
    where=$(xdotool getmouselocation)
    [[ $where == "x:$x y:$y "* ]] || { echo "$1 left the pointer at $where" >&2; exit 1; }
    # The next run must move the pointer again.
    xdotool mousemove 1 1
}

programs=(reprisa xte bare xdotool)
# Plays case $2 with program $1, timed into file $3.
play() {
    local program=$1 name=$2 out=$3
    case $program in
    reprisa) timed "$out" /dev/null "$player" "$work/$name.json5" ;;
    xte) timed "$out" "$work/$name.xte" xte ;;
    bare) timed "$out" "$work/$name.xte" "$bare" ;;
    xdotool) timed "$out" /dev/null xdotool "$work/$name.xdo" ;;
    esac
}

run_case() {
    local name=$1 events=$2 program
    for program in "${programs[@]}"; do
        : >"$work/times.$program"
        # One warm-up each, not counted.
        play "$program" "$name" "$work/warm-up"
        check_moves "$program" "$name"
    done
    for ((run = 0; run < runs; run++)); do
        for program in "${programs[@]}"; do
            play "$program" "$name" "$work/times.$program"
            check_moves "$program" "$name"
        done
    done
    paste -d' ' "$work/times.reprisa" "$work/times.xte" "$work/times.bare" "$work/times.xdotool" | awk -v name="$name" -v events="$events" '
        function median(a, n,   i, j, t) {
            for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t }
            return n % 2 ? a[(n+1)/2] : (a[n/2] + a[n/2+1]) / 2
        }
        function column(label, w, c) { printf " | %s %7.1f ms %8.0f/s cpu %6.1f ms", label, 1000 * w, events / w, 1000 * c }
        {
            n++; r[n] = $1; rc[n] = $2 + $3; x[n] = $4; xc[n] = $5 + $6; b[n] = $7; bc[n] = $8 + $9; d[n] = $10; dc[n] = $11 + $12
            rb[n] = $1 / $7; xb[n] = $4 / $7; rx[n] = $1 / $4
        }
        END {
            printf "%-5s %6d events", name, events
            column("reprisa", median(r, n), median(rc, n)); column("xte", median(x, n), median(xc, n))
            column("bare", median(b, n), median(bc, n)); column("xdotool", median(d, n), median(dc, n))
            printf "\n      ratios: reprisa/bare %.2fx  xte/bare %.2fx  reprisa/xte %.2fx\n", median(rb, n), median(xb, n), median(rx, n)
        }'
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg); $runs runs each, medians of wall time (cpu: user+system)"
run_case one 1
run_case moves "$moves"
run_case keys $((2 * pairs))
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
