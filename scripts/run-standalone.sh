#!/bin/sh
# Installs, builds and starts the standalone program.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
exec ./build/targets/Pixelgrind_artefacts/Release/Standalone/Pixelgrind "$@"
