# Shared by the checkers' self-tests: sourced inside them, after they define
# make_tree (a fresh small tree under $scratch/tree, made the working folder),
# check_tree (the check itself) and failures.

# expect pass|fail description command...: runs the command on a fresh tree, then the check.
expect ()
{
    local want="$1" what="$2" got
    shift 2
    make_tree
    "$@"

    if (check_tree "$scratch/tree" > "$scratch/out"); then got=pass; else got=fail; fi

    if [ "$got" = "$want" ]; then
        echo "ok: $what ($got)"
    else
        echo "FAILED: $what: expected $want, got $got"
        sed 's/^/    /' "$scratch/out"
        failures=$((failures + 1))
    fi
}

append () { printf '%s\n' "$2" >> "$1"; }
