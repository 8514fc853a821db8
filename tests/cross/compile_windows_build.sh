#!/usr/bin/env bash
# Configures the whole tree for Windows with MinGW-w64 and compiles every
# translation unit of that build: the layers with their windows/ files, the
# Windows input layer, the window, the programs. No Windows Qt, Lua or spdlog
# exists here, so the headers stand in (the Linux Qt headers, which pick their
# Windows paths from the compiler's macros; Lua's, spdlog's and nlohmann's
# headers), nothing is linked, and translations and resources are not built.
#
# It is a compile check, so it is made cheap: the compiler checks each unit
# (-fsyntax-only) and writes no code, and each target's files are compiled
# together as one unit (a unity build), so the Qt, JSON and log headers are
# read once per layer instead of once per file. Every file is still compiled,
# with warnings as errors. With no object files written, a library is an
# empty file (moc and uic wait for the libraries below), and only the objects
# are asked of ninja.
# Usage: compile_windows_build.sh <source folder> <work folder>
set -euo pipefail

source_dir=$1
work=$2
root=$work/root
build=$work/build
mkdir -p "$root/include"

# Only these headers of Linux's /usr/include, which is not for this compiler.
for header in spdlog fmt nlohmann lua5.4 backward.hpp png.h pngconf.h pnglibconf.h; do
    [ -e "/usr/include/$header" ] || { echo "missing /usr/include/$header"; exit 1; }
    ln -sfn "/usr/include/$header" "$root/include/$header"
done
qt_include=$(dirname "$(find /usr/include -maxdepth 3 -type d -name QtCore -path '*qt6*' | head -1)")
qt_tools=$(dirname "$(find /usr/lib/qt6 -maxdepth 2 -type f -name moc | head -1)")
[ -d "$qt_include" ] && [ -x "$qt_tools/moc" ] || { echo "Qt 6 headers or moc not found"; exit 1; }

# "ar qc <library> <objects>...": the library stands in empty.
printf '#!/bin/sh\ntouch "$2"\n' >"$work/empty-archive"
chmod +x "$work/empty-archive"

export REPRISA_CROSS_ROOT=$root REPRISA_CROSS_QT_INCLUDE=$qt_include REPRISA_CROSS_QT_TOOLS=$qt_tools
packages=$source_dir/tests/cross/packages
if ! cmake -S "$source_dir" -B "$build" -G Ninja --toolchain "$source_dir/tests/cross/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O0 -DNDEBUG -fsyntax-only" \
    -DCMAKE_AR="$work/empty-archive" -DCMAKE_RANLIB=/bin/true \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 \
    -DREPRISA_WERROR=ON -DBUILD_TESTING=OFF -DREPRISA_BENCH=OFF \
    -DQt6_DIR="$packages" -Dspdlog_DIR="$packages" -Dnlohmann_json_DIR="$packages" \
    -DREPRISA_LUA_LIBRARY=lua-c++ -DREPRISA_PNG_LIBRARY=png16 >"$work/configure.log" 2>&1; then
    echo "The Windows build does not configure:"
    cat "$work/configure.log"
    exit 1
fi
echo "configured for Windows: $(grep -c '' "$work/configure.log") lines of CMake output, no error"

# Every object file of the build (moc and uic run first as its dependencies).
mapfile -t objects < <(ninja -C "$build" -t targets all | sed -n 's/^\([^:]*\.obj\): .*/\1/p' | sort)
if [ ${#objects[@]} -eq 0 ]; then
    echo "No object files in the Windows build"
    exit 1
fi
# One job: the check runs beside the other tests instead of stopping them.
if ! ninja -C "$build" -j 1 -k 0 "${objects[@]}" >"$work/build.log" 2>&1; then
    echo "The Windows build does not compile:"
    grep -E -A8 'error|FAILED' "$work/build.log" | head -150
    exit 1
fi
# Each unity unit names the files it includes; the others are one file each.
mapfile -t sources < <(for object in "${objects[@]}"; do
    target=$(sed 's|.*CMakeFiles/||; s|\.dir/.*||' <<<"$object")
    if [[ $object == */Unity/* ]]; then
        sed -n 's|^#include "\(.*\)"$|\1|p' "$build/${object%.obj}"
    else
        sed 's|.*\.dir/||; s|\.obj$||' <<<"$object"
    fi | sed "s|^$source_dir/||; s|^$build/||; s|^|$target: |"
done)
echo "compiled for Windows: ${#sources[@]} files in ${#objects[@]} translation units"
printf '  %s\n' "${sources[@]}"
