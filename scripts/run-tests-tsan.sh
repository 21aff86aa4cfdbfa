#!/bin/sh
# Builds the tests with ThreadSanitizer into ./build-tsan and runs the suites
# of the processors (the effects and their base), their state and background
# loading, the modulation, the shared data and the standalone program under a
# virtual X display. The first report ends its test program with a failure.
# Arguments replace the default selection of suites (ctest options, for
# instance -R SpanlarkProcessor).
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/sanitizer-build.sh thread build-tsan

supp="$(pwd)/scripts/sanitizers"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4:suppressions=$supp/tsan.supp"
export TSAN_OPTIONS

# Suites (test names are Suite.Test): processors and their state, the
# modulators, the shared data, the standalone program and its scanner child.
suites='^(InternalPlugin|PixelgrindProcessor|SwayvaneProcessor|SpanlarkProcessor|FFTProcessor'
suites="$suites|ADSRMod|AudioMod|AutoMod|Curve|CurveMod|EnvFollMod|MetaMod|MinBlepTable|SeqMod|WaveGenMod|WaveGenerator"
suites="$suites|MySharedData|StandaloneProgram|ML_PluginStandaloneApp|CustomPluginScanner)\\."

jobs=${PIXELGRIND_JOBS:-$(nproc 2>/dev/null || echo 2)}

if [ $# -eq 0 ]; then
    set -- -R "$suites"
fi

xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" "$@"
