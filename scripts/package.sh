#!/usr/bin/env bash
# Builds the Debian package for each architecture given (default: this machine's) from
# the repository's files, with Debian's cross compilers for the others, and checks it:
# lintian with no error or warning, the files and their modes, the hardening flags and
# the architecture of the program, and, in a scratch root with dpkg's database copied
# from this system, install, upgrade (data and a changed conffile kept), remove and
# purge. The door itself is run from the scratch root where it is this machine's.
# Usage: scripts/package.sh [amd64|arm64|armhf ...]
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
source tests/install/door_checks.sh
native=$(dpkg --print-architecture)
[ $# -gt 0 ] || set -- "$native"
version=$(dpkg-parsechangelog -S Version)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

build_package() {
    local arch=$1 src=$scratch/$1/src
    mkdir -p "$src"
    # The repository's files only, as a clean clone has them.
    git ls-files -z --cached --others --exclude-standard |
        (cd "$repo" && xargs -0 cp --parents -t "$src")
    local cross=()
    [ "$arch" = "$native" ] || cross=(-a"$arch" -Pcross,nocheck)
    (cd "$src" && DEB_BUILD_OPTIONS="parallel=$(nproc) nocheck" \
        dpkg-buildpackage -us -uc -b -d "${cross[@]}" >"$scratch/$arch/build.log" 2>&1) ||
        { tail -40 "$scratch/$arch/build.log"; fail "$arch: dpkg-buildpackage"; }
}

check_package() {
    local arch=$1 deb=$scratch/$1/trevallo_${version}_$1.deb
    [ -f "$deb" ] || fail "$arch: no $deb"
    # Its spelling check reads words out of the program's bytes, and finds misspellings
    # in pieces of two strings: only informational, and never right here.
    local tags status=0
    tags=$(lintian --fail-on error,warning --suppress-tags spelling-error-in-binary \
        "$scratch/$arch/trevallo_${version}_$arch.changes" 2>&1) || status=$?
    [ "$status" -eq 0 ] && ! echo "$tags" | grep -q '^[EW]:' || fail "$arch: lintian: $tags"

    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Version)" = "$version" ] || fail "$arch: Version $(field Version)"
    [ "$(field Architecture)" = "$arch" ] || fail "$arch: Architecture $(field Architecture)"
    [ "$(field Section)" = games ] || fail "$arch: Section $(field Section)"
    local contents files expected
    contents=$(dpkg-deb -c "$deb")
    files=$(echo "$contents" | awk '$1 !~ /^d/ {print $6}' | sort | tr '\n' ' ')
    expected="./etc/logrotate.d/trevallo ./etc/trevallo/trevallo.cfg ./usr/games/trevallo \
./usr/share/doc/trevallo/NEWS.Debian.gz ./usr/share/doc/trevallo/NEWS.md.gz \
./usr/share/doc/trevallo/README.md.gz ./usr/share/doc/trevallo/changelog.gz \
./usr/share/doc/trevallo/copyright ./usr/share/doc/trevallo/sysop-guide.md.gz \
./usr/share/doc/trevallo/trevallo.cfg \
./usr/share/man/man5/trevallo.cfg.5.gz ./usr/share/man/man6/trevallo.6.gz \
./usr/share/trevallo/synchronet/install-xtrn.ini "
    [ "$files" = "$expected" ] || fail "$arch: package files: $files"
    echo "$contents" | grep -q '^-rwxr-xr-x root/root .* ./usr/games/trevallo$' ||
        fail "$arch: program: $contents"

    # The program: this architecture's, position independent, bound now, fortified; on
    # armhf with 64-bit times and offsets.
    local x=$scratch/$arch/x
    dpkg-deb -x "$deb" "$x"
    local door=$x/usr/games/trevallo
    # (Read into variables first: grep -q leaving a pipe early fails the pipe.)
    local header dynamic program symbols attributes
    header=$(readelf -h "$door")
    dynamic=$(readelf -d "$door")
    program=$(readelf -lW "$door")
    symbols=$(readelf --dyn-syms -W "$door")
    attributes=$(readelf -A "$door")
    local machine
    machine=$(sed -n 's/^ *Machine: *//p' <<<"$header")
    case $arch in
    amd64) [ "$machine" = "Advanced Micro Devices X86-64" ] ;;
    arm64) [ "$machine" = AArch64 ] ;;
    armhf) [ "$machine" = ARM ] && grep -q 'Tag_ABI_VFP_args: VFP registers' <<<"$attributes" ;;
    esac || fail "$arch: the program is for $machine"
    grep -q 'Type: *DYN' <<<"$header" || fail "$arch: not position independent"
    grep -q 'FLAGS.*BIND_NOW' <<<"$dynamic" || fail "$arch: not bound now"
    grep -q GNU_RELRO <<<"$program" || fail "$arch: no RELRO"
    grep -q '__[a-z_]*_chk' <<<"$symbols" || fail "$arch: not fortified"
    if [ "$arch" = armhf ]; then
        grep -q '__clock_gettime64' <<<"$symbols" || fail "armhf: 32-bit time_t"
        ! grep -qE ' (fstat|stat|lseek|pread|ftruncate)@' <<<"$symbols" ||
            fail "armhf: 32-bit file offsets"
    fi
}

