#!/usr/bin/env bash
# Fails, naming file:line, on a quoted event kind or action type name ("EK",
# "mouse left down", ...) in the program's sources outside their one table
# (src/input/ActionType.h): code compares the typed values, so that a new
# action type is one entry there and the compiler shows the rest.
# Usage: check_action_names.sh SOURCE_ROOT
set -euo pipefail
cd "$1"
table=src/input/ActionType.h

# The names as the table writes them: return "EM"; and return {"mouse move", ...
names=$(sed -nE 's/^[[:space:]]*return \{?("[^"]+").*/\1/p' "$table")
if [ "$(wc -l <<<"$names")" -lt 10 ]; then
    echo "Found too few names in $table; has its layout changed?"
    exit 1
fi

# The Windows hooks name the system's own messages ("mouse wheel", "mouse x
# down", "key sys down"), some of which share a name with an action type; the
# listener turns them into buttons and keys, and the shared recorder makes the
# typed events.
found=$(grep -rnF --include='*.cpp' --include='*.h' --include='*.mm' "$names" src |
    grep -vE "^($table|src/platform/windows/)" || true)
if [ -n "$found" ]; then
    echo "Event kind or action type names outside $table (use EventKind and ActionType):"
    echo "$found"
    exit 1
fi
echo "$(wc -l <<<"$names") names, each only in $table"
