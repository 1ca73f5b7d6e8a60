#!/usr/bin/env bash
# The Debian package: built with cpack, its metadata and contents read back with
# dpkg-deb, then installed into and removed from a scratch root with dpkg's own database
# copied from this system (so that its dependencies count as they would for apt), and the
# door run from there. The system itself is not touched.
# Usage: debian_package.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
source "$(dirname "$0")/door_checks.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null 2>&1 ||
    fail "cpack failed"
debs=("$scratch"/package/trevallo_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single package: ${debs[*]}"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "trevallo_${version}_${arch}.deb" ] || fail "file name $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = trevallo ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = games ] || fail "Section: $(field Section)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
for lib in libc6 libstdc++6 libgcc-s1; do
    echo ", $(field Depends)" | grep -qF ", $lib (>= " || fail "Depends: $(field Depends)"
done
description=$(field Description)
[ "$(echo "$description" | head -1)" = "higher-or-lower card game door for BBSes" ] ||
    fail "Description: $description"
# The long description below it, each line indented by one blank (two would show it as
# preformatted text).
[ "$(echo "$description" | sed -n 2p)" = " Trevallo is a door game for bulletin board systems: a pyramid of nine cards," ] ||
    fail "long description: $description"
! echo "$description" | tail -n +2 | grep -qv '^ [^ ]' || fail "indentation: $description"

# The files, owned by root, nothing else.
contents=$(dpkg-deb -c "$deb")
files=$(echo "$contents" | awk '$1 !~ /^d/ {print $6}' | sort | tr '\n' ' ')
expected="./usr/bin/trevallo ./usr/share/doc/trevallo/README.md ./usr/share/doc/trevallo/trevallo.cfg ./usr/share/man/man5/trevallo.cfg.5.gz ./usr/share/man/man6/trevallo.6.gz "
[ "$files" = "$expected" ] || fail "package files: $files"
! echo "$contents" | awk '{print $2}' | grep -qv '^root/root$' || fail "owners: $contents"
echo "$contents" | grep -q '^-rwxr-xr-x .* ./usr/bin/trevallo$' || fail "program mode: $contents"

# Installed and removed as apt would, into a scratch root.
root=$scratch/root
admin=$scratch/admin
mkdir -p "$root" "$admin/info" "$admin/updates" "$admin/triggers"
cp /var/lib/dpkg/status "$admin/status"
: >"$admin/available"
dpkg_here() { dpkg --admindir="$admin" --instdir="$root" "$@"; }
dpkg_here --install "$deb" >/dev/null || fail "dpkg --install"
[ "$(dpkg-query --admindir="$admin" -W -f='${Status}' trevallo)" = "install ok installed" ] ||
    fail "not installed"
check_tree "$root/usr" "$version"
dpkg_here --purge trevallo >/dev/null || fail "dpkg --purge"
left=$(find "$root" -mindepth 1 -not -type d)
[ -z "$left" ] || fail "left after removal: $left"
[ -z "$(find "$root" -mindepth 1 -type d -path '*trevallo*')" ] || fail "directories left"
echo "Debian package: OK"
