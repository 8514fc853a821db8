#!/usr/bin/env bash
# Runs commands in a QEMU guest on Debian's own kernel, with the kernel's
# evdev and uinput modules loaded, and prints what they print on the serial
# console. The kernel package is downloaded once into the cache folder.
#
# Usage: guest.sh CACHE_DIR GUEST_SCRIPT FILE...
#   GUEST_SCRIPT  a busybox sh script run as root in the guest, in /test
#   FILE          programs and data copied into /test; programs bring their
#                 ldd libraries
# GUEST_DIRS: host folders copied to the same paths in the guest.
# GUEST_FILES: host files copied to the same paths in the guest; programs and
#              shared objects among them bring their ldd libraries.
# Exit status: 0 when the guest ran the script (its own result is in its
# output), 77 when QEMU cannot run here, 1 on any other failure.
set -euo pipefail
cache=$1 guest_script=$2
shift 2

qemu=$(command -v qemu-system-x86_64 || true)
if [ -z "$qemu" ] || ! "$qemu" -machine help >/dev/null 2>&1; then
    echo "SKIP: qemu-system-x86_64 cannot run here (install qemu-system-x86)"
    exit 77
fi
busybox=$(command -v busybox || true)
if [ -z "$busybox" ] || ldd "$busybox" >/dev/null 2>&1; then
    busybox=/bin/busybox
fi

# The kernel of the current linux-image-amd64, unpacked once.
mkdir -p "$cache"
if ! ls "$cache"/kernel/boot/vmlinuz-* >/dev/null 2>&1; then
    package=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -1)
    [ -n "$package" ] || { echo "guest.sh: no kernel package behind linux-image-amd64" >&2; exit 1; }
    (cd "$cache" && rm -f linux-image-*.deb && apt-get download -q "$package" >/dev/null 2>&1 &&
        rm -rf kernel && dpkg -x linux-image-*.deb kernel && rm -f linux-image-*.deb) ||
        { echo "guest.sh: cannot fetch $package" >&2; exit 1; }
fi
vmlinuz=$(ls "$cache"/kernel/boot/vmlinuz-* | head -1)
modules=$(ls -d "$cache"/kernel/lib/modules/* | head -1)

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,dev,proc,sys,tmp,test,modules,lib64,root}
cp "$busybox" "$root/bin/busybox"

# A module's dependencies go in before it.
loaded=()
add_module() {
    local name=$1 file dep
    for dep in "${loaded[@]}"; do [ "$dep" = "$name" ] && return 0; done
    file=$(find "$modules" -name "$name.ko" | head -1)
    [ -n "$file" ] || { echo "guest.sh: no module $name" >&2; exit 1; }
    for dep in $(tr '\0' '\n' <"$file" | sed -n 's/^depends=//p' | tr ',' ' '); do
        add_module "$dep"
    done
    cp "$file" "$root/modules/"
    loaded+=("$name")
}
add_module evdev
add_module uinput

copy_libraries() {
    ldd "$1" | grep -oE '/[^ ]+' | while read -r library; do
        mkdir -p "$root$(dirname "$library")"
        cp -L "$library" "$root$library"
    done
}
for file in "$@"; do
    cp "$file" "$root/test/"
    if [ -x "$file" ] && ldd "$file" >/dev/null 2>&1; then
        copy_libraries "$file"
    fi
done
cp "$guest_script" "$root/test/run.sh"
for dir in ${GUEST_DIRS:-}; do
    mkdir -p "$root$(dirname "$dir")"
    cp -r "$dir" "$root$dir"
done
for file in ${GUEST_FILES:-}; do
    mkdir -p "$root$(dirname "$file")"
    cp -L "$file" "$root$file"
    if ldd "$file" >/dev/null 2>&1; then
        copy_libraries "$file"
    fi
done

{
    echo '#!/bin/busybox sh'
    echo '/bin/busybox --install -s /bin'
    echo 'mount -t proc proc /proc; mount -t sysfs sys /sys; mount -t devtmpfs dev /dev'
    for name in "${loaded[@]}"; do echo "insmod /modules/$name.ko"; done
    echo 'export HOME=/root PATH=/bin:/test'
    echo 'cd /test && sh /test/run.sh'
    echo 'echo "guest-done $?"'
    echo 'poweroff -f'
} >"$root/init"
chmod +x "$root/init"
(cd "$root" && find . | "$busybox" cpio -o -H newc 2>/dev/null | gzip -1) >"$root.cpio.gz"
trap 'rm -rf "$root" "$root.cpio.gz"' EXIT

timeout 110 "$qemu" -m 768 -nographic -no-reboot -nodefaults -serial stdio \
    -kernel "$vmlinuz" -initrd "$root.cpio.gz" -append "console=ttyS0 quiet panic=-1" </dev/null
