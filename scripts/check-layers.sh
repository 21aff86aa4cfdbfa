#!/usr/bin/env bash
# Checks that the program's includes only point down its layers (README.md,
# "Architecture"). Fails, naming each include, when a file includes a file of
# a higher layer that is not one of the allowed exceptions below, when the
# audio code includes the web client or the library, when an allowed
# exception is no longer there, or when a folder of sources has no layer.
#
# Includes are resolved as the compiler does: a quoted include first next to
# the including file, then from the repository root (the one include folder);
# an angle-bracket include from the root. "..", "." and doubled slashes are
# folded. Includes of files outside the tree (the framework's, generated
# headers) are left alone.
#
#   scripts/check-layers.sh [ROOT]       check the tree at ROOT (default: this repository)
#   scripts/check-layers.sh --self-test  check the checker on small trees of its own
set -u

# The layer of a path in layer_rank and layer_name; both empty for a path
# outside the layers.
layer_of ()
{
    layer_rank="" layer_name=""

    case "$1" in
        core/Constants.h | core/Constants.cpp) layer_rank=0 layer_name=base ;;
        online/*)                              layer_rank=1 layer_name=online ;;
        library/*)                             layer_rank=2 layer_name=library ;;
        dsp/*Processor.h | dsp/*Processor.cpp) layer_rank=4 layer_name=effects ;;
        core/* | dsp/* | modulation/*)         layer_rank=3 layer_name=engine ;;
        ui/*)                                  layer_rank=5 layer_name=ui ;;
        standalone/*)                          layer_rank=6 layer_name=standalone ;;
        targets/*)                             layer_rank=7 layer_name=targets ;;
        tests/* | bench/*)                     layer_rank=8 layer_name=tests ;;
    esac
}

# Folders a file may not include whatever their rank, in forbidden: the
# audio code (the engine's DSP and modulators, and the effects) talks to
# neither the web client nor the library.
forbidden_for ()
{
    forbidden=""

    case "$1" in
        dsp/* | modulation/*) forbidden="online library" ;;
    esac
}

# Includes of a higher layer that are allowed: "file included-file".
allowed=(
    # The processor creates its editor (InternalPlugin::createEditor).
    "core/InternalPlugin.cpp ui/editor/AP_Editor.h"
)

# Folders at the root that hold no program sources.
is_ignored_folder ()
{
    case "$1" in
        .* | build* | resources | scripts) return 0 ;;
    esac
    return 1
}

source_names=(-name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.inl')

# Folds "..", "." and empty parts of a relative path into normalised; empty
# for a path that leaves the root.
normalise ()
{
    case "/$1/" in
        */./* | */../* | *//*) ;;
        *) normalised="$1"; return ;;
    esac

    local part out=() IFS=/
    local -a parts
    read -r -a parts <<< "$1"
    normalised=""

    for part in "${parts[@]}"; do
        case "$part" in
            "" | .) ;;
            ..)
                [ "${#out[@]}" -eq 0 ] && return
                unset 'out[${#out[@]}-1]'
                ;;
            *) out+=("$part") ;;
        esac
    done

    normalised="${out[*]}"
}

# The tree path an include names, as the compiler would find it ($1 the
# including file, $2 the quote or bracket, $3 the name), in resolved; empty
# for a file outside the tree.
resolve ()
{
    local file="$1" delimiter="$2" name="$3"
    resolved=""

    if [ "$delimiter" = '"' ]; then
        normalise "${file%/*}/$name"
        [ -n "$normalised" ] && [ -f "$normalised" ] && { resolved="$normalised"; return; }
    fi

    normalise "$name"
    [ -n "$normalised" ] && [ -f "$normalised" ] && { resolved="$normalised"; return; }

    # Not there: still checked when it names a folder of the tree.
    [ -n "$normalised" ] && [ "${normalised%%/*}" != "$normalised" ] && [ -d "${normalised%%/*}" ] && resolved="$normalised"
}

# Checks the tree at $1; prints one line per problem; returns 1 when there is one.
check_tree ()
{
    local root="$1" status=0 dir file line number rank name target pair folder entry forbidden
    local include_pattern='^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^">]+)[">]'
    local -A used=()

    cd "$root" || return 2

    # Every folder of sources has a layer.
    for dir in */; do
        dir="${dir%/}"
        is_ignored_folder "$dir" && continue
        layer_of "$dir/"
        [ -n "$layer_name" ] && continue

        if [ -n "$(find "$dir" -type f \( "${source_names[@]}" \) -print -quit)" ]; then
            echo "$dir/: sources in a folder without a layer (add it to scripts/check-layers.sh and README.md)"
            status=1
        fi
    done

    while IFS= read -r line; do
        [[ "$line" =~ $include_pattern ]] || continue
        file="${BASH_REMATCH[1]#./}"
        number="${BASH_REMATCH[2]}"

        layer_of "$file"
        rank="$layer_rank" name="$layer_name"
        [ -z "$name" ] && continue       # outside the layers (a folder without one is reported above)
        [ "$name" = tests ] && continue # tests and benchmarks may include every layer

        resolve "$file" "${BASH_REMATCH[3]}" "${BASH_REMATCH[4]}"
        target="$resolved"
        [ -z "$target" ] && continue # the framework's or a generated header

        layer_of "$target"

        if [ -z "$layer_name" ]; then
            echo "$file:$number: includes $target, which is in no layer"
            status=1
            continue
        fi

        forbidden_for "$file"

        for folder in $forbidden; do
            if [ "${target%%/*}" = "$folder" ]; then
                echo "$file:$number: includes $target: the audio code does not include $folder/"
                status=1
                continue 2
            fi
        done

        [ "$layer_rank" -le "$rank" ] && continue

        pair="$file $target"

        for entry in "${allowed[@]}"; do
            if [ "$entry" = "$pair" ]; then
                used["$pair"]=1
                continue 2
            fi
        done

        echo "$file:$number: $name (layer $rank) includes $target of $layer_name (layer $layer_rank)"
        status=1
    done < <(find . \( -path './build*' -o -path './.*' \) -prune -o -type f \( "${source_names[@]}" \) -print0 \
                 | sort -z \
                 | xargs -0 -r grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^">]+[">]')

    for entry in "${allowed[@]}"; do
        if [ -z "${used[$entry]:-}" ]; then
            echo "allowed include not found: ${entry% *} -> ${entry#* } (remove it from scripts/check-layers.sh and README.md)"
            status=1
        fi
    done

    return $status
}

