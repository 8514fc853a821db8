#!/usr/bin/env bash
# Builds the Debian package from a built tree, unpacks it into a temporary root
# and runs what it installed from there; then lintian on it.
# Usage: test_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1") source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A plain install into a prefix of its own gives the same layout.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in bin/reprisa bin/reprisa-window bin/reprisa-check bin/reprisa-record share/man/man1/reprisa.1.gz \
    share/reprisa/plugins/pass_tools/manifest.json5 share/reprisa/plugins/screen/screen.lua \
    share/applications/reprisa.desktop; do
    [ -e "$work/prefix/$file" ] || fail "cmake --install did not install $file"
done
"$work/prefix/bin/reprisa-check" "$source/examples/pass_tools.json5" >/dev/null || fail "installed reprisa-check"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/reprisa_*.deb)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Depends Installed-Size | sed 's/^/  /'
dpkg-deb -f "$deb" Depends | grep -q libqt6core6 || fail "no shared-library dependencies"

root=$work/root
dpkg -x "$deb" "$root"
export XDG_DATA_HOME=$work/xdg
export PATH=$root/usr/bin:$PATH
cd "$work"

for program in reprisa reprisa-window reprisa-check reprisa-record; do
    [ -x "$root/usr/bin/$program" ] || fail "$program is not installed"
    man -l "$root/usr/share/man/man1/$program.1.gz" 2>&1 | grep -q "^NAME" || fail "man page of $program"
done
reprisa --help | grep -q -- "--speed" || fail "reprisa --help"
if reprisa --help | grep -q -- "--version"; then
    reprisa --version | grep -qi reprisa || fail "reprisa --version"
fi
reprisa-record --help | grep -q -- "--stop-key" || fail "reprisa-record --help"

# The example script passes the checker from the installed copy.
reprisa-check "$root/usr/share/reprisa/examples/pass_tools.json5" || fail "reprisa-check on the example"

# The first start of an installed copy makes the user's program folder, with
# the bundled plugin linked into it and the log written there.
# Started by its bare name, found on PATH, as a menu or a shell starts it.
reprisa --speed 0 x.json5 >/dev/null 2>&1 && fail "a bad --speed was accepted"
# Without a display the run fails, and says so in the log.
env -u DISPLAY reprisa x.json5 >/dev/null 2>&1 && fail "a run without a display succeeded"
[ -f "$XDG_DATA_HOME/reprisa/plugins/pass_tools/manifest.json5" ] || fail "example plugin not linked at first start"
[ -f "$XDG_DATA_HOME/reprisa/plugins/screen/manifest.json5" ] || fail "screen plugin not linked at first start"
[ -d "$XDG_DATA_HOME/reprisa/scripts" ] || fail "no scripts/ in the program folder"
ls "$XDG_DATA_HOME"/reprisa/logs/*.log >/dev/null || fail "no log in the program folder"
[ -f "$root/usr/share/applications/reprisa.desktop" ] || fail "no desktop entry"
# The input group may open /dev/uinput.
rule=$root/usr/lib/udev/rules.d/60-reprisa-uinput.rules
grep -qx 'KERNEL=="uinput", SUBSYSTEM=="misc", GROUP="input", MODE="0660", OPTIONS+="static_node=uinput"' "$rule" ||
    fail "no udev rule for /dev/uinput"

# The installed recorder names its script by the time, in the user's scripts/.
if command -v Xvfb >/dev/null; then
    exec {displayfd}<> <(:)
    Xvfb -displayfd "$displayfd" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
    read -r -t 10 number <&"$displayfd" || fail "Xvfb did not start"
    DISPLAY=:$number "$root/usr/bin/reprisa-record" -q &
    recorder=$!
    sleep 1
    kill -INT $recorder
    status=0
    wait $recorder || status=$?
    [ "$status" -eq 0 ] || fail "reprisa-record ended with $status, not 0 (saved after SIGINT)"
    ls "$XDG_DATA_HOME"/reprisa/scripts/*_*.json5 >/dev/null || fail "no time-named recording in scripts/"
    reprisa-check "$XDG_DATA_HOME"/reprisa/scripts/*_*.json5 >/dev/null || fail "the recording does not check"
fi

if command -v lintian >/dev/null; then
    # Run as root on a build machine; lintian only reads the package.
    lintian --allow-root --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
    cat "$work/lintian.log"
    ! grep -q "^E:" "$work/lintian.log" || fail "lintian found errors"
fi
echo "package test passed"
