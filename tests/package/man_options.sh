#!/usr/bin/env bash
# Compares the options a manual page documents with those its program's --help lists.
# Usage: man_options.sh PROGRAM PAGE.scd
set -euo pipefail
program=$1 page=$2

# The left column of --help's "Options:" section: "  -h, --help  text".
from_help=$("$program" --help 2>/dev/null | sed -n '/^Options:/,/^$/p' | grep -E '^  +-' |
    sed -E 's/^ +//; s/  .*//' | grep -oE '(^|[ ,])-{1,2}[A-Za-z][A-Za-z0-9-]*' | tr -d ' ,' | sort -u)
# Option entries of the page's OPTIONS section: "*-o*, *--output* _file_".
from_page=$(sed -n '/^# OPTIONS/,/^# /p' "$page" | grep -E '^\*-' |
    grep -oE '\*-{1,2}[A-Za-z][A-Za-z0-9-]*\*' | tr -d '*' | sort -u)

if [ "$from_help" != "$from_page" ]; then
    echo "Options of $program --help and of $page differ (< help, > page):"
    diff <(echo "$from_help") <(echo "$from_page") || true
    exit 1
fi
echo "$(basename "$page"): $(echo $from_page)"
