#!/usr/bin/env bash
# Fails, naming file:line and both layers, on an #include under src/ that the
# table of layers (src/layers.txt) does not allow, and on two folders that
# include each other. The libraries alone would not catch a header-only
# include that points upward: every layer's include folder is all of src/.
# Usage: check_includes.sh SOURCE_ROOT
set -euo pipefail
cd "$1"
table=src/layers.txt

# file:line:text of every quoted include, in a stable order.
includes=$(grep -rnE --include='*.cpp' --include='*.h' --include='*.mm' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src | sort -t: -k1,1 -k2,2n)

awk -v table="$table" '
    BEGIN {
        while ((getline row < table) > 0) {
            sub(/#.*/, "", row)
            n = split(row, word, /[[:space:]]+/)
            first = (word[1] == "") ? 2 : 1
            if (first > n) continue
            layer = word[first]
            known[layer] = 1
            for (i = first + 1; i <= n; ++i) allowed[layer, word[i]] = 1
        }
        bad = 0
    }
    {
        # src/<folder...>/<file>:<line>:#include "<path>"
        split($0, part, ":")
        file = part[1]; line = part[2]
        target = $0
        sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
        from = file; sub(/^src\//, "", from)
        from_folder = from; sub(/\/[^\/]*$/, "", from_folder)
        from_layer = from; sub(/\/.*$/, "", from_layer)
        # A system subfolder of the layer (Util/windows), which may have a row of its own.
        from_system = ""
        if (split(from, step, "/") > 2) from_system = step[1] "/" step[2]
        # Only includes written from src/ name a layer; "ui_UIView.h" and
        # "moc_*.cpp" are made by the build beside the file.
        if (target !~ /\//) next
        to_layer = target; sub(/\/.*$/, "", to_layer)
        if (!(to_layer in known)) next
        if (!(from_layer in known)) {
            printf "%s:%s: folder %s is not in %s\n", file, line, from_layer, table
            bad = 1
            next
        }
        to_folder = target; sub(/\/[^\/]*$/, "", to_folder)
        if (from_layer != to_layer && !((from_layer, to_layer) in allowed) && !((from_system, to_layer) in allowed)) {
            printf "%s:%s: %s includes %s (%s), which %s does not allow\n", \
                file, line, from_layer, to_layer, target, table
            bad = 1
        }
        if (from_folder != to_folder && !((from_folder, to_folder) in seen)) {
            seen[from_folder, to_folder] = file ":" line
        }
    }
    END {
        for (pair in seen) {
            split(pair, folder, SUBSEP)
            if (folder[1] < folder[2] && ((folder[2], folder[1]) in seen)) {
                printf "%s and %s include each other: %s, %s\n", folder[1], folder[2], \
                    seen[folder[1], folder[2]], seen[folder[2], folder[1]]
                bad = 1
            }
        }
        if (!bad) printf "%d includes follow %s\n", NR, table
        exit bad
    }
' <<<"$includes"
