#!/usr/bin/env bash
# Runs the code blocks of README.md as they are written, on a private Xvfb under
# openbox, so that no example rots. Each block is known here by its first line
# (past a lone "{" and "scripts: ["): a block this script does not know fails the test, so a new
# or changed example is run here too, or its entry says why it cannot be.
#
# Shell blocks run line by line from a folder laid out like a checkout
# (scripts/run.sh, build-run/ is the build under test), with the build's
# programs on PATH as an installed copy has them. A script a line names that
# the block has not made yet is a short recording made by the quick start.
#
#   readme_examples.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2

# shellcheck source=../../bench/support/private_xvfb.sh
source "$src/bench/support/private_xvfb.sh"
work_folder readme
start_private_xvfb
export QT_QPA_PLATFORM=xcb
export PATH="$build/src:$PATH"
unset REPRISA_BUILD_DIR REPRISA_DATA_ROOT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

openbox --sm-disable >/dev/null 2>&1 &
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done

# Recordings without -o go to the program folder's scripts/: the ones this
# test makes are removed again.
made_before=$(ls "$build/src/scripts" 2>/dev/null)
remove_made_recordings() {
    for name in $(ls "$build/src/scripts" 2>/dev/null); do
        grep -qxF "$name" <<<"$made_before" || rm -f "$build/src/scripts/$name"
    done
}

# A folder laid out like the checkout, for one block.
checkout_folder() {
    local folder="$work/$1"
    mkdir -p "$folder/scripts"
    ln -s "$src/scripts/run.sh" "$src/scripts/install-deps.sh" "$folder/scripts/"
    ln -s "$build" "$folder/build-run"
    echo "$folder"
}

# The fenced blocks, in order: blocks/N holds the text (the fence's indent taken
# off), blocks/N.lang the language after the fence.
mkdir "$work/blocks"
awk -v out="$work/blocks" '
    /^ *```/ {
        if (!inside) {
            inside = 1; n++; indent = index($0, "`") - 1
            lang = substr($0, indent + 4); file = out "/" n
            print lang > (file ".lang"); close(file ".lang"); printf "" > file
        } else {
            inside = 0; close(file)
        }
        next
    }
    inside { print substr($0, indent + 1) > file }
' "$src/README.md"

# Some input for a recorder to hear.
make_input() {
    xdotool mousemove 400 300 click 1 key x mousemove 420 320
}

