#!/usr/bin/env bash
# The Windows door, cross-built with Debian's mingw-w64: trevallo.exe for 64-bit and
# 32-bit Windows, each statically linked (no DLL beside it).
#
#   bash scripts/windows.sh build     builds build-win-x86_64 and build-win-i686
#   bash scripts/windows.sh package   builds, then makes dist/trevallo-<version>-win64.zip
#                                     and dist/trevallo-<version>-win32.zip
#
# Extra arguments after the command go to CMake's configure step (scripts/test.sh passes
# -DTREVALLO_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
command=${1:-build}
shift || true
bash scripts/deps.sh cmake mingw-w64 googletest groff-base
jobs=$(nproc)

for arch in x86_64 i686; do
  cmake -S . -B "build-win-$arch" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DTREVALLO_WIN_ARCH="$arch" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@"
  cmake --build "build-win-$arch" -j"$jobs" --target trevallo bbs_standin pipe_impostor windows_unit_tests
done

if [ "$command" != package ]; then
  exit 0
fi

version=$(sed -n 's/^project(trevallo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
mkdir -p dist
# Text files as Windows editors expect them: CR LF.
crlf() { sed 's/\r$//; s/$/\r/'; }
for arch in x86_64 i686; do
  bits=$([ "$arch" = x86_64 ] && echo 64 || echo 32)
  stage=$(mktemp -d)
  dir="$stage/trevallo"
  mkdir -p "$dir"
  cp "build-win-$arch/trevallo.exe" "$dir/"
  crlf < doc/trevallo.cfg > "$dir/trevallo.cfg"
  crlf < doc/WINDOWS.txt > "$dir/README.txt"
  # The sysop's guide: the manual pages (the door's, then the configuration's), with the
  # version the build gave them, as plain text.
  groff -man -Tascii -P-c -P-b -P-u "build-win-$arch/trevallo.6" "build-win-$arch/trevallo.cfg.5" |
    crlf > "$dir/TREVALLO.TXT"
  rm -f "dist/trevallo-$version-win$bits.zip"
  (cd "$stage" && cmake -E tar cf "$OLDPWD/dist/trevallo-$version-win$bits.zip" --format=zip trevallo)
  rm -rf "$stage"
  echo "dist/trevallo-$version-win$bits.zip"
done
