#!/usr/bin/env bash
# Builds the door and runs every test: the Windows door for 64-bit and 32-bit Windows
# (cross-built; both run under Wine in the first build's tests: the 64-bit one's unit and
# launch tests, and a launch test of the 32-bit one, which needs Wine's 32-bit half,
# wine32 for i386), a normal build, a Release build (as a sysop or a distribution builds
# it), one with AddressSanitizer and UndefinedBehaviorSanitizer, a short run of each fuzz
# target, the Debian packages for amd64, arm64 and armhf (each checked with lintian and
# installed, upgraded and purged in a scratch root), and the arm64 and armhf builds' tests
# under qemu-user. Warnings are errors here (TREVALLO_WERROR), and only here: a user's
# build must not fail on a warning a newer compiler adds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build-essential cmake pkg-config libgtest-dev libgmock-dev libvterm-dev \
  clang libclang-rt-14-dev clang-format dpkg-dev groff-base libfaketime nettle-dev binkd \
  debhelper lintian logrotate qemu-user crossbuild-essential-arm64 crossbuild-essential-armhf \
  libstdc++6:arm64 libgtest-dev:arm64 libgmock-dev:arm64 libvterm-dev:arm64 nettle-dev:arm64 \
  libstdc++6:armhf libgtest-dev:armhf libgmock-dev:armhf libvterm-dev:armhf nettle-dev:armhf \
  mingw-w64 wine wine64 wine32:i386
jobs=$(nproc)

# Every source file as .clang-format lays it out.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
# Includes in the door kit run down its layers only (docs/design.md).
bash scripts/layers.sh

bash scripts/windows.sh build -DTREVALLO_WERROR=ON

# Wine in a prefix of its own, made and booted once here, so that no test waits for it
# and nothing of a sysop's own Wine is used or changed.
WINEPREFIX=$(mktemp -d /tmp/trevallo-wine-prefix.XXXXXX)
export WINEPREFIX WINEDEBUG=-all
trap '/usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
/usr/lib/wine/wineserver64 -w
# One server for the whole run, so that tests starting together never race to start it.
/usr/lib/wine/wineserver64 -p
# Wine's own services (services.exe, winedevice.exe, plugplay.exe) start with the first
# program and then live as long as the server, with that program's standard output and
# error: started here on /dev/null, so that no test's output stays open after its test
# has ended (ctest would wait for it).
/usr/lib/wine/wine64 cmd /c exit 0 </dev/null >/dev/null 2>&1

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREVALLO_WERROR=ON \
  -DTREVALLO_WINDOWS_BUILD="$PWD/build-win-x86_64"
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

# -O3 finds warnings the other builds don't; its tests include installing the door and
# building, installing and removing the Debian package.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTREVALLO_WERROR=ON
cmake --build build-release -j"$jobs"
ctest --test-dir build-release --output-on-failure -j"$jobs" --timeout 600

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTREVALLO_SANITIZE=ON -DTREVALLO_WERROR=ON
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 900

if [ -f fuzz/CMakeLists.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DTREVALLO_FUZZ=ON \
    -DTREVALLO_WERROR=ON
  # Everything, not only the fuzz targets: so Clang compiles every file with warnings as
  # errors too.
  cmake --build build-fuzz -j"$jobs"
  bash fuzz/run.sh build-fuzz 30
fi

# The packages a sysop installs, for the PC and both Raspberry Pi systems.
bash scripts/package.sh amd64 arm64 armhf

# The Raspberry Pi builds, their tests under the emulator.
bash scripts/cross_test.sh arm64
bash scripts/cross_test.sh armhf
echo "All tests passed."