# One line of a shell block, from the current folder. Lines that wait for the
# user get what they wait for: a recorder some input then its stop key, an
# endless run F9, the window a close through the window manager.
run_line() {
    local line=$1
    local command=${line%%#*}
    local output="$work/line-output"
    # A script the line plays that is not there yet.
    local word previous=
    for word in $command; do
        if [[ $word == *.json5 && $previous != -o && ! -e $word ]]; then
            mkdir -p "$(dirname "$word")"
            cp "$work/fixture.json5" "$word"
        fi
        previous=$word
    done
    local status
    if [[ $command == *reprisa-record* ]]; then
        bash -c "exec $line" >"$output" 2>&1 &
        local pid=$!
        # A quiet recorder does not say when it listens: input and the stop
        # key again until it has heard them.
        for _ in $(seq 200); do
            grep -q "press .* to stop" "$output" && break
            [[ $command == *" -q "* ]] && break
            sleep 0.05
        done
        local stop_key=F9
        [[ $command == *"--stop-key esc "* ]] && stop_key=Escape
        for _ in $(seq 6); do
            make_input
            sleep 0.3
            xdotool key $stop_key
            timeout 3 tail --pid=$pid -f /dev/null && break
        done
        kill -9 $pid 2>/dev/null
        wait $pid
        status=$?
    elif [[ $command == *"-rt 0"* ]]; then
        bash -c "exec $line" >"$output" 2>&1 &
        local pid=$!
        sleep 1
        for _ in $(seq 6); do
            xdotool key F9
            timeout 3 tail --pid=$pid -f /dev/null && break
        done
        kill -9 $pid 2>/dev/null
        wait $pid
        status=$?
    elif [[ $command =~ ^scripts/run.sh\ *$ ]]; then
        bash -c "exec $line" >"$output" 2>&1 &
        local pid=$!
        local window
        window=$(timeout 120 xdotool search --sync --onlyvisible --pid $pid 2>/dev/null | head -1)
        if [ -z "$window" ]; then
            echo "no window appeared" >>"$output"
        else
            xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
        fi
        timeout 20 tail --pid=$pid -f /dev/null || kill -9 $pid
        wait $pid
        status=$?
    else
        timeout -k 5 120 bash -c "$line" >"$output" 2>&1
        status=$?
    fi
    if [ $status -ne 0 ]; then
        fail "'$line' ended with $status:"
        cat "$output"
    elif grep -q '\[error\]' "$output"; then
        fail "'$line' logged an error:"
        cat "$output"
    fi
    return $status
}

run_shell_block() {
    local block=$1 folder=$2
    local line
    while IFS= read -r line; do
        [ -n "${line// /}" ] || continue
        cd "$folder" && run_line "$line"
        cd "$work" || exit 1
    done <"$block"
}

# A fixture until the quick start has recorded one.
printf '%s\n' '{scripts: [{delay: 0, event_type: "EM", action_type: "mouse move", action: ["0.5%", "0.5%"], type: "event"}]}' \
    >"$work/fixture.json5"

quick_start=$(checkout_folder quick-start)
script_format=
manifest=
plugin_code=
for lang_file in $(ls "$work"/blocks/*.lang | sort -V); do
    block=${lang_file%.lang}
    lang=$(cat "$lang_file")
    key=$(grep -v -E '^[[:space:]]*(\{|scripts: \[)?[[:space:]]*$' "$block" | head -1 | sed 's/^[[:space:]]*//')
    case "$key" in
    # The quick start: one folder, in the order a user goes.
    'build-run/src/reprisa-record -o demo.json5')
        run_shell_block "$block" "$quick_start"
        if [ -s "$quick_start/demo.json5" ]; then
            cp "$quick_start/demo.json5" "$work/fixture.json5"
        else
            fail "the quick start's recording made no demo.json5"
        fi
        ;;
    'scripts/run.sh demo.json5'* | 'build-run/src/reprisa-check demo.json5')
        run_shell_block "$block" "$quick_start"
        ;;
    'scripts/run.sh  '*'# the main window' | 'reprisa-record -o demo.json5'* | 'reprisa --speed 4 -rt 0'*)
        run_shell_block "$block" "$(checkout_folder "block-$(basename "$block")")"
        ;;
    'reprisa [-rt N]'*)
        # A synopsis: every option in it is one the program has.
        for option in $(grep -o -- '--[a-z]\+' "$block" | sort -u); do
            reprisa --help | grep -q -- "$option" || fail "the synopsis's $option is not in reprisa --help"
        done
        ;;
    '// A recorded click, then hand-written control flow.')
        script_format=$block
        ;;
    'name: "pass_tools",'*)
        manifest=$block
        ;;
    'local helpers = require("pass_tools_positions")'*)
        plugin_code=$block
        ;;
    '// Start the editor, wait up to 15 s for its window and bring it to the front.')
        # The editor opens somewhere else than where it was recorded (300, 80):
        # the click still lands on the same spot of its client area.
        mkdir -p "$work/editor"
        ln -s "$build/tests/screen_client" "$work/editor/Editor"
        "$work/editor/Editor" "Untitled - Editor" "#2a6fdb" >"$work/editor/clicks" 2>/dev/null &
        editor=$!
        window=$(timeout 20 xdotool search --sync --onlyvisible --name 'Untitled - Editor' | head -1)
        xdotool windowmove --sync "$window" 700 450
        cp "$block" "$work/editor/script.json5"
        if ! (cd "$work/editor" && reprisa script.json5 >output 2>&1); then
            fail "the screen example failed:"
            cat "$work/editor/output"
        fi
        sleep 0.5
        grep -qx 'clicked 112 16' "$work/editor/clicks" ||
            fail "the screen example's click did not land at 112, 16 of the moved window: $(cat "$work/editor/clicks")"
        kill $editor
        ;;
    "reprisa --headless --start 'my-app --no-splash'"*)
        # The application under test is the screen plugin's client, on the
        # run's own display; the report has a case for each script's pass.
        folder="$work/headless"
        mkdir -p "$folder/bin" "$folder/tests"
        printf '#!/bin/sh\nexec %q my-app "#336699"\n' "$build/tests/screen_client" >"$folder/bin/my-app"
        chmod +x "$folder/bin/my-app"
        cp "$work/fixture.json5" "$folder/tests/login.json5"
        cp "$work/fixture.json5" "$folder/tests/search.json5"
        if ! (cd "$folder" && PATH="$folder/bin:$PATH" bash -e "$block" >output 2>&1); then
            fail "the headless example failed:"
            cat "$folder/output"
        elif [ "$(xmllint --xpath 'count(//testcase)' "$folder/results/junit.xml")" != 2 ]; then
            fail "the headless example's report does not have two cases:"
            cat "$folder/results/junit.xml"
        fi
        ;;
    '// Wait up to 20 s for the Save button to appear anywhere, then click its centre.')
        # A picture drawn late at a random place, with the word "Saved" beside
        # it: the click lands on its centre and the text is read.
        mkdir -p "$work/images"
        QT_ENABLE_HIGHDPI_SCALING=0 "$build/tests/image_client" "$work/images/button.png" --delay 1500 \
            --text "Saved" >"$work/images/client" 2>/dev/null &
        client=$!
        timeout 20 sh -c "until grep -q '^shown' '$work/images/client'; do sleep 0.1; done"
        cp "$block" "$work/images/script.json5"
        if ! (cd "$work/images" && reprisa --verbose script.json5 >output 2>&1) ||
            grep -qE '\[(error|warning)\]' "$work/images/output" ||
            ! grep -q 'key enter up' "$work/images/output"; then
            fail "the image example failed:"
            cat "$work/images/output"
        fi
        sleep 0.5
        read -r _ x y w h < <(grep '^picture' "$work/images/client")
        read -r _ cx cy < <(grep '^clicked' "$work/images/client")
        if [ -z "${cx:-}" ] || [ $((cx - x - w / 2)) -gt 2 ] || [ $((x + w / 2 - cx)) -gt 2 ] ||
            [ $((cy - y - h / 2)) -gt 2 ] || [ $((y + h / 2 - cy)) -gt 2 ]; then
            fail "the image example's click did not land on the picture's centre: $(cat "$work/images/client")"
        fi
        kill $client
        ;;
    'scripts/test.sh')
        : # the whole suite, which holds this test
        ;;
    'cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build')
        : # installs into the system; the package_deb test builds, installs and checks the package
        ;;
    'sudo usermod -aG input "$USER"' | 'echo '\''KERNEL=="uinput"'*)
        : # changes the system's groups and udev rules
        ;;
    *)
        fail "README block $(basename "$block") ($lang) beginning '$key' is not run by $0: run it there, or say why not"
        ;;
    esac
