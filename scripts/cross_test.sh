#!/usr/bin/env bash
# Builds the door and its tests for another architecture with Debian's cross compilers
# and runs the tests under qemu-user: arm64 (64-bit Raspberry Pi OS) and armhf (the
# 32-bit one, Raspberry Pi 2 and later, with 64-bit file offsets and times). The tests
# that start the built door start it under the emulator too.
# Usage: scripts/cross_test.sh arm64|armhf [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
arch=$1
case $arch in
arm64) triplet=aarch64-linux-gnu ;;
armhf) triplet=arm-linux-gnueabihf ;;
*) echo "unknown architecture $arch" >&2; exit 2 ;;
esac
build=${2:-build-$arch}
jobs=$(nproc)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVALLO_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$triplet.cmake" \
  -DTREVALLO_NODE_TEST_PERCENT=25 >/dev/null
cmake --build "$build" -j"$jobs"
# qemu-user keeps the highest real-time signals for itself: a SIGRTMAX sent to the door
# never reaches it there; and libfaketime, this machine's, would go into the emulator,
# not the door it runs. The three boards' mailers are this machine's binkd, which runs
# the door through the emulator from its own hook: a test of the mailers, not of the
# Raspberry Pi's build. Those cases are left to the native builds.
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 900 \
  -E 'Signal\.TerminalPutBackAndALogLine/SIGRTMAX|LastMinute\.|Month\.AClockSteppedBack|LeagueBinkd\.'
