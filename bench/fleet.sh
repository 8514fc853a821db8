#!/usr/bin/env bash
# A fleet of unattended jobs on one machine: JOBS (default 16) `reprisa
# --headless` runs at once, each with its own Xvfb, openbox and a client
# (screen_client) that prints every click it gets. Each job clicks CLICKS times
# at places of its own; every client must see exactly its own job's clicks and
# no other's. Prints the jobs per minute (JOBS over the wall time from the
# first start to the last end) and the peak memory of a job: the largest sum
# of the proportional set sizes (PSS) of one job's processes (player, guards,
# Xvfb, openbox, client), sampled every 200 ms.
#
#   bench/fleet.sh [BUILD_DIR]     JOBS=16 CLICKS=10 ROUNDS=1
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$src/build}")
jobs=${JOBS:-16}
clicks=${CLICKS:-10}
rounds=${ROUNDS:-1}
reprisa=$build/src/reprisa
client=$build/tests/screen_client
for program in "$reprisa" "$client"; do
    [ -x "$program" ] || { echo "no $program: build reprisa and screen_client first" >&2; exit 2; }
done

# shellcheck source=support/private_xvfb.sh
source "$src/bench/support/private_xvfb.sh"
work_folder fleet

# Every process below `pid`.
descendants() {
    local child
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
        echo "$child"
        descendants "$child"
    done
}

# PSS in kB of a process tree.
tree_pss() {
    local total=0 pid pss
    for pid in "$1" $(descendants "$1"); do
        pss=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null)
        total=$((total + ${pss:-0}))
    done
    echo $total
}

# Job j clicks at (10 + j, 10 + k) of its window for k = 1..clicks.
make_script() {
    local job=$1 k
    echo "{scripts: ["
    echo "  {type: \"custom\", call: [\"wait_window\"], window: \"Fleet $job\", timeout: 20000},"
    echo "  {type: \"sequence\", attach: [\"relative_to_window\"], window: \"Fleet $job\", origin: [0, 0], events: ["
    for k in $(seq "$clicks"); do
        echo "    {delay: 20, event_type: \"EM\", action_type: \"mouse move\", action: [$((10 + job)), $((10 + k))], type: \"event\"},"
        echo "    {delay: 20, event_type: \"EM\", action_type: \"mouse left down\", action: [-1, -1], type: \"event\"},"
        echo "    {delay: 20, event_type: \"EM\", action_type: \"mouse left up\", action: [-1, -1], type: \"event\"},"
    done
    echo "  ]},"
    echo "]}"
}

failures=0
peak_all=0
total_seconds=0
for round in $(seq "$rounds"); do
    declare -A peak=()
    pids=()
    start=$(date +%s.%N)
    for job in $(seq "$jobs"); do
        make_script "$job" >"$work/job$job.json5"
        : >"$work/clicks$job"
        "$reprisa" --headless --screen 640x480 --start "exec '$client' 'Fleet $job' '#305070' >'$work/clicks$job'" \
            --report "$work/job$job.xml" "$work/job$job.json5" >"$work/job$job.log" 2>&1 &
        pids[job]=$!
    done
    # Samples until every job has ended.
    while :; do
        running=0
        for job in $(seq "$jobs"); do
            [ -e /proc/"${pids[job]}" ] || continue
            running=1
            pss=$(tree_pss "${pids[job]}")
            [ "$pss" -gt "${peak[$job]:-0}" ] && peak[$job]=$pss
        done
        [ $running -eq 1 ] || break
        sleep 0.2
    done
    end=$(date +%s.%N)
    for job in $(seq "$jobs"); do
        wait "${pids[job]}"
        status=$?
        if [ $status -ne 0 ]; then
            echo "job $job ended with $status:" >&2
            grep -E 'error|warn' "$work/job$job.log" >&2
            failures=$((failures + 1))
        fi
        expected=$(for k in $(seq "$clicks"); do echo "clicked $((10 + job)) $((10 + k))"; done)
        if [ "$(grep clicked "$work/clicks$job")" != "$expected" ]; then
            echo "job $job's client saw other clicks than its own:" >&2
            grep clicked "$work/clicks$job" >&2
            failures=$((failures + 1))
        fi
        [ "${peak[$job]:-0}" -gt "$peak_all" ] && peak_all=${peak[$job]}
    done
    total_seconds=$(echo "$total_seconds + $end - $start" | bc -l)
    unset peak
done

echo "jobs: $((jobs * rounds)) in $rounds round(s) of $jobs at once, $clicks clicks each"
echo "load average before the end: $(cat /proc/loadavg)"
printf 'jobs per minute: %.1f\n' "$(echo "$jobs * $rounds * 60 / $total_seconds" | bc -l)"
printf 'peak memory of a job (PSS of its processes): %.1f MiB\n' "$(echo "$peak_all / 1024" | bc -l)"
if [ $failures -ne 0 ]; then
    echo "$failures job(s) failed or saw another job's input" >&2
    exit 1
fi
echo "every job passed and saw only its own input"