# dpkg on a scratch root with its own copy of this system's database. The maintainer
# scripts run outside a chroot, with DPKG_ROOT naming the scratch root.
dpkg_root() {
    local arch=$1
    shift
    local force=(--force-script-chrootless)
    [ "$arch" = "$native" ] || force+=(--force-architecture --force-depends)
    # Its warnings about this system's own packages are noise here; shown on a failure.
    dpkg --admindir="$admin" --instdir="$root" "${force[@]}" "$@" </dev/null \
        2>"$scratch/dpkg.err" || { grep -v 'files list file' "$scratch/dpkg.err" >&2; return 1; }
}

status_of() { dpkg-query --admindir="$admin" -W -f='${Status}' trevallo 2>/dev/null || true; }

check_lifecycle() {
    local arch=$1 deb=$scratch/$1/trevallo_${version}_$1.deb
    root=$scratch/$arch/root
    admin=$scratch/$arch/admin
    mkdir -p "$root" "$admin/info" "$admin/updates" "$admin/triggers"
    cp /var/lib/dpkg/status "$admin/status"
    : >"$admin/available"
    dpkg_root "$arch" --install "$deb" >/dev/null || fail "$arch: dpkg --install"
    [ "$(status_of)" = "install ok installed" ] || fail "$arch: not installed: $(status_of)"
    [ -x "$root/usr/games/trevallo" ] || fail "$arch: no /usr/games/trevallo"
    [ "$(stat -c '%a %U:%G' "$root/var/games/trevallo")" = "2775 root:games" ] ||
        fail "$arch: /var/games/trevallo is $(stat -c '%a %U:%G' "$root/var/games/trevallo")"
    dpkg-query --admindir="$admin" -W -f='${Conffiles}\n' trevallo |
        grep -q '^ /etc/trevallo/trevallo.cfg [0-9a-f]*$' || fail "$arch: trevallo.cfg is not a conffile"
    dpkg-query --admindir="$admin" -W -f='${Conffiles}\n' trevallo |
        grep -q '^ /etc/logrotate.d/trevallo ' || fail "$arch: the logrotate snippet is not a conffile"
    if [ "$arch" = "$native" ]; then
        check_tree "$root/usr" "$version" "$root/usr/games/trevallo"
        local help
        help=$("$root/usr/games/trevallo" --help)
        echo "$help" | grep -q '/var/games/trevallo' || fail "--help names no /var/games/trevallo"
        echo "$help" | grep -q '/etc/trevallo/trevallo.cfg' || fail "--help names no /etc/trevallo"
        if command -v logrotate >/dev/null; then
            logrotate -d "$root/etc/logrotate.d/trevallo" >/dev/null 2>&1 ||
                fail "logrotate does not take the snippet"
        fi
    fi

    # An upgrade (the same package as a later version) keeps the data and the sysop's
    # change to the configuration, without asking.
    local data=$root/var/games/trevallo
    printf 'players' >"$data/players.dat"
    printf 'scores' >"$data/hiscor.dat"
    printf 'log\n' >"$data/trevallo.log"
    printf 'log\n' >"$data/trevallo.log.1"
    mkdir -p "$data/trevallo-console-1000" "$data/players.dat.new"
    printf 'left' >"$data/hiscor.dat.new.123.1"
    echo 'STARTINGAMOUNT 500' >>"$root/etc/trevallo/trevallo.cfg"
    local next=$scratch/$arch/next
    dpkg-deb -R "$deb" "$next"
    sed -i "s/^Version: .*/Version: ${version}+upgrade/" "$next/DEBIAN/control"
    dpkg-deb -b "$next" "$scratch/$arch/next.deb" >/dev/null
    dpkg_root "$arch" --install "$scratch/$arch/next.deb" >/dev/null || fail "$arch: upgrade"
    [ "$(cat "$data/players.dat")" = players ] || fail "$arch: the upgrade lost players.dat"
    grep -q '^STARTINGAMOUNT 500$' "$root/etc/trevallo/trevallo.cfg" ||
        fail "$arch: the upgrade lost the sysop's configuration"
    [ ! -e "$root/etc/trevallo/trevallo.cfg.dpkg-new" ] || fail "$arch: conffile prompt"
    [ "$(stat -c '%a %U:%G' "$data")" = "2775 root:games" ] || fail "$arch: upgrade changed the data directory"

    # Remove keeps the data and the configuration; purge takes everything.
    dpkg_root "$arch" --remove trevallo >/dev/null || fail "$arch: dpkg --remove"
    [ ! -e "$root/usr/games/trevallo" ] || fail "$arch: remove left the program"
    [ -f "$data/players.dat" ] || fail "$arch: remove took the data"
    [ -f "$root/etc/trevallo/trevallo.cfg" ] || fail "$arch: remove took the configuration"
    dpkg_root "$arch" --purge trevallo >/dev/null || fail "$arch: dpkg --purge"
    [ -z "$(status_of | grep -v 'not-installed')" ] || fail "$arch: after purge: $(status_of)"
    local left
    left=$(find "$root" -mindepth 1)
    [ -z "$left" ] || fail "$arch: left after purge: $left"
}

for arch in "$@"; do
    build_package "$arch"
    check_package "$arch"
    check_lifecycle "$arch"
    echo "Debian package for $arch: OK"
done
