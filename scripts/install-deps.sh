#!/bin/sh
# Installs what the build and the tests need on Debian 12.
set -eu
packages="cmake g++ make pkg-config juce-modules-source libcurl4-gnutls-dev \
libjack-jackd2-dev libfftw3-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth python3"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
