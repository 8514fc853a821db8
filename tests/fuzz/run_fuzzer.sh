#!/usr/bin/env bash
# run_fuzzer.sh FUZZER WORK-DIR SECONDS SEED-DIR...
# Runs one libFuzzer target for SECONDS on a corpus kept in WORK-DIR (so a
# later run goes on from what an earlier one found), seeded from SEED-DIRs.
# Fails on any crash, leak, timeout or sanitizer report; what failed is left in
# WORK-DIR/artifacts and belongs under tests/fuzz/regressions once mended.
set -euo pipefail
fuzzer=$1 work=$2 seconds=$3
shift 3
mkdir -p "$work/corpus" "$work/artifacts"
seeds=()
for dir in "$@"; do
    [ -d "$dir" ] && seeds+=("$dir")
done
# Every earlier finding first, on its own: each must still pass.
for dir in "${seeds[@]}"; do
    "$fuzzer" -runs=0 "$dir" >/dev/null 2>&1 || { echo "a seed or regression case in $dir fails:"; "$fuzzer" -runs=0 "$dir" 2>&1 | tail -40; exit 1; }
done
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" "${seeds[@]}"