#==============================================================================
# The checker's own test: a tree that keeps the rules, then one change at a
# time that must pass or fail.
self_test ()
{
    local scratch failures=0
    scratch=$(mktemp -d) || return 2
    trap 'rm -rf "$scratch"' RETURN

    make_tree ()
    {
        rm -rf "$scratch/tree"
        mkdir -p "$scratch/tree"/{core,dsp/filters,modulation,ui/editor,ui/look,online,library,standalone,targets,tests/core,bench,resources}
        cd "$scratch/tree" || return 2
        printf '#pragma once\n' > core/Constants.h
        printf '#pragma once\n#include <JuceHeader.h>\n' > core/MidiParam.h
        printf '#include "core/MidiParam.h"\n#include "modulation/AutoMod.h"\n#include "dsp/Limiter.h"\n#include "online/Client.h"\n#include "ui/editor/AP_Editor.h"\n' > core/InternalPlugin.cpp
        printf '#include "core/MidiParam.h"\n' > modulation/AutoMod.h
        printf '#include "core/MidiParam.h"\n#include "core/Constants.h"\n' > dsp/Limiter.h
        printf '#include "../Limiter.h"\n#include "dsp/Limiter.h"\n' > dsp/filters/Ladder.h
        printf '#include "core/Constants.h"\n' > online/Client.h
        printf '#include "online/Client.h"\n#include "core/Constants.h"\n' > library/Library.h
        printf '#include "core/MidiParam.h"\n' > ui/editor/AP_Editor.h
        printf '#include "ui/editor/AP_Editor.h"\n#include "../editor/AP_Editor.h"\n' > ui/look/Sheet.h
        printf '#include "ui/look/Sheet.h"\n#include "library/Library.h"\n' > standalone/App.cpp
        printf '#include "core/MidiParam.h"\n#include "dsp/Limiter.h"\n' > dsp/EffectProcessor.h
        printf '#include "dsp/EffectProcessor.h"\n' > dsp/EffectProcessor.cpp
        printf '#include "standalone/App.cpp"\n#include "dsp/EffectProcessor.h"\n#include "ui/look/Sheet.h"\n' > targets/Factory.cpp
        printf '#include "targets/Factory.cpp"\n#include "standalone/App.cpp"\n' > tests/core/AppTest.cpp
        printf '#include "ui/look/Sheet.h"\n' > bench/Bench.cpp
        printf 'font\n' > resources/font.ttf
    }

    . "$(dirname "$0")/checker-self-test.sh"

    expect pass "a tree that keeps the rules" true
    expect pass "the engine's folders include one another" append dsp/Limiter.h '#include "modulation/AutoMod.h"'
    expect pass "the framework through angle brackets" append ui/look/Sheet.h '#include <juce_core/juce_core.h>'
    expect pass "a generated header" append ui/look/Sheet.h '#include "PixelgrindBinaryData.h"'
    expect pass "a commented-out include" append dsp/Limiter.h '// #include "ui/look/Sheet.h"'
    expect pass "a name that only looks like a folder" append dsp/Limiter.h '#include "uix/Thing.h"'
    expect fail "an include on a last line without a newline" eval 'printf "#include \"ui/look/Sheet.h\"" >> dsp/Limiter.h'
    expect fail "core includes an effect" append core/MidiParam.h '#include "dsp/EffectProcessor.h"'
    expect fail "a modulator includes an effect" append modulation/AutoMod.h '#include "dsp/EffectProcessor.h"'
    expect fail "an effect includes ui" append dsp/EffectProcessor.cpp '#include "ui/look/Sheet.h"'
    expect fail "dsp includes ui" append dsp/Limiter.h '#include "ui/look/Sheet.h"'
    expect fail "dsp includes ui through a relative path" append dsp/filters/Ladder.h '#include "../../ui/look/Sheet.h"'
    expect fail "dsp includes ui through a path with dots" append dsp/Limiter.h '#include "./ui//look/../look/Sheet.h"'
    expect fail "modulation includes ui through angle brackets" append modulation/AutoMod.h '#include <ui/look/Sheet.h>'
    expect fail "modulation includes ui with spaces after the hash" append modulation/AutoMod.h '  #  include   "ui/look/Sheet.h"'
    expect fail "modulation includes a missing ui file" append modulation/AutoMod.h '#include "ui/look/Gone.h"'
    expect fail "modulation includes standalone" append modulation/AutoMod.h '#include "standalone/App.cpp"'
    expect fail "dsp includes online" append dsp/Limiter.h '#include "online/Client.h"'
    expect fail "an effect includes online" append dsp/EffectProcessor.h '#include "online/Client.h"'
    expect fail "modulation includes library" append modulation/AutoMod.h '#include "library/Library.h"'
    expect fail "a second core file includes ui" append core/MidiParam.h '#include "ui/editor/AP_Editor.h"'
    expect fail "core includes another ui file" append core/InternalPlugin.cpp '#include "ui/look/Sheet.h"'
    expect fail "core includes standalone" append core/InternalPlugin.cpp '#include "standalone/App.cpp"'
    expect fail "online includes the engine" append online/Client.h '#include "core/MidiParam.h"'
    expect fail "online includes library" append online/Client.h '#include "library/Library.h"'
    expect fail "ui includes standalone" append ui/look/Sheet.h '#include "standalone/App.cpp"'
    expect fail "library includes standalone" append library/Library.h '#include "standalone/App.cpp"'
    expect fail "standalone includes targets" append standalone/App.cpp '#include "targets/Factory.cpp"'
    expect fail "program code includes a test" append ui/look/Sheet.h '#include "tests/core/AppTest.cpp"'
    expect fail "an include of a folder without a layer" append ui/look/Sheet.h '#include "resources/font.ttf"'
    expect fail "a folder of sources without a layer" eval 'mkdir gadgets && printf "int x;\n" > gadgets/G.cpp'
    expect fail "the allowed editor include is gone" eval 'printf "#include \"core/MidiParam.h\"\n" > core/InternalPlugin.cpp'

    [ "$failures" -eq 0 ]
}

if [ "${1:-}" = "--self-test" ]; then
    self_test
    exit $?
fi

root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

if check_tree "$root"; then
    echo "layers: every include points down"
    exit 0
fi

echo "layers: includes that point up (see README.md, \"Architecture\")"
exit 1
