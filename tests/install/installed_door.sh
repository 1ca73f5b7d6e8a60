#!/usr/bin/env bash
# `cmake --install` into a scratch prefix, and the door run from there.
# Usage: installed_door.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
source "$(dirname "$0")/door_checks.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
check_tree "$scratch/prefix" "$version"
# Nothing but the program, its manual page and its documents.
files=$(cd "$scratch/prefix" && find . -type f | sort | tr '\n' ' ')
expected="./bin/trevallo ./share/doc/trevallo/NEWS.md ./share/doc/trevallo/README.md ./share/doc/trevallo/sysop-guide.md ./share/doc/trevallo/trevallo.cfg ./share/man/man5/trevallo.cfg.5.gz ./share/man/man6/trevallo.6.gz ./share/trevallo/synchronet/install-xtrn.ini "
[ "$files" = "$expected" ] || fail "installed files: $files"
echo "installed door: OK"
