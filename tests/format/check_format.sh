#!/usr/bin/env bash
# Fails, listing the files, when a C++ source differs from what clang-format
# makes of it with the root .clang-format.
# Usage: check_format.sh SOURCE_ROOT [CLANG_FORMAT]
set -euo pipefail
root=$1
clang_format=${2:-clang-format}
cd "$root"

files=()
while IFS= read -r -d '' file; do
    files+=("$file")
done < <(find src tests bench \( -name build -o -name 'build-*' \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ ${#files[@]} -eq 0 ]; then
    echo "No C++ sources found under $root"
    exit 1
fi

# One clang-format for every file: a process per file costs more than the check.
if "$clang_format" --dry-run --Werror "${files[@]}" >/dev/null 2>&1; then
    echo "${#files[@]} files formatted"
    exit 0
fi
echo "Not formatted as .clang-format asks (clang-format -i FILE...):"
for file in "${files[@]}"; do
    "$clang_format" "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" - || true
done
exit 1
