#!/usr/bin/env bash
# The JSON5 reader against node's JSON.parse and Python's json.loads on the
# same bytes: a recording of 100,000 events as the recording step writes it
# (about 19.7 MB; the writer's output is also JSON), or the file given. Each
# reads the text from memory, RUNS times; the median time and MB/s are shown,
# and the reader's ratio to each. Then the whole process of reprisa-check on
# the file (wall and processor time, peak memory), and the peak memory of
# reading it whole, without and with the places of its values, against the
# file's size.
#
#   bench/json5_compare.sh [BUILD_DIR [FILE]]   (default: build; its benchmarks built)
#   RUNS=9 bench/json5_compare.sh
#
# Needs node and python3 (test packages of scripts/install-deps.sh).
set -euo pipefail

build_dir=$(realpath "${1:-build}")
runs=${RUNS:-7}
bench=$build_dir/bench/bench_json5_read
check=$build_dir/src/reprisa-check
for program in "$bench" "$check"; do
    [ -x "$program" ] || { echo "missing $program: build with -DREPRISA_BENCH=ON" >&2; exit 1; }
done
for tool in node python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/reprisa-json5-XXXXXX")
trap 'rm -rf "$work"' EXIT
file=${2:-$work/recording.json5}
[ -n "${2:-}" ] || "$bench" --write="$file"

echo "load: $(cut -d' ' -f1-3 /proc/loadavg); $runs runs each, medians"
# Milliseconds of one reading from memory, wall and processor time (of all
# the process's threads), one line a run. On a loaded machine wall time counts
# the waits for a processor as well.
"$bench" --file="$file" --benchmark_filter='BM_Read$' --benchmark_repetitions="$runs" \
    --benchmark_min_time=0 --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 == "\"BM_Read\"" { print $3, $4 }' >"$work/reprisa" || true
if [ ! -s "$work/reprisa" ]; then
    echo "bench_json5_read gave no figures" >&2
    exit 1
fi
node -e '
    const text = require("fs").readFileSync(process.argv[1], "utf8");
    for (let i = 0; i < Number(process.argv[2]); i++) {
        const start = process.hrtime.bigint();
        const cpu = process.cpuUsage();
        JSON.parse(text);
        const used = process.cpuUsage(cpu);
        console.log(Number(process.hrtime.bigint() - start) / 1e6, (used.user + used.system) / 1e3);
    }' "$file" "$runs" >"$work/node"
python3 -c '
import json, sys, time
text = open(sys.argv[1], "rb").read()
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    cpu = time.process_time()
    json.loads(text)
    print((time.perf_counter() - start) * 1e3, (time.process_time() - cpu) * 1e3)' "$file" "$runs" >"$work/python"

# The median of column $2 of file $1.
median() { awk -v c="$2" '{ print $c }' "$1" | sort -n | awk '{ v[++n] = $1 } END { print n % 2 ? v[(n+1)/2] : (v[n/2] + v[n/2+1]) / 2 }'; }
size=$(stat -c %s "$file")
ours_wall=$(median "$work/reprisa" 1)
ours_cpu=$(median "$work/reprisa" 2)
for reader in reprisa node python; do
    awk -v name="$reader" -v wall="$(median "$work/$reader" 1)" -v cpu="$(median "$work/$reader" 2)" \
        -v ours_wall="$ours_wall" -v ours_cpu="$ours_cpu" -v size="$size" 'BEGIN {
        printf "%-8s wall %7.1f ms %6.0f MB/s (reprisa %5.2fx as fast) | processor %7.1f ms %6.0f MB/s (reprisa %5.2fx as fast)\n",
            name, wall, size / 1e6 / (wall / 1e3), wall / ours_wall, cpu, size / 1e6 / (cpu / 1e3), cpu / ours_cpu }'
done

# reprisa-check, whole process: wall, processor (user + system) and peak memory.
python3 -c '
import os, subprocess, sys, time
walls, cpus, peaks = [], [], []
for _ in range(int(sys.argv[3])):
    start = time.perf_counter()
    child = subprocess.Popen([sys.argv[1], sys.argv[2]], stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    walls.append((time.perf_counter() - start) * 1e3)
    cpus.append((usage.ru_utime + usage.ru_stime) * 1e3)
    peaks.append(usage.ru_maxrss / 1024)
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        sys.exit("reprisa-check failed")
median = lambda v: sorted(v)[len(v) // 2]
size = os.path.getsize(sys.argv[2]) / 2**20
print("reprisa-check %.1f ms wall, %.1f ms cpu, peak %.1f MiB (%.2fx the file of %.1f MiB)" %
      (median(walls), median(cpus), median(peaks), median(peaks) / size, size))' "$check" "$file" "$runs"
"$bench" --peak="$file"
"$bench" --peak-places="$file"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
