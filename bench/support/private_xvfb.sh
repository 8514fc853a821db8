# Sourced by the benchmark scripts: a work folder and a private Xvfb, both
# gone when the script exits.
#
#   work_folder NAME          sets $work to a new folder under $TMPDIR
#   start_private_xvfb ARGS   starts Xvfb with ARGS on a free display and
#                             exports DISPLAY once it accepts connections

xvfb_pid=
work=
private_xvfb_cleanup() {
    if [ -n "$xvfb_pid" ]; then
        # A server stuck in a loop ignores SIGTERM.
        kill "$xvfb_pid" 2>/dev/null && { timeout 2 tail --pid="$xvfb_pid" -f /dev/null || kill -9 "$xvfb_pid"; }
        wait "$xvfb_pid" 2>/dev/null
    fi
    if [ -n "$work" ]; then
        rm -rf "$work"
    fi
}
trap private_xvfb_cleanup EXIT

work_folder() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/reprisa-$1-XXXXXX")
}

start_private_xvfb() {
    # -displayfd: the server picks a free display and writes its number once it
    # accepts connections.
    mkfifo "$work/displayfd"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset "$@" 3>"$work/displayfd" 2>/dev/null &
    xvfb_pid=$!
    local number
    read -r number <"$work/displayfd"
    export DISPLAY=":$number"
}
