#!/bin/sh
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer into
# ./build-asan and runs the whole suite under a virtual X display. The first
# report ends its test program with a failure. Extra arguments go to ctest
# (for instance -R MySharedData).
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/sanitizer-build.sh address build-asan

# Leaks are not checked: the leak checker's thread tracer crashes on the
# dynamic TLS a VST3 module leaves when the framework unloads it (the bundle
# and scanner tests), and takes Xlib's live data for leaks once the framework
# has unloaded libX11 at exit. The crash handler is the program's own, so
# sanitizer signal handlers give way to it.
supp="$(pwd)/scripts/sanitizers"
ASAN_OPTIONS="halt_on_error=1:detect_leaks=0:strict_init_order=1:check_initialization_order=1:allow_user_segv_handler=1:suppressions=$supp/asan.supp"
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:report_error_type=1:suppressions=$supp/ubsan.supp"
export ASAN_OPTIONS UBSAN_OPTIONS

jobs=${PIXELGRIND_JOBS:-$(nproc 2>/dev/null || echo 2)}
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir build-asan --output-on-failure --parallel "$jobs" "$@"
