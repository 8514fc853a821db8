#!/usr/bin/env bash
# Installs the Debian packages that building and running need, and, unless the
# first argument is "program", those that the tests need as well
# (scripts/run.sh asks only for the program's; scripts/test.sh for all).
# Only what is missing is installed, so a second run costs one dpkg query and
# prints nothing; apt's output is shown only when it fails.
set -euo pipefail

# Building and running the program, the window included. One package or a few
# related ones a line, so that lists grown on two branches merge cleanly.
program_packages=(
    build-essential cmake ninja-build pkg-config ccache
    qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-tools-dev qt6-tools-dev-tools
    qt6-l10n-tools qt6-translations-l10n libgl-dev
    nlohmann-json3-dev libspdlog-dev libfmt-dev libjemalloc-dev
    liblua5.4-dev
    libbackward-cpp-dev libdw-dev
    libx11-dev libxtst-dev libxi-dev libx11-xcb-dev libxkbcommon-dev libevdev-dev
    # Pictures of the screen: X11's shared-memory capture and PNG files.
    libxcb-shm0-dev libpng-dev
    # Finding images and text on the screen (a module loaded on first use).
    libopencv-imgproc-dev libtesseract-dev tesseract-ocr-eng
    # The compositor's outputs and keymap (libwayland-client, xdg-output's XML),
    # and the window's own Wayland platform.
    libwayland-dev wayland-protocols qt6-wayland
    # Screen pictures through the Screenshot portal: D-Bus, and the PNG it writes.
    libdbus-1-dev libpng-dev
    # The static archives the player links (cmake/SystemArchives.cmake).
    libxext-dev libxfixes-dev libxau-dev libxdmcp-dev libxcb1-dev libelf-dev liblzma-dev libbz2-dev zlib1g-dev
    scdoc
    # The window's Chinese texts need a CJK font.
    fonts-wqy-microhei
)

# Only the tests, the benchmarks and the packaging checks.
test_packages=(
    clang-format
    clang libclang-rt-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xdotool xautomation x11-utils x11-xkb-utils
    # A real window manager for the screen plugin's tests and --headless.
    openbox
    # xmllint validates the JUnit report against its schema (tests/headless).
    libxml2-utils
    # The guest that tests playback through /dev/uinput on a real kernel (tests/vm).
    qemu-system-x86 busybox-static
    # A real display server in that guest reads the virtual device through libinput and udev.
    xserver-xorg-core xserver-xorg-input-libinput xserver-xorg-video-dummy udev
    # What libinput's pointer acceleration makes of a mouse's motion, in that guest (bench/).
    libinput-tools
    # A real compositor (weston) for the desktop size and keymap read from Wayland.
    weston
    # A wlroots compositor, headless, for pictures through wlr-screencopy; a
    # private session bus and dbus-python for a stand-in Screenshot portal.
    sway
    dbus python3-dbus python3-gi
    man-db lintian
    # The JSON5 bench reads the same bytes with node's JSON.parse and Python's json.
    nodejs python3
    wine wine64 g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
)

packages=("${program_packages[@]}")
if [ "${1:-all}" != program ]; then
    packages+=("${test_packages[@]}")
fi

# One query for all packages; a package dpkg has never heard of prints nothing.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
    awk '$NF == "installed" && $(NF-1) == "ok" { sub(/:.*/, "", $1); print $1 }' || true)
missing=()
for package in "${packages[@]}"; do
    if ! grep -qxF "$package" <<<"$installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    sudo=sudo
else
    sudo=
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "Installing missing packages (a few minutes the first time): ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# --no-upgrade: a package that is already there stays at its version.
if ! { $sudo apt-get update -q &&
    $sudo apt-get install -y -q --no-install-recommends --no-upgrade "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "install-deps: apt-get failed; the output is above" >&2
    exit 1
fi
