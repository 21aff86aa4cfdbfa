#!/bin/sh
# Runs a command with HOME and XDG_CONFIG_HOME in a fresh temporary folder.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/pixelgrind-test.XXXXXX") || exit 1
HOME="$dir"
XDG_CONFIG_HOME="$dir/.config"
export HOME XDG_CONFIG_HOME
mkdir -p "$XDG_CONFIG_HOME"
"$@"
status=$?
rm -rf "$dir"
exit $status
