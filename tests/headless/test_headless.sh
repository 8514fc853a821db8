#!/usr/bin/env bash
# Unattended runs with the real programs: `reprisa --headless` starts its own
# Xvfb, openbox and a small client (screen_client), plays, reports and stops
# them all; its reports are read back and the JUnit file is validated.
#
#   test_headless.sh REPRISA SCREEN_CLIENT JUNIT_XSD
set -uo pipefail
reprisa=$(realpath "$1")
client=$(realpath "$2")
xsd=$(realpath "$3")

work=$(mktemp -d "${TMPDIR:-/tmp}/reprisa-headless-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# The program folder's logs stay out of the build: a copy of the player.
mkdir program
cp "$reprisa" program/reprisa
ln -s "$(dirname "$reprisa")/plugins" program/plugins
reprisa=$work/program/reprisa

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Every process below `pid` (its children, theirs, and so on).
descendants() {
    local child
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
        echo "$child"
        descendants "$child"
    done
}

# A click at (x, y) of the client window titled `title`, wherever openbox put it.
click_script() {
    local title=$1 x=$2 y=$3
    cat <<EOF
{scripts: [
  {type: "custom", call: ["wait_window"], window: "$title", timeout: 10000},
  {type: "sequence", attach: ["relative_to_window"], window: "$title", origin: [0, 0], events: [
    {delay: 50, event_type: "EM", action_type: "mouse move", action: [$x, $y], type: "event"},
    {delay: 50, event_type: "EM", action_type: "mouse left down", action: [-1, -1], type: "event"},
    {delay: 50, event_type: "EM", action_type: "mouse left up", action: [-1, -1], type: "event"},
  ]},
]}
EOF
}

# --- Parallel runs: each has its own display, its client sees only its own click.
for job in 1 2 3; do
    click_script "Job $job" $((20 + job)) $((40 + job)) >"click$job.json5"
    "$reprisa" --headless --screen 800x600 --start "exec '$client' 'Job $job' '#204080' >'$work/clicks$job'" \
        --report "results/job$job.xml" "click$job.json5" >"run$job.log" 2>&1 &
    pids[job]=$!
done
for job in 1 2 3; do
    wait "${pids[job]}"
    status=$?
    [ $status -eq 0 ] || { fail "parallel job $job ended with $status"; cat "run$job.log"; }
    grep -qx "clicked $((20 + job)) $((40 + job))" "clicks$job" ||
        fail "job $job's client saw '$(cat "clicks$job" 2>/dev/null)', not its own click"
    [ "$(grep -c clicked "clicks$job")" -eq 1 ] || fail "job $job's client saw another job's click"
done
displays=$(grep -ho 'Private display :[0-9]*' run1.log run2.log run3.log | sort -u | wc -l)
[ "$displays" -eq 3 ] || fail "the three parallel jobs did not get three displays"

# --- A --start command that fails, or never maps a window: exit 1 and nothing left.
cat >short.json5 <<'EOF'
{scripts: [{delay: 10, event_type: "EM", action_type: "mouse move", action: [5, 5], type: "event"}]}
EOF
"$reprisa" --headless --start 'exit 3' short.json5 >failing.log 2>&1
status=$?
[ $status -eq 1 ] || fail "a failing --start ended with $status, not 1"
grep -q "\[error\].*--start 'exit 3' failed: it ended with status 3" failing.log ||
    fail "a failing --start was not named: $(grep error failing.log)"
grep -q "run finish" failing.log && fail "a failing --start still played the script"

"$reprisa" --headless --ready-timeout 1000 --start 'exec sleep 31.5' short.json5 >silent.log 2>&1 &
player=$!
sleep 0.5
children=$(descendants $player)
wait $player
status=$?
[ $status -eq 1 ] || fail "a --start that maps no window ended with $status, not 1"
grep -q "\[error\].*no window was mapped within 1000 ms (--ready-timeout)" silent.log ||
    fail "no clear error after --ready-timeout: $(grep error silent.log)"
for pid in $children; do
    [ -e /proc/"$pid" ] && fail "process $pid ($(cat /proc/"$pid"/cmdline | tr '\0' ' ')) outlived a failed start"
done

# --- SIGTERM while the desktop starts: the run ends with 143 and nothing left.
"$reprisa" --headless --start 'exec sleep 33.5' short.json5 >term.log 2>&1 &
player=$!
for _ in $(seq 200); do
    grep -q "Private display" term.log && break
    sleep 0.05
done
children=$(descendants $player)
kill -TERM $player
wait $player
status=$?
[ $status -eq 143 ] || fail "SIGTERM during the start ended with $status, not 143"
for pid in $children; do
    [ -e /proc/"$pid" ] && fail "process $pid ($(tr '\0' ' ' </proc/"$pid"/cmdline)) outlived SIGTERM"
done

# --- Missing programs: one error naming the Debian package, exit 2.
mkdir empty-path
PATH=$work/empty-path "$reprisa" --headless short.json5 >no-xvfb.log 2>&1
status=$?
[ $status -eq 2 ] || fail "a missing Xvfb ended with $status, not 2"
[ "$(grep -c '\[error\]' no-xvfb.log)" -eq 1 ] && grep -q "install the Debian package xvfb" no-xvfb.log ||
    fail "a missing Xvfb was not one error naming xvfb: $(cat no-xvfb.log)"
ln -s "$(command -v Xvfb)" empty-path/Xvfb
PATH=$work/empty-path "$reprisa" --headless --wm openbox short.json5 >no-wm.log 2>&1
status=$?
[ $status -eq 2 ] && grep -q "install the Debian package openbox" no-wm.log ||
    fail "a missing openbox ended with $status: $(cat no-wm.log)"

# --- A SIGKILLed player leaves no Xvfb, window manager or child behind.
cat >long.json5 <<'EOF'
{scripts: [{delay: 60000, event_type: "EM", action_type: "mouse move", action: [5, 5], type: "event"}]}
EOF
"$reprisa" --headless --start "sleep 32.5 & exec '$client' Killed '#000000'" long.json5 >killed.log 2>&1 &
player=$!
for _ in $(seq 200); do
    grep -q "===========0" killed.log && break
    sleep 0.05
done
children=$(descendants $player)
[ "$(echo "$children" | wc -w)" -ge 5 ] || fail "the killed run had too few processes: $children"
display=$(grep -o 'Private display :[0-9]*' killed.log | grep -o ':[0-9]*')
{
    kill -9 $player
    wait $player
} 2>/dev/null
for _ in $(seq 100); do
    left=
    for pid in $children; do
        [ -e /proc/"$pid" ] && left="$left $pid"
    done
    [ -z "$left" ] && break
    sleep 0.05
done
for pid in $left; do
    fail "process $pid ($(tr '\0' ' ' </proc/"$pid"/cmdline)) outlived the SIGKILLed player"
done
[ -n "$display" ] && [ -e "/tmp/.X${display#:}-lock" ] && fail "Xvfb's lock file for $display was left behind"

# --- Reports: 100 scripts, a name with XML's special characters, one failure.
mkdir many
for i in $(seq 1 98); do
    cp short.json5 "many/s$i.json5"
done
special="many/a&b<c>'q\".json5"
cp short.json5 "$special"
cat >many/broken.json5 <<'EOF'
{scripts: [
  {delay: 10, event_type: "EM", action_type: "mouse move", action: [5, 5], type: "event"},
  {delay: 10, event_type: "EM", action_type: "mouse move", type: "event"},
]}
EOF
scripts=(many/s*.json5 "$special" many/broken.json5)
[ ${#scripts[@]} -eq 100 ] || fail "the fixture made ${#scripts[@]} scripts, not 100"
"$reprisa" --headless --wm none --report out/report.xml --report-json out/report.json "${scripts[@]}" >many.log 2>&1
status=$?
[ $status -eq 1 ] || fail "a run with a failing step ended with $status, not 1"
xmllint --noout --schema "$xsd" out/report.xml 2>xmllint.log || {
    fail "the JUnit report is not valid:"
    cat xmllint.log
}
cases=$(xmllint --xpath 'count(//testcase)' out/report.xml)
[ "$cases" = 100 ] || fail "the report of 100 scripts has $cases cases"
name=$(xmllint --xpath "string(//testsuite[99]/@name)" out/report.xml)
[ "$name" = "$special" ] || fail "the special name came back as '$name'"
message=$(xmllint --xpath 'string(//testcase[failure]/failure/@message)' out/report.xml)
[ "$message" = "many/broken.json5:3:3: scripts[1]: run_object failed: An event needs the key 'action': {'delay': 10, 'event_type': 'EM', 'action_type': 'mouse move', 'type': 'event'}" ] ||
    fail "the failure's message is '$message'"
python3 - out/report.json <<'EOF' || fail "the JSON report does not say the same"
import json, sys
report = json.load(open(sys.argv[1]))
assert report["tests"] == 100 and report["failures"] == 1, report
broken = report["scripts"][-1]["passes"][0]
assert broken["outcome"] == "failed" and broken["place"] == "many/broken.json5:3:3", broken
assert broken["where"] == "scripts[1]", broken
EOF

# An endless run must not grow its report without end: a script keeps 1000
# cases, the last of them standing for every pass after.
cat >fast.json5 <<'EOF2'
{scripts: [{delay: 0, event_type: "EM", action_type: "mouse move", action: [3, 3], type: "event"}]}
EOF2
"$reprisa" --headless --wm none -rt 1500 --report out/long.xml fast.json5 >long-run.log 2>&1 ||
    fail "1500 passes ended with $?"
[ "$(xmllint --xpath 'count(//testcase)' out/long.xml)" = 1000 ] &&
    [ "$(xmllint --xpath 'string(//testcase[1000]/@name)' out/long.xml)" = "passes 1000 to 1500" ] ||
    fail "1500 passes did not make 1000 cases ending with 'passes 1000 to 1500'"

# --- Screenshots: a wait that runs out and a failing step each leave a PNG of
# the screen, which shows the client's window in its colour.
cat >shot.json5 <<'EOF2'
{scripts: [
  {type: "custom", call: ["wait_window"], window: "Shot", timeout: 10000},
  {type: "custom", call: ["wait_window"], window: "No such window", timeout: 300},
  {delay: 10, event_type: "EM", action_type: "mouse move", type: "event"},
]}
EOF2
"$reprisa" --headless --screen 800x600 --start "exec '$client' Shot '#12ab34'" --screenshots shots \
    --report shots.xml shot.json5 >shot.log 2>&1
status=$?
[ $status -eq 1 ] || fail "the run with a failing step ended with $status, not 1"
[ "$(ls shots)" = "$(printf 'shot.json5-pass1-scripts.1.png\nshot.json5-pass1-scripts.2.png')" ] ||
    fail "the screenshots are named $(ls shots | tr '\n' ' ')"
grep -q "screenshot: shots/shot.json5-pass1-scripts.2.png" shots.xml || fail "the report does not name the screenshot"
python3 - shots/shot.json5-pass1-scripts.2.png <<'EOF2' || fail "the failing step's screenshot does not show the client's window"
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
at, chunks, header = 8, b"", None
while at < len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    if kind == b"IHDR":
        header = struct.unpack(">IIBBBBB", body)
    elif kind == b"IDAT":
        chunks += body
    at += 12 + length
width, height, depth, colour, _, _, interlace = header
assert (width, height, depth, colour, interlace) == (800, 600, 8, 6, 0), header
raw, size, rows, previous = zlib.decompress(chunks), width * 4, [], bytearray(width * 4)
for y in range(height):
    kind, line = raw[y * (size + 1)], bytearray(raw[y * (size + 1) + 1:(y + 1) * (size + 1)])
    for i in range(size):
        left = line[i - 4] if i >= 4 else 0
        up, corner = previous[i], previous[i - 4] if i >= 4 else 0
        if kind == 1:
            line[i] = (line[i] + left) & 255
        elif kind == 2:
            line[i] = (line[i] + up) & 255
        elif kind == 3:
            line[i] = (line[i] + (left + up) // 2) & 255
        elif kind == 4:
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
    rows.append(line)
    previous = line
green = sum(1 for line in rows for x in range(width) if line[x * 4:x * 4 + 3] == b"\x12\xab\x34")
assert green >= 300 * 200 * 0.95, green
EOF2

# --- A report folder that cannot be written: said once, the run goes on, exit 1.
touch not-a-folder
"$reprisa" --headless --wm none --report not-a-folder/r.xml --report-json out/still.json short.json5 >unwritable.log 2>&1
status=$?
[ $status -eq 1 ] || fail "an unwritable report ended with $status, not 1"
[ "$(grep -c "not-a-folder" unwritable.log)" -eq 1 ] || fail "the unwritable report was not said once: $(cat unwritable.log)"
grep -q "short.json5 run finish" unwritable.log || fail "the run did not go on without its report"
[ -s out/still.json ] || fail "the other report was not written"

if [ $failures -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "every headless case passed"
