#!/usr/bin/env bash
# What a user feels of the player's start and stop, timed from outside through
# a private Xvfb, run after run in turn:
# - window: from the start of the program without arguments to its main window
#   mapped, and to its first pixels painted (bench/window_shown.c, polling
#   every 2 ms);
# - first: from the start to the first event of a recording of 100,001
#   events (bench_json5_read's, behind one move without a delay);
# - f9: from an injected F9 to every key released and the player gone, while
#   its script holds two keys in a 30 s wait (bench/player_probe.c).
# Prints the median and the 90th percentile of each, in milliseconds.
#
#   bench/startup_probes.sh [BUILD_DIR]     (default: build; its benchmarks built)
#   RUNS=30 bench/startup_probes.sh
set -euo pipefail

build_dir=$(realpath "${1:-build}")
runs=${RUNS:-15}
for program in src/reprisa src/reprisa-window bench/window_shown bench/player_probe bench/bench_json5_read; do
    [ -x "$build_dir/$program" ] || { echo "missing $build_dir/$program: build with -DREPRISA_BENCH=ON" >&2; exit 1; }
done

# shellcheck source=support/private_xvfb.sh
source "$(dirname "$0")/support/private_xvfb.sh"
work_folder probes
# -br: a window not yet painted is black.
start_private_xvfb -br +extension XTEST

# The window keeps its settings and logs beside the program: a folder of its own.
mkdir "$work/program"
cp "$build_dir/src/reprisa" "$build_dir/src/reprisa-window" "$work/program/"
export QT_QPA_PLATFORM=xcb REPRISA_DATA_ROOT=$build_dir

"$build_dir/bench/bench_json5_read" --write="$work/recording.json5"
# The first event a move without a delay: its time is the start alone.
sed '0,/\[/s//[{"type": "event", "delay": 0, "event_type": "EM", "action_type": "mouse move", "action": [5, 5]},/' \
    "$work/recording.json5" >"$work/first.json5"
echo "{scripts: [
  {type: 'event', delay: 0, event_type: 'EK', action_type: 'key down', action: [null, 'shift', 0]},
  {type: 'event', delay: 0, event_type: 'EK', action_type: 'key down', action: [null, 'a', 0]},
  {type: 'event', delay: 30000, event_type: 'EM', action_type: 'mouse move', action: [5, 5]}]}" >"$work/hold.json5"

: >"$work/window" >"$work/first" >"$work/f9"
for ((run = 0; run < runs; run++)); do
    (cd "$work/program" && "$build_dir/bench/window_shown" Reprisa ./reprisa) >>"$work/window"
    (cd "$work/program" && "$build_dir/bench/player_probe" first ./reprisa "$work/first.json5") >>"$work/first"
    (cd "$work/program" && "$build_dir/bench/player_probe" f9 ./reprisa "$work/hold.json5") >>"$work/f9"
done

# Median and 90th percentile (the value at or above 90 % of the runs) of one column.
summary() {
    local label=$1 file=$2 column=$3
    awk -v c="$column" '{ print $c }' "$file" | sort -n | awk -v label="$label" '
        { v[++n] = $1 }
        END { p = int(0.9 * n); if (p < 0.9 * n) p++; printf "%-44s median %7.1f ms   p90 %7.1f ms   (%d runs)\n", label, n % 2 ? v[(n+1)/2] : (v[n/2] + v[n/2+1]) / 2, v[p], n }'
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
summary "window mapped after start" "$work/window" 1
summary "window painted after start" "$work/window" 2
summary "first event of 100,001 after start" "$work/first" 1
summary "F9 to every key up and the process gone" "$work/f9" 1
summary "  F9 to every key up" "$work/f9" 2
summary "  F9 to the process gone" "$work/f9" 3
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