done

# The plugin of "Writing a plugin" (its manifest and code as the README gives
# them, with the example's helper file) plays the script of "Script format",
# which asks it every second pass, in a program folder of its own.
if [ -z "$script_format" ] || [ -z "$manifest" ] || [ -z "$plugin_code" ]; then
    fail "the script format example or the plugin's manifest or code is missing from the README"
else
    program="$work/plugin-program"
    mkdir -p "$program/plugins/pass_tools"
    cp "$build/src/reprisa" "$program/"
    cp "$manifest" "$program/plugins/pass_tools/manifest.json5"
    cp "$plugin_code" "$program/plugins/pass_tools/pass_tools.lua"
    cp "$src/examples/plugins/pass_tools/pass_tools_positions.lua" "$program/plugins/pass_tools/"
    cp "$script_format" "$program/script.json5"
    if ! (cd "$program" && ./reprisa --verbose -rt 2 script.json5 >output 2>&1) ||
        grep -q '\[error\]' "$program/output"; then
        fail "the script format example with the README's plugin failed:"
        cat "$program/output"
    elif [ "$(grep -c 'key a down' "$program/output")" -ne 3 ]; then
        # Once a pass, and once more when the judge sends the second pass back.
        fail "every_second_pass did not send the second pass back to its label:"
        cat "$program/output"
    fi
fi

remove_made_recordings
if [ $failures -ne 0 ]; then
    echo "$failures README example(s) failed"
    exit 1
fi
echo "every README example ran"
