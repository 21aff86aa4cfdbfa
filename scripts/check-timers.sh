#!/usr/bin/env bash
# Checks that a product instance runs one timer: below the user interface
# (core/, dsp/, modulation/, library/, online/) only core/InstanceTicker
# derives from a framework timer or starts one; everything else polls through
# the instance's ticker (InternalPlugin::getTicker). Fails, naming each line,
# when another file there uses juce::Timer, HighResolutionTimer or
# MultiTimer, derives from one of them, or calls startTimer, startTimerHz or
# callAfterDelay. Comments are left alone. The editor's components (ui/) may
# keep timers of their own.
#
#   scripts/check-timers.sh [ROOT]       check the tree at ROOT (default: this repository)
#   scripts/check-timers.sh --self-test  check the checker on small trees of its own
set -u

checked_folders=(core dsp modulation library online)
ticker_files=(core/InstanceTicker.h core/InstanceTicker.cpp)

timer_pattern='(juce::(Timer|HighResolutionTimer|MultiTimer)\b)|((public|protected|private)[[:space:]]+(Timer|HighResolutionTimer|MultiTimer)\b)|(\b(startTimer|startTimerHz|callAfterDelay)[[:space:]]*\()'

# The lines of the sources named on the command line without their comments
# (// to the end of the line and /* ... */ blocks, also over several lines),
# as "file:line:code".
strip_comments ()
{
    awk '
    FNR == 1 { inBlock = 0 }
    {
        line = $0; out = ""
        while (length (line) > 0)
        {
            if (inBlock)
            {
                end = index (line, "*/")
                if (end == 0) { line = ""; break }
                line = substr (line, end + 2); inBlock = 0
                continue
            }

            block = index (line, "/*"); lineComment = index (line, "//")

            if (lineComment > 0 && (block == 0 || lineComment < block))
            {
                out = out substr (line, 1, lineComment - 1); line = ""
            }
            else if (block > 0)
            {
                out = out substr (line, 1, block - 1); line = substr (line, block + 2); inBlock = 1
            }
            else
            {
                out = out line; line = ""
            }
        }
        print FILENAME ":" FNR ":" out
    }' "$@"
}

# Checks the tree at $1; prints one line per use; returns 1 when there is one.
check_tree ()
{
    local root="$1" status=0 folder file entry allowed number text
    local -a files=()

    cd "$root" || return 2

    for folder in "${checked_folders[@]}"; do
        [ -d "$folder" ] || continue

        while IFS= read -r -d '' file; do
            allowed=0

            for entry in "${ticker_files[@]}"; do
                [ "$entry" = "$file" ] && allowed=1
            done

            [ "$allowed" -eq 0 ] && files+=("$file")
        done < <(find "$folder" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -print0 | sort -z)
    done

    [ "${#files[@]}" -eq 0 ] && return 0

    while IFS= read -r entry; do
        file="${entry%%:*}"
        entry="${entry#*:}"
        number="${entry%%:*}"
        text="${entry#*:}"
        echo "$file:$number: a timer of its own: ${text#"${text%%[![:space:]]*}"}"
        status=1
    done < <(strip_comments "${files[@]}" | grep -E "^[^:]+:[0-9]+:.*($timer_pattern)")

    return $status
}

#==============================================================================
# The checker's own test: a tree that keeps the rule, then one change at a
# time that must pass or fail.
self_test ()
{
    local scratch failures=0
    scratch=$(mktemp -d) || return 2
    trap 'rm -rf "$scratch"' RETURN

    make_tree ()
    {
        rm -rf "$scratch/tree"
        mkdir -p "$scratch/tree"/{core,dsp/filters,modulation,library,online,ui/editor}
        cd "$scratch/tree" || return 2
        printf 'class InstanceTicker : private juce::Timer\n{\n};\n' > core/InstanceTicker.h
        printf 'void InstanceTicker::update() { startTimer (period); }\n' > core/InstanceTicker.cpp
        printf '// Polls on the ticker, not on a juce::Timer of its own.\nclass Filter\n{\n    InstanceTicker::Registration poll;\n};\n' > dsp/Filter.h
        printf '/* no startTimer (10) here,\n   nor juce::Timer */\nvoid f() {}\n' > modulation/Lfo.cpp
        printf 'class Panel : public juce::Component, private juce::Timer {};\n' > ui/editor/Panel.h
        printf 'int getTimerCount();\nvoid restartTimerLater();\n' > library/Library.h
    }

    . "$(dirname "$0")/checker-self-test.sh"

    expect pass "a tree that keeps the rule" true
    expect pass "the editor keeps timers of its own" append ui/editor/Panel.h 'void Panel::show() { startTimer (30); }'
    expect pass "a timer named in a comment after code" append dsp/Filter.h 'int x; // was a juce::Timer'
    expect fail "a dsp class derives from juce::Timer" append dsp/Filter.h 'class Retire : public juce::Timer {};'
    expect fail "a class derives from Timer without the namespace" append dsp/filters/Ladder.h 'class Ladder : private Timer {};'
    expect fail "a class in core starts a timer" append core/Learner.cpp 'void Learner::go() { startTimer (30); }'
    expect fail "a modulator starts a timer by rate" append modulation/Lfo.cpp 'void g() { startTimerHz (25); }'
    expect fail "a member timer of the framework" append core/Poller.h 'juce::HighResolutionTimer* t = nullptr;'
    expect fail "a multi-timer in the library" append library/Library.h 'class Scan : public juce::MultiTimer {};'
    expect fail "a delayed call in the web client" append online/Client.cpp 'void h() { juce::Timer::callAfterDelay (10, [] {}); }'
    expect fail "code after a block comment on the same line" append modulation/Lfo.cpp '/* x */ struct T : juce::Timer {};'
    expect fail "another file named like the ticker" append dsp/InstanceTicker.h 'class T : private juce::Timer {};'

    [ "$failures" -eq 0 ]
}

if [ "${1:-}" = "--self-test" ]; then
    self_test
    exit $?
fi

root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

if check_tree "$root"; then
    echo "timers: only the instance's ticker runs a timer below the user interface"
    exit 0
fi

echo "timers: uses of a timer of their own (poll on InternalPlugin::getTicker instead)"
exit 1
